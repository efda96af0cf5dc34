#pragma once

// The window a harvest shows while it runs: one text box that fills it.

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>

#include "core/byte_text.h"

namespace lumora {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* owner);

    void setText(const ByteText& text);
    QPlainTextEdit* textBox() const { return textBox_; }

    // Runs when the user closes the window (its close box or Esc); the window stays. The run
    // asks there whether to stop.
    std::function<void()> onCloseAsked;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* textBox_;
};

}  // namespace lumora
