#include "platform/desktop/run_directory.h"

#include <QCoreApplication>
#include <QDir>

#include "lumora_build_config.h"
#include "platform/desktop/qt_text.h"
#include "platform/run_location.h"

namespace lumora {

namespace {

std::string nativeProgramDirectory() {
    return QCoreApplication::applicationDirPath().toStdString();
}

}  // namespace

ByteText programDirectory() {
    return toByteText(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

bool programDirectoryWritable() {
    return isWritableDirectory(nativeProgramDirectory());
}

ByteText enterRunDirectory() {
    const auto settled = settleRunDirectory(
        gatherRunLocationFacts(nativeProgramDirectory(), build::kInstallDirectory));
    // Without a usable data folder the program runs where it lies, as a portable one does; what
    // it cannot write there is simply missing later.
    const ByteText runDirectory = settled ? *settled : programDirectory();
    QDir::setCurrent(toQString(runDirectory));
    return runDirectory;
}

}  // namespace lumora
