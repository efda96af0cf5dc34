/*
 * Turns transfer figures into text and drives a small tool window that the owner reuses. begin
 * names the next transfer and hides the window. Each report updates the figures and the bar, and
 * the first report shows the window centred over its owner. end hides it again. The title bar has
 * no system buttons, since only the title and customize hints are set.
 */
#include "single/transfer_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/designer.h"

namespace lumora {

// The thresholds are binary: 1023 gives "1023 字节", 1536 gives "1.5 KB" with one decimal, and
// 5242880 gives "5.00 MB" with two.
QString byteCountText(std::int64_t bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + ui(" 字节");
    if (bytes < 1024 * 1024)
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + ui(" KB");
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 2) + ui(" MB");
}

QString progressText(const TransferProgress& progress) {
    QString text = ui("已接收 ") + byteCountText(progress.received);
    // A negative total stands for no length, so only the received count is shown.
    if (progress.total >= 0)
        text += ui("，共 ") + byteCountText(progress.total);
    return text;
}

TransferProgressWindow::TransferProgressWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setObjectName(ui("传输进度"));
    setWindowTitle(ui("请稍候"));
    // Shown while the main window waits: it must not take the focus away from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedDesignedSize(this, {320, 118});
    auto* layout = new QVBoxLayout(this);
    what_ = new QLabel(this);
    what_->setTextFormat(Qt::PlainText);  // titles are never markup
    figures_ = new QLabel(this);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    layout->addWidget(what_);
    layout->addWidget(bar_);
    layout->addWidget(figures_);
}

void TransferProgressWindow::begin(const QString& what) {
    hide();
    what_->setText(what);
    figures_->clear();
    // A (0, 0) range puts the bar in its busy state until a report brings a length.
    bar_->setRange(0, 0);
}

void TransferProgressWindow::report(const TransferProgress& progress) {
    figures_->setText(progressText(progress));
    if (progress.total > 0) {
        // The bar counts in thousandths, so that lengths beyond an int's range still fit.
        bar_->setRange(0, 1000);
        // Received is clamped to the total before scaling, so 250 of 1000 bytes gives 250 and an
        // overshoot stops at 1000.
        bar_->setValue(static_cast<int>(std::min<std::int64_t>(progress.received, progress.total) *
                                        1000 / progress.total));
    } else {
        bar_->setRange(0, 0);  // no length: the bar only shows that something is moving
    }
    if (!isVisible()) {
        // The window is centred only when it appears, so a window the user moved stays put for the
        // rest of the transfer.
        if (QWidget* owner = parentWidget()) {
            QRect frame = frameGeometry();
            frame.moveCenter(owner->frameGeometry().center());
            move(frame.topLeft());
        }
        show();
    }
}

void TransferProgressWindow::end() {
    hide();
}

QString TransferProgressWindow::what() const {
    return what_->text();
}

QString TransferProgressWindow::figures() const {
    return figures_->text();
}

}  // namespace lumora
