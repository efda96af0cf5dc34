#pragma once

// A small window over the main window that shows how far a long transfer has come (a listing
// page, an archive), so that a slow server never looks like a hung program. It takes no input:
// the transfer it shows blocks the program's handlers until it ends.

#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/http_progress.h"

class QLabel;
class QProgressBar;

namespace lumora {

// "12.3 KB" and the like; whole bytes below one kilobyte.
QString byteCountText(std::int64_t bytes);
// "已接收 12.3 KB，共 45.6 KB" or, without a length from the server, "已接收 12.3 KB".
QString progressText(const TransferProgress& progress);

class TransferProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit TransferProgressWindow(QWidget* owner);

    // What the next transfer fetches, shown above its figures; hides an earlier transfer's.
    void begin(const QString& what);
    // Shows the window (at the first report) with the figures.
    void report(const TransferProgress& progress);
    // The transfer has ended: the window goes out of sight.
    void end();

    // What is being fetched and how far it has come, as shown.
    QString what() const;
    QString figures() const;

private:
    QLabel* what_;
    QLabel* figures_;
    QProgressBar* bar_;
};

}  // namespace lumora
