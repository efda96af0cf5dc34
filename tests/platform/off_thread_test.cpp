// Archives read in the windows: a slow one leaves the window thread answering (timers fire,
// windows repaint); user input waits as it does during a transfer (ExcludeUserInputEvents).

#include "platform/desktop/off_thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <thread>

#include "platform/archive.h"
#include "tests/support/crafted_archives.h"

namespace lumora {
namespace {

// Limits under which the 48 MiB bomb is read to its end: it is merely slow.
ArchiveLimits slowButAllowed() {
    ArchiveLimits limits;
    limits.smallArchiveAllowance = limits.totalBytes;
    return limits;
}

struct Observed {
    int ticks = 0;
    bool readOnWindowThread = true;
    ArchiveState state = ArchiveState::missing;
};

// Reads the slow archive from the window thread with a 10 ms timer running that changes a
// window.
Observed readWithATimer(const ByteData& slowArchive, QLineEdit& edit) {
    Observed seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++seen.ticks;
        edit.setText(QString::number(seen.ticks));  // the window repaints
    });
    timer.start(10);
    const ArchiveReading reading = readArchive(
        slowArchive,
        [&seen](const ArchiveEntry&) {
            seen.readOnWindowThread = QThread::currentThread() == qApp->thread();
            return false;
        },
        slowButAllowed());
    timer.stop();
    seen.state = reading.state;
    return seen;
}

TEST(OffWindowThread, ASlowArchiveLeavesTheWindowAnswering) {
    const ByteData slow = fixture::bzip2Bomb(48);
    ASSERT_FALSE(slow.empty());
    QLineEdit edit;
    edit.show();

    // As the programs with windows read archives: off the window thread.
    readArchivesOffWindowThread();
    const Observed off = readWithATimer(slow, edit);
    setArchiveReadingRunner(nullptr);
    EXPECT_EQ(off.state, ArchiveState::whole);
    EXPECT_FALSE(off.readOnWindowThread);
    EXPECT_GE(off.ticks, 5) << "the timer stopped while the archive was read";

    // Read on the window thread, as before, the same reading stops every timer.
    const Observed on = readWithATimer(slow, edit);
    EXPECT_TRUE(on.readOnWindowThread);
    EXPECT_EQ(on.ticks, 0);
}

// Called off the window thread the work runs where it is called.
TEST(OffWindowThread, OffTheWindowThreadItRunsInPlace) {
    std::thread::id ranOn;
    std::thread other([&] { runOffWindowThread([&] { ranOn = std::this_thread::get_id(); }); });
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ(ranOn, otherId);
}

}  // namespace
}  // namespace lumora
