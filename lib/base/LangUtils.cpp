#include "base/LangUtils.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <libintl.h>
#include <optional>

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

const char* const LanguagesDomain = "languages";

// The user's settings as the session gave them, before we set LANGUAGE ourselves.
struct TSessionLocale
{
    QByteArray Language;
    bool LanguageSet = false;
    QByteArray All;
    QByteArray Messages;
    QByteArray Lang;
};

const TSessionLocale& SessionLocale()
{
    static const TSessionLocale session {qgetenv("LANGUAGE"), qEnvironmentVariableIsSet("LANGUAGE"),
                                         qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"),
                                         qgetenv("LANG")};
    return session;
}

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
    ++_nl_msg_cat_cntr;
    SwitchQtTranslation(code);
}

void BindDomain(const QString& domain)
{
    const QByteArray name = domain.toUtf8();
    bindtextdomain(name.constData(), QFile::encodeName(LocaleDir()).constData());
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
            const QString name = portable ? NewExt(ini.fileName(), QStringLiteral("cfg")) : cfgFile;
            const bool inFolder = iniPath.contains(PathDelim);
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

    LangFromCommandLine = !lang.isEmpty();
    if (lang.isEmpty())
        lang = ReadIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"),
                             QString())
                   .left(2);
    return lang;
}

quint16 PackCode(const QString& code)
{
    if (code.size() < 2)
        return 0;
    return quint16((code[0].unicode() & 0xFF) | ((code[1].unicode() & 0xFF) << 8));
}

QString UnpackCode(quint16 code)
{
    if (code == 0)
        return QString();
    const QChar chars[] = {QChar(code & 0xFF), QChar(code >> 8)};
    return QString(chars, 2);
}

// Text of a list file: UTF-8 or UTF-16 by their byte-order marks, else UTF-8 when valid, else
// Windows-1252.
std::optional<QStringList> ReadListLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text;
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
        text = decoder(bytes);
        if (text.startsWith(QChar::ByteOrderMark))
            text.remove(0, 1);
    } else {
        text = DecodeAnsiOrUtf8(bytes);
    }
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// "code=name # comment"; blank lines and comment lines give nothing.
bool ParseListLine(const QString& raw, QString& code, QString& name)
{
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u'#'))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    code = line.left(eq).trimmed().left(2);
    const QString rest = line.mid(eq + 1);
    name = rest.left(rest.indexOf(u'#')).trimmed();
    return true;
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

void ChangeLanguage(const TLangCodeString& langCode)
{
    if (!LangFromCommandLine)
        WriteIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"), langCode);
    CurrentLangCode = langCode;
    SwitchLanguage(langCode);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // One window that fails must not keep the others in the old language.
        try {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(window, &event);
        } catch (const std::exception& e) {
            qWarning("Language change of a window failed: %s", e.what());
        }
    }
}

QString ReplaceEnvVars(const QString& s)
{
    QString result = s;
    qsizetype start = 0;
    while (true) {
        const qsizetype p1 = s.indexOf(u'%', start);
        if (p1 < 0)
            break;
        const qsizetype p2 = s.indexOf(u'%', p1 + 1);
        if (p2 < 0)
            break;
        const QString name = s.mid(p1 + 1, p2 - p1 - 1);
        result.replace(s.mid(p1, p2 - p1 + 1),
                       qEnvironmentVariable(name.toLocal8Bit().constData()));
        start = p2 + 1;
    }
    return result;
}

TLangCodeString LocaleLangCode(const QString& localeName)
{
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
        const QString name = QString::fromLocal8Bit(value).section(u':', 0, 0);
        if (!name.isEmpty())
            return LocaleLangCode(name);
    }
    return QStringLiteral("en");
}

// ---- TLanguageList

TLanguageList::TLanguageList(const QString& path, const QString& fileName, QObject* parent)
    : QObject(parent)
    , FPath(AddTrailingDelimiter(path))
    , FLangName(fileName)
{
    Load();
}

TLanguageList::~TLanguageList() = default;

QString TLanguageList::Name(int index) const
{
    return index >= 0 && index < Count() ? FItems[index].Name : QString();
}

