#include "batch/progress_window.h"

#include <QCloseEvent>

#include "core/gbk.h"
#include "platform/desktop/qt_text.h"
#include "widgets/designer.h"
#include "widgets/display_text.h"
#include "widgets/escape_closes.h"

namespace lumora {

ProgressWindow::ProgressWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(toQString(gbk("小说采集页面 BY：Tamber")));
    textBox_ = new QPlainTextEdit(this);
    textBox_->setObjectName(toQString(gbk("编辑框1")));
    textBox_->setReadOnly(true);
    setText(gbk("      \r\n\r\n\r\n\r\n\r\n\r\n") + ByteText(std::string(51, ' ')) +
            gbk("捕捉页面中，请稍候。。。"));
    setDesignedSize(this, {711, 230});
    closeOnEscape(this);
}

void ProgressWindow::setText(const ByteText& text) {
    textBox_->setPlainText(displayText(text));
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // Only the run ends the window; a close by the user is a request to stop it.
    event->ignore();
    if (onCloseAsked)
        onCloseAsked();
}

void ProgressWindow::resizeEvent(QResizeEvent* event) {
    // The box takes the window's outer size, border and title bar included.
    textBox_->setGeometry(QRect(QPoint(0, 0), frameGeometry().size()));
    QWidget::resizeEvent(event);
}

}  // namespace lumora
