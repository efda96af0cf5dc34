#include "platform/desktop/desktop_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "platform/desktop/run_directory.h"
#include "platform/files.h"

namespace lumora {

namespace {

using test_hooks::DesktopAction;

// The desktop's answer to which program opens a type comes at once; a hung query is no answer.
constexpr int kHandlerQueryMs = 3000;

test_hooks::DesktopRecorder& recorder() {
    static test_hooks::DesktopRecorder instance;
    return instance;
}

// Whether the desktop names a program for the file's type. The desktop's opener starts in the
// background and reports a missing program only on its own error output, so it is asked first.
// Without the freedesktop query tool nothing can be known beforehand: the opener decides.
bool desktopHasProgramFor(const QString& file) {
#ifdef _WIN32
    (void)file;
    return true;
#else
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return true;
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!process.waitForFinished(kHandlerQueryMs)) {
        process.kill();
        process.waitForFinished();
        return true;
    }
    return !process.readAllStandardOutput().trimmed().isEmpty();
#endif
}

bool handToDesktop(const QUrl& url, DesktopAction action) {
    if (recorder()) {
        recorder()(action, url.toString().toStdString());
        return true;
    }
    if (action == DesktopAction::document && !desktopHasProgramFor(url.toLocalFile()))
        return false;
    return QDesktopServices::openUrl(url);
}

ByteText programPath(OurProgram program, const ByteText& runDirectory) {
    const LibraryLayout layout(runDirectory);
    switch (program) {
        case OurProgram::batchEdition:
            return layout.batchProgram();
        case OurProgram::singleBookEdition:
            return layout.singleBookProgram();
        case OurProgram::updater:
            return layout.updaterProgram();
    }
    return {};
}

}  // namespace

namespace test_hooks {
ScopedValue<DesktopRecorder> recordDesktop(DesktopRecorder newRecorder) {
    return {recorder(), std::move(newRecorder)};
}
}  // namespace test_hooks

bool openDocument(const ByteText& path, const ByteText& within) {
    const auto real = realFileInside(path, within);
    if (!real)
        return false;
    // A file URL goes to the handler of the file's type, never to the loader of programs: an
    // executable file is opened as a document (or not at all), whatever its bits or its name.
    return handToDesktop(
        QUrl::fromLocalFile(QDir::fromNativeSeparators(QString::fromStdString(*real))),
        DesktopAction::document);
}

bool openWebLink(const ByteText& url) {
    const QUrl parsed(QString::fromStdString(gbkToUtf8Lenient(url.bytes())), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    return handToDesktop(parsed, DesktopAction::webLink);
}

bool startProgram(OurProgram program, const ByteText& runDirectory) {
    QFileInfo info;
    for (const ByteText& directory : {runDirectory, programDirectory()}) {
        const auto native = nativePath(programPath(program, directory));
        if (!native)
            continue;
        info = QFileInfo(QString::fromStdString(*native));
        if (info.isFile() && info.isExecutable())
            break;
    }
    if (!info.isFile() || !info.isExecutable())
        return false;
    if (recorder()) {
        recorder()(DesktopAction::program, info.absoluteFilePath().toStdString());
        return true;
    }
    return QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
}

}  // namespace lumora