TLangCodeString TLanguageList::GetLangCode(int index) const
{
    return index >= 0 && index < Count() ? UnpackCode(FItems[index].Code) : QString();
}

bool TLanguageList::Load()
{
    const auto lines = ReadListLines(FLangName.isEmpty() ? LanguageResource : FPath + FLangName);
    if (!lines)
        return false;
    FItems.clear();
    FItems.append({_("&System default"), 0});
    for (const QString& line : *lines) {
        QString code, name;
        if (ParseListLine(line, code, name) && !code.isEmpty() && !name.isEmpty())
            FItems.append({name, PackCode(code)});
    }
    Sort();
    if (FMenu)
        BuildMenuItems();
    return true;
}

void TLanguageList::Sort()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(FItems.begin(), FItems.end(), [&](const TItem& a, const TItem& b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
}

int TLanguageList::IndexOfCode(quint16 code) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems[i].Code == code)
            return i;
    }
    return -1;
}

bool TLanguageList::LoadLanguageNames(const TLangCodeString& langCode)
{
    if (langCode.isEmpty())
        return false;
    bool result = Load();
    if (FLangName.isEmpty()) {
        for (TItem& item : FItems) {
            // The system-default entry is translated in the program's own domain.
            if (item.Code != 0)
                item.Name = TranslateIn(LanguagesDomain, item.Name.toUtf8().constData());
        }
    } else {
        const auto lines = ReadListLines(FPath + QStringLiteral("locale") + PathDelim + langCode
                                         + QStringLiteral("/LC_MESSAGES/") + FLangName);
        result = lines.has_value();
        if (lines) {
            for (const QString& line : *lines) {
                QString code, name;
                if (!ParseListLine(line, code, name) || name.isEmpty())
                    continue;
                const int index = IndexOfCode(PackCode(code));
                if (index >= 0)
                    FItems[index].Name = name;
            }
        }
    }
    Sort();
    if (FMenu)
        BuildMenuItems();
    SetSelectedLanguageCode(langCode);
    return result;
}

void TLanguageList::SetSelectedLanguageCode(const TLangCodeString& langCode)
{
    const int index = IndexOfCode(PackCode(langCode));
    if (index < 0)
        return;
    if (FMenu) {
        for (const QPointer<QAction>& item : FMenuItems) {
            if (item && item->data().toInt() == index + 1)
                item->setChecked(true);
        }
    }
    FLangCode = langCode;
    FCurrentLanguage = FItems[index].Name;
}

void TLanguageList::SetMenu(QMenu* menu)
{
    RemoveMenuItems();
    FMenu = menu;
    MenuSizeBefore = menu ? int(menu->actions().size()) : 0;
    if (menu)
        BuildMenuItems();
}

void TLanguageList::RemoveMenuItems()
{
    // A deleted action leaves every menu it was in.
    for (const QPointer<QAction>& item : FMenuItems)
        delete item.data();
    FMenuItems.clear();
    delete FGroup;
}

void TLanguageList::BuildMenuItems()
{
    RemoveMenuItems();
    if (MenuSizeBefore > 0)
        FMenuItems.append(FMenu->addSeparator());
    // The items belong to the menu; the group keeps them exclusive.
    FGroup = new QActionGroup(FMenu);
    FGroup->setExclusive(true);
    const quint16 selected = PackCode(FLangCode);
    for (int i = 0; i < Count(); ++i) {
        QAction* item = FGroup->addAction(FItems[i].Name);
        item->setCheckable(true);
        item->setData(i + 1);
        item->setChecked(FItems[i].Code == selected);
        connect(item, &QAction::triggered, this, [this, item] { LangItemClick(item); });
        FMenu->addAction(item);
        FMenuItems.append(item);
    }
}

void TLanguageList::LangItemClick(QAction* item)
{
    if (!OnLanguageItemClick) {
        // Nobody changes the language: the check goes back to the language in use.
        SetSelectedLanguageCode(FLangCode);
        return;
    }
    item->setChecked(true);
    const int tag = item->data().toInt();
    if (tag > 0)
        OnLanguageItemClick(FMenu, GetLangCode(tag - 1));
}

} // namespace qv
