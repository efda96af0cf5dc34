#include "platform/desktop/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lumora {

namespace {

// Words Qt's file dialogs show that the catalogue of this Qt leaves out: the type of a folder
// in the file list (a file's type comes from the MIME database, in the default locale's
// language).
class FileListWords : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        (void)disambiguation;
        (void)n;
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        if (qstrcmp(sourceText, "Folder") == 0)
            return QString::fromUtf8("文件夹");
        if (qstrcmp(sourceText, "Drive") == 0)
            return QString::fromUtf8("驱动器");
        return {};
    }
};

}  // namespace

QTranslator* installQtTranslations() {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Dates, month names and numbers in the standard dialogs follow the default locale, whatever
    // the user's environment says.
    QLocale::setDefault(chinese);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qtbase" is the catalogue of Qt's own widgets and dialogs; "qt", which only names the
    // module catalogues, is the fallback of an installation that has no qtbase of its own.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const bool loaded =
        translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder);
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    // Belongs to the catalogue: deleting that uninstalls both.
    QCoreApplication::installTranslator(new FileListWords(translator));
    return translator;
}

}  // namespace lumora
