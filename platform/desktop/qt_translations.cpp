#include "platform/desktop/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lumora {

QTranslator* installQtTranslations() {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Dates, month names and numbers in the standard dialogs (the file dialog's date column)
    // follow the default locale, whatever the user's environment says.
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
    return translator;
}

}  // namespace lumora
