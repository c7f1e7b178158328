// Languages: the language list, translation set-up and language change.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// A two-letter language code ("de", "en"); empty means the user's own language.
using TLangCodeString = QString;

// The language in use; empty before InitTranslation.
extern TLangCodeString CurrentLangCode;
// "/lang:" chose the language: a change is then not written to the configuration file.
extern bool LangFromCommandLine;

// Catalogues lie in PrgPath + "locale/<code>/LC_MESSAGES/<domain>.mo".
QString LocaleDir();

// Sets CfgName (SettingsDir, when relative, lies in the configuration folder; an empty
// CfgFileName means PrgName + ".cfg"), binds the text domains to the program's catalogues,
// and switches to the language of "/lang:", of the configuration file or of the user.
void InitTranslation(const QString& settingsDir, const QString& cfgFileName,
                     const QStringList& domains);
// Switches to another language at run time (empty: the user's own), writes it to the
// configuration file unless "/lang:" chose the language, and lets every window translate its
// texts again. Raises EWriteError, with nothing changed, when the file cannot be saved.
void ChangeLanguage(const TLangCodeString& langCode);

// How the windows of the program learn of a change of language: the controls library installs
// the handler that reaches every top-level window; without one there is no window to tell.
using TLanguageChangeHandler = std::function<void()>;
// An empty handler removes it.
void SetLanguageChangeHandler(TLanguageChangeHandler handler);

// The text domain of the language names.
inline constexpr const char* LanguagesDomain = "languages";

// Every "%name%" replaced by that environment variable's value, an unset one by nothing. A "%"
// without partner stays.
QString ReplaceEnvVars(const QString& s);

// The language of the user's session (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext reads
// them, taken before the program changed any of them).
TLangCodeString GetUserLangCode();
// The code of a locale name ("pt_BR.UTF-8", "de:en"): its language when the suite knows it,
// "no" for Norwegian Bokmål and Nynorsk, else "en".
TLangCodeString LocaleLangCode(const QString& localeName);

// The list of languages with its radio-item menu is TLanguageList in controls/LangUtilsUi.h.

} // namespace qv
