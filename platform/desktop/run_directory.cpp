#include "platform/desktop/run_directory.h"

#include <QCoreApplication>
#include <QDir>

#include "lumora_build_config.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/program_install.h"
#include "platform/run_location.h"

namespace lumora {

namespace {

std::string nativeProgramDirectory() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

// An update on Windows leaves the program it replaced beside the new one while that still runs:
// the next start takes it away.
void removeOldPrograms() {
    removeSetAsidePrograms(programDirectory());
}

}  // namespace

ByteText programDirectory() {
    return toByteText(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

bool programDirectoryWritable() {
    return isWritableDirectory(nativeProgramDirectory());
}

std::optional<ByteText> enterRunDirectory() {
    removeOldPrograms();
    const RunDirectoryDecision decision = decideRunDirectory(
        gatherRunLocationFacts(nativeProgramDirectory(), build::kInstallDirectory));
    if (!decision.runDirectory) {
        // The folder's name may hold characters GBK cannot: they show as '?'.
        messageBox(toByteText(QString::fromStdString(runDirectoryProblemText(decision))),
                   MessageStyle::information);
        return std::nullopt;
    }
    QDir::setCurrent(toQString(*decision.runDirectory));
    return decision.runDirectory;
}

ByteText enterProgramDirectory() {
    removeOldPrograms();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    return programDirectory();
}

}  // namespace lumora
