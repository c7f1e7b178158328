/*
 * Picks the program's language and makes gettext and Qt use it, at start and again at run time.
 * InitTranslation has to run first: it settles CfgName, which ReadLanguageSetting may move and
 * then reads, binds the catalogues and passes the chosen code to SwitchLanguage. ChangeLanguage
 * saves a new choice, takes the same last step and calls the installed handler. The session's
 * locale variables are captured once, before LANGUAGE is overwritten, so the user's own language
 * can still be found after a switch.
 */
#include "base/LangUtils.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <clocale>
#include <libintl.h>

extern "C" int _nl_msg_cat_cntr;

namespace qv {

TLangCodeString CurrentLangCode;
bool LangFromCommandLine = false;

namespace {

// The languages the suite has names for: ISO 639-1 codes, which are also the language part of
// the locale names gettext looks catalogues up by.
constexpr const char* KnownLanguages[]
    = {"ar", "bg", "ca", "zh", "cs", "da", "de", "el", "en", "es", "fi", "fr", "hu", "is",
       "it", "ja", "ko", "nl", "no", "pl", "pt", "rm", "ro", "ru", "hr", "sk", "sq", "sv",
       "th", "tr", "ur", "id", "uk", "be", "sl", "et", "lv", "lt", "fa", "vi", "hy", "mk",
       "st", "ve", "xh", "zu", "af", "ka", "fo", "hi", "mt", "se", "ga", "kk", "ky", "sw",
       "tk", "uz", "tt", "pa", "or", "ta", "sa", "mn", "bo", "cy", "lo", "gl", "ne", "fy",
       "ps", "yo", "lb", "om", "so", "ii", "ug", "mi", "co", "wo", "gd", "ku"};

// The user's settings as the session gave them, before we set LANGUAGE ourselves.
struct TSessionLocale
{
    QByteArray Language;
    bool LanguageSet = false;
    QByteArray All;
    QByteArray Messages;
    QByteArray Lang;
};

// Filled on the first call and frozen from then on. SwitchLanguage calls it before it sets
// LANGUAGE; a first read after that would give our own choice back as the user's.
const TSessionLocale& SessionLocale()
{
    static const TSessionLocale session {qgetenv("LANGUAGE"), qEnvironmentVariableIsSet("LANGUAGE"),
                                         qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"),
                                         qgetenv("LANG")};
    return session;
}

// Owned here. Null while no Qt translation is installed, which is also the case when the qtbase
// file of a language cannot be loaded; Qt then shows its built-in texts.
QTranslator* QtTranslator = nullptr;

// Qt's own texts (standard buttons, context menus) follow the language as well.
void SwitchQtTranslation(const QString& code)
{
    if (!QCoreApplication::instance())
        return;
    if (QtTranslator) {
        QCoreApplication::removeTranslator(QtTranslator);
        delete QtTranslator;
        QtTranslator = nullptr;
    }
    auto* translator = new QTranslator();
    if (translator->load(QStringLiteral("qtbase_") + code,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        QtTranslator = translator;
    } else {
        delete translator;
    }
}

// gettext takes the language from LANGUAGE, but ignores it while the messages locale is "C";
// the built-in C.UTF-8 locale behaves the same for everything else.
void SwitchLanguage(const TLangCodeString& langCode)
{
    SessionLocale();
    const QString code = (langCode.isEmpty() ? GetUserLangCode() : langCode).toLower();
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || qstrcmp(messages, "C") == 0 || qstrcmp(messages, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    qputenv("LANGUAGE", code.toUtf8());
    // gettext caches the texts it has looked up; raising its counter makes it search again, now in
    // the catalogues of the new language.
    ++_nl_msg_cat_cntr;
    SwitchQtTranslation(code);
}

void BindDomain(const QString& domain)
{
    const QByteArray name = domain.toUtf8();
    bindtextdomain(name.constData(), QFile::encodeName(LocaleDir()).constData());
    // Without this gettext converts texts to the character set of the locale, which in plain "C"
    // loses the non-ASCII letters.
    bind_textdomain_codeset(name.constData(), "UTF-8");
}

// "/ini:" and "/portable" move the configuration file; returns the code of "/lang:" or of the
// configuration file.
TLangCodeString ReadLanguageSetting()
{
    QString lang;
    QString iniPath;
    bool portable = false;
    for (const QString& argument : ProgramArguments()) {
        if (!argument.startsWith(u'/') && !argument.startsWith(u'-'))
            continue;
        QString arg = argument.mid(1);
        if (ReadOptionValue(arg, QStringLiteral("lang"))) {
            lang = arg.left(2);
        } else if (ReadOptionValue(arg, QStringLiteral("ini"))) {
            iniPath = ReplaceEnvVars(arg);
        } else if (MatchesOption(arg, QStringLiteral("portable"))) {
            portable = true;
            // A path from "/ini:" outranks the program folder in either order: an earlier one is
            // kept here, a later one overwrites this.
            if (iniPath.isEmpty())
                iniPath = PrgPath;
        }
    }

    if (!iniPath.isEmpty()) {
        const QString cfgFile = QFileInfo(CfgName).fileName();
        if (iniPath.endsWith(PathDelim)) {
            CfgName = iniPath + cfgFile;
        } else {
            const QFileInfo ini(iniPath);
            // With a CfgName ending in "app.cfg", "/ini:/data/my.ini" gives "/data/app.cfg": the
            // last part of the path is dropped and the file name stays. Together with "/portable"
            // the given name counts, with the extension cfg: "/data/my.cfg".
            const QString name = portable ? NewExt(ini.fileName(), QStringLiteral("cfg")) : cfgFile;
            const bool inFolder = iniPath.contains(PathDelim);
            // A full path stands by itself. A relative one with a folder starts at the program
            // folder when portable, else at the current folder. A bare name without "/portable"
            // stays in the folder that InitTranslation chose.
            QString folder;
            if (ContainsFullPath(iniPath))
                folder = ini.path();
            else if (portable)
                folder = inFolder ? QFileInfo(PrgPath + iniPath).path() : PrgPath;
            else
                folder = inFolder ? QFileInfo(QDir::current().absoluteFilePath(iniPath)).path()
                                  : QFileInfo(CfgName).path();
            CfgName = AddTrailingDelimiter(QDir::cleanPath(folder)) + name;
        }
    }

    // Set before the file is consulted, so a language found there does not count as a command-line
    // choice and ChangeLanguage may save a new one.
    LangFromCommandLine = !lang.isEmpty();
    if (lang.isEmpty())
        lang = ReadIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"),
                             QString())
                   .left(2);
    return lang;
}

} // namespace

QString LocaleDir()
{
    return PrgPath + QStringLiteral("locale");
}

void InitTranslation(const QString& settingsDir, const QString& cfgFileName,
                     const QStringList& domains)
{
    const QString name = cfgFileName.isEmpty() ? PrgName + QStringLiteral(".cfg") : cfgFileName;
    QString folder = settingsDir;
    if (!settingsDir.isEmpty() && !ContainsFullPath(settingsDir)) {
        // Without a configuration folder the program folder takes its place, never the root.
        const QString appData = GetAppDataDir();
        folder = appData.isEmpty() ? PrgPath + settingsDir : appData + PathDelim + settingsDir;
    }
    // ReadLanguageSetting takes the file name, and in one case the folder, from CfgName, so this
    // has to be set before it runs.
    CfgName = AddTrailingDelimiter(folder) + name;

    for (const QString& domain : domains)
        BindDomain(domain);
    BindDomain(QString::fromLatin1(LanguagesDomain));

    TLangCodeString code = ReadLanguageSetting();
    if (code.isEmpty())
        code = GetUserLangCode();
    CurrentLangCode = code;
    SwitchLanguage(code);
}

namespace {

TLanguageChangeHandler& LanguageChangeHandler()
{
    static TLanguageChangeHandler handler;
    return handler;
}

} // namespace

void SetLanguageChangeHandler(TLanguageChangeHandler handler)
{
    LanguageChangeHandler() = std::move(handler);
}

void ChangeLanguage(const TLangCodeString& langCode)
{
    // Saving comes first: when it throws, the language in use, the gettext state and the windows
    // are all still the old ones.
    if (!LangFromCommandLine)
        WriteIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"), langCode);
    CurrentLangCode = langCode;
    SwitchLanguage(langCode);
    if (LanguageChangeHandler())
        LanguageChangeHandler()();
}

QString ReplaceEnvVars(const QString& s)
{
    return ExpandEnvVars(s, evRemove);
}

TLangCodeString LocaleLangCode(const QString& localeName)
{
    // Example: "pt_BR.UTF-8" is cut at "_" to "pt", "de:en" gives "de", and "C.UTF-8" becomes "c",
    // which is not in the list and ends as "en".
    QString lang = localeName.section(u':', 0, 0);
    const qsizetype end = lang.indexOf(QRegularExpression(QStringLiteral("[_.@]")));
    if (end >= 0)
        lang.truncate(end);
    lang = lang.toLower();
    if (lang == u"nb" || lang == u"nn")
        return QStringLiteral("no");
    for (const char* known : KnownLanguages) {
        if (lang == QLatin1StringView(known))
            return lang;
    }
    return QStringLiteral("en");
}

TLangCodeString GetUserLangCode()
{
    const TSessionLocale& session = SessionLocale();
    for (const QByteArray& value :
         {session.Language, session.All, session.Messages, session.Lang}) {
        // The first variable with a non-empty first entry decides, even when its language is
        // unknown: LC_ALL=C gives "en" although LANG is de_DE.
        const QString name = QString::fromLocal8Bit(value).section(u':', 0, 0);
        if (!name.isEmpty())
            return LocaleLangCode(name);
    }
    return QStringLiteral("en");
}

} // namespace qv
