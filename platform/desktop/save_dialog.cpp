#include "platform/desktop/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <algorithm>

#include "core/library_layout.h"
#include "platform/desktop/qt_text.h"
#include "platform/files.h"

namespace lumora {

namespace {

test_hooks::SaveDialogAnswerer& answerer() {
    static test_hooks::SaveDialogAnswerer instance;
    return instance;
}

// Both separators end a directory on Windows; on Linux only the slash does.
int lastSeparator(const ByteText& path) {
    int last = textFindLast(path, ByteText(std::string_view(&kPathSeparator, 1)));
#ifdef _WIN32
    last = std::max(last, textFindLast(path, ByteText("/")));
#endif
    return last;
}

std::string asciiUpper(const ByteText& text) {
    std::string bytes = text.str();
    for (char& c : bytes) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return bytes;
}

// Asks whether a file that does not exist yet is to be created; Yes, the default, creates it, No
// lets the user choose again.
bool confirmCreate(QWidget* owner, const QString& path) {
    return QMessageBox::question(
               owner, QString::fromUtf8("另存为"),
               QFileInfo(path).fileName() + QString::fromUtf8(" 不存在。\n要创建该文件吗？"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// Asks whether a file that exists is to be replaced, in the words and with the default (No) of
// the dialog's own question, which never sees a name whose suffix is added afterwards.
bool confirmReplace(QWidget* owner, const QString& path) {
    return QMessageBox::warning(owner, QString::fromUtf8("另存为"),
                                QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                    .arg(QFileInfo(path).fileName()),
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

// The file list's modification dates in Chinese: Qt formats them in the system's locale, which
// the default locale does not reach, so an English desktop would name its months in English.
class ChineseFileDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kDateColumn = 3;
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files == nullptr || index.column() != kDateColumn || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        return QLocale(QLocale::Chinese, QLocale::China)
            .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    }
};

ByteText runDialog(const SaveDialogSettings& settings, QWidget* owner) {
    const QString extension = toQString(settings.defaultExtension);
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(toQString(settings.directory));
    // The entry is shown as given; the pattern behind it is the default extension's.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(
        toQString(settings.typeEntry) +
        (extension.isEmpty() ? QStringLiteral(" (*)") : QStringLiteral(" (*.") + extension + ")"));
    dialog.setDefaultSuffix(extension);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.overwritePrompt);
    dialog.selectFile(toQString(settings.fileName));
    // Only Qt's own dialog has a file list of ours to format; a native one is left as it is.
    dialog.setProxyModel(new ChineseFileDates(&dialog));
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty())
            break;
        const QString chosen = QDir::toNativeSeparators(files.first());
        // A character GBK cannot hold would name a different file than the one chosen.
        if (toQString(toByteText(chosen)) != chosen) {
            QMessageBox::warning(owner, QString::fromUtf8("另存为"),
                                 QString::fromUtf8("文件名中有无法使用的字符，请换一个文件名。"));
            continue;
        }
        const ByteText path = withDefaultExtension(toByteText(chosen), settings.defaultExtension);
        const bool suffixAdded = path != toByteText(chosen);
        if (suffixAdded && settings.overwritePrompt && fileExists(path) &&
            !confirmReplace(owner, toQString(path)))
            continue;
        if (settings.createPrompt && !fileExists(path) && !confirmCreate(owner, toQString(path)))
            continue;
        return path;
    }
    return {};
}

}  // namespace

namespace test_hooks {
ScopedValue<SaveDialogAnswerer> answerSaveDialogs(SaveDialogAnswerer newAnswerer) {
    return {answerer(), std::move(newAnswerer)};
}
}  // namespace test_hooks

ByteText withDefaultExtension(const ByteText& path, const ByteText& extension) {
    if (path.empty() || extension.empty())
        return path;
    const int separator = lastSeparator(path);
    const ByteText name = textRight(path, textLength(path) - std::max(separator, 0));
    // The type decides the suffix: a dot inside a title ("上.下", "江湖…planted.exe…夜话") is no
    // extension. Only the type's own suffix, in any case, counts as there.
    const ByteText suffix = ByteText(".") + extension;
    if (textLength(name) > textLength(suffix) &&
        asciiUpper(textRight(name, textLength(suffix))) == asciiUpper(suffix))
        return path;
    if (textRight(name, 1) == ByteText("."))
        return path + extension;
    return path + suffix;
}

ByteText askSaveFileName(const SaveDialogSettings& settings, QWidget* owner) {
    if (answerer()) {
        return withDefaultExtension(answerer()(settings), settings.defaultExtension);
    }
    return runDialog(settings, owner);
}

}  // namespace lumora
