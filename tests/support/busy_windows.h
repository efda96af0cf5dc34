#pragma once

// The scene in which a blocking wait must keep the windows painting and hold input back: a
// window repainted every 20 ms that counts its paints, and a button whose clicks are recorded.

#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

namespace lumora::fixture {

class BusyWindows {
public:
    BusyWindows();
    ~BusyWindows();
    BusyWindows(const BusyWindows&) = delete;
    BusyWindows& operator=(const BusyWindows&) = delete;

    int paints() const;
    // Stops the repainting, so that later paints are not counted.
    void stopRepainting();
    // A click the window system delivers in ms milliseconds, whatever runs then.
    void clickLater(int ms);

    // "click" for every click on the button, among whatever the test adds.
    std::vector<std::string> order;

private:
    class CountingWidget;
    CountingWidget* painted_;
    QPushButton button_;
    QTimer repaint_;
};

}  // namespace lumora::fixture
