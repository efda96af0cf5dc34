#pragma once

// Qt's own texts in Chinese: the standard dialogs (the save dialog, its questions, the buttons of
// message boxes) speak the language of the programs' own texts.

class QTranslator;

namespace lumora {

// Makes Chinese (China) the default locale and installs Qt's Simplified Chinese translations from
// Qt's translations folder into the running application; the translator belongs to the
// application (deleting it uninstalls it). Null when the translations are missing (the Debian
// package qt6-translations-l10n holds them): the dialogs then stay in English.
QTranslator* installQtTranslations();

}  // namespace lumora
