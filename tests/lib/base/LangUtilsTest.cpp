#include "base/LangUtils.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"

#include "TestFiles.h"
#include "TestUtils.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTemporaryDir>

#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

// Program folder, settings folder and command line of one start, restored afterwards.
class LangUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedPath = PrgPath;
        PrgPath = Tmp.filePath(QStringLiteral("prog")) + u'/';
        Settings = Tmp.filePath(QStringLiteral("settings"));
        QDir().mkpath(PrgPath);
        QDir().mkpath(Settings);
    }
    void TearDown() override
    {
        PrgPath = FSavedPath;
        SetProgramArguments({});
        CfgName.clear();
        LangFromCommandLine = false;
    }
    void Start(const QStringList& args, const QStringList& domains = {})
    {
        SetProgramArguments(args);
        InitTranslation(Settings, QStringLiteral("Qarvon.cfg"), domains);
    }
    // A catalogue of Domain for Lang, built by msgfmt in the program's locale folder.
    void Catalogue(const QString& domain, const QString& lang, const QByteArray& hello)
    {
        Catalogue(domain, lang, {{"Hello", hello}});
    }
    void Catalogue(const QString& domain, const QString& lang,
                   const QList<std::pair<QByteArray, QByteArray>>& texts)
    {
        const QString po = Tmp.filePath(domain + lang + QStringLiteral(".po"));
        QByteArray content = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
        for (const auto& [id, text] : texts)
            content += "\nmsgid \"" + id + "\"\nmsgstr \"" + text + "\"\n";
        WriteFile(po, content);
        const QString mo = PrgPath + QStringLiteral("locale/") + lang
            + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo");
        QDir().mkpath(QFileInfo(mo).path());
        RunTool(QStringLiteral("msgfmt"), {QStringLiteral("-o"), mo, po});
        ASSERT_TRUE(QFileInfo::exists(mo));
    }

    QTemporaryDir Tmp;
    QString Settings;

private:
    QString FSavedPath;
};

TEST(LangUtils, ReplaceEnvVars)
{
    qputenv("QVT_A", "/home/u");
    qunsetenv("QVT_UNSET");
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"%QVT_A%/x.ini", "/home/u/x.ini"},
        {"%QVT_A%/a:%QVT_A%/b", "/home/u/a:/home/u/b"},
        {"/srv/50%/x.ini", "/srv/50%/x.ini"}, // a single "%" stays
        {"%QVT_UNSET%/x.ini", "/x.ini"},
        {"/srv/%qvt_a%/x", "/srv//x"}, // names are case-sensitive here
        {"no vars", "no vars"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceEnvVars(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(LangUtils, LocaleNamesGiveTheSuitesCodes)
{
    const struct
    {
        const char* locale;
        const char* code;
    } cases[] = {
        {"de_DE.UTF-8", "de"},
        {"pt_BR", "pt"},
        {"fr", "fr"},
        {"zh_TW.UTF-8@x", "zh"},
        {"nb_NO.UTF-8", "no"},
        {"nn_NO", "no"},
        {"de:fr", "de"},
        {"he_IL.UTF-8", "en"},
        {"C", "en"},
        {"POSIX", "en"},
        {"fil_PH", "en"},
        {"sr@latin", "en"},
        {"", "en"},
        {"EN_us", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleLangCode(QString::fromUtf8(c.locale)), QString::fromUtf8(c.code))
            << c.locale;
}

TEST_F(LangUtilsTest, ConfigurationFileMovedByIniAndPortable)
{
    const QString prog = PrgPath;
    const QString cwd = QDir::currentPath();
    qputenv("QVT_A", "/home/u");
    const struct
    {
        QStringList args;
        QString cfg;
    } cases[] = {
        {{}, Settings + QStringLiteral("/Qarvon.cfg")},
        {{QStringLiteral("/portable")}, prog + QStringLiteral("Qarvon.cfg")},
        {{QStringLiteral("-port")}, prog + QStringLiteral("Qarvon.cfg")},
        // An empty switch word matches every keyword.
        {{QStringLiteral("/")}, prog + QStringLiteral("Qarvon.cfg")},
        {{QStringLiteral("-")}, prog + QStringLiteral("Qarvon.cfg")},
        {{QStringLiteral("/ini:/d/x/my.ini"), QStringLiteral("/portable")},
         QStringLiteral("/d/x/my.cfg")},
        {{QStringLiteral("/ini:/d/x/my.ini")}, QStringLiteral("/d/x/Qarvon.cfg")},
        {{QStringLiteral("/ini:/d/x/")}, QStringLiteral("/d/x/Qarvon.cfg")},
        {{QStringLiteral("/portable"), QStringLiteral("/ini:sub/my.ini")},
         prog + QStringLiteral("sub/my.cfg")},
        {{QStringLiteral("/portable"), QStringLiteral("/ini:my.ini")},
         prog + QStringLiteral("my.cfg")},
        {{QStringLiteral("/ini:my.ini")}, Settings + QStringLiteral("/Qarvon.cfg")},
        {{QStringLiteral("/ini:sub/my.ini")}, cwd + QStringLiteral("/sub/Qarvon.cfg")},
        {{QStringLiteral("/ini:%QVT_A%/x.ini")}, QStringLiteral("/home/u/Qarvon.cfg")},
        {{QStringLiteral("/ini:/srv/50%/x.ini")}, QStringLiteral("/srv/50%/Qarvon.cfg")},
        // A path is a task file, not a switch.
        {{QStringLiteral("/home/u/Daily.buj")}, Settings + QStringLiteral("/Qarvon.cfg")},
        {{QStringLiteral("/ini:/a/"), QStringLiteral("/ini:/b/")}, QStringLiteral("/b/Qarvon.cfg")},
    };
    for (const auto& c : cases) {
        Start(c.args);
        EXPECT_EQ(CfgName, c.cfg) << Str(c.args.join(u' '));
    }
}

TEST_F(LangUtilsTest, SettingsFolderAndFileNameDefaults)
{
    SetProgramArguments({});
    InitTranslation(QStringLiteral("Qarvon6/"), QString(), {});
    EXPECT_EQ(CfgName,
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Qarvon6/") + PrgName
                  + QStringLiteral(".cfg"));
}

TEST_F(LangUtilsTest, LanguageFromSwitchConfigurationOrUser)
{
    Start({QStringLiteral("/lang:deutsch")});
    EXPECT_EQ(CurrentLangCode, QStringLiteral("de"));
    EXPECT_TRUE(LangFromCommandLine);

    Start({});
    EXPECT_EQ(CurrentLangCode, GetUserLangCode());
    EXPECT_FALSE(LangFromCommandLine);

    WriteFile(Settings + QStringLiteral("/Qarvon.cfg"), "[Language]\r\nLangID=fr\r\n");
    Start({QStringLiteral("/lang:")});
    EXPECT_EQ(CurrentLangCode, QStringLiteral("fr"));
    EXPECT_FALSE(LangFromCommandLine);
    // The language a later change is then written to the file.
    ChangeLanguage(QStringLiteral("it"));
    EXPECT_EQ(ReadIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"), {}),
              QStringLiteral("it"));

    // "/ini:" points at a folder with its own configuration file.
    const QString other = Tmp.filePath(QStringLiteral("other"));
    WriteFile(other + QStringLiteral("/Qarvon.cfg"), "[Language]\nLangID=sv\n");
    Start({QStringLiteral("-ini:") + other + u'/'});
    EXPECT_EQ(CurrentLangCode, QStringLiteral("sv"));
}

// A window that takes its text from the catalogue whenever the language changes.
class TTranslatedLabel : public QLabel
{
public:
    explicit TTranslatedLabel(const char* domain)
        : FDomain(domain)
    {
    }
    int Changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++Changes;
            setText(TranslateIn(FDomain, "Hello"));
        }
        QLabel::changeEvent(event);
    }

private:
    const char* FDomain;
};

TEST_F(LangUtilsTest, CataloguesOfTheProgramFolderFollowTheLanguage)
{
    Catalogue(QStringLiteral("qvlangtest"), QStringLiteral("de"), "Hallo");
    Catalogue(QStringLiteral("qvlangtest"), QStringLiteral("fr"), "Bonjour");
    Start({QStringLiteral("/lang:de")}, {QStringLiteral("qvlangtest")});
    EXPECT_EQ(TranslateIn("qvlangtest", "Hello"), QStringLiteral("Hallo"));

    TTranslatedLabel window("qvlangtest");
    ChangeLanguage(QStringLiteral("fr"));
    EXPECT_EQ(TranslateIn("qvlangtest", "Hello"), QStringLiteral("Bonjour"));
    EXPECT_GE(window.Changes, 1);
    EXPECT_EQ(window.text(), QStringLiteral("Bonjour"));
    // "/lang:" chose the language: the configuration file is left alone.
    EXPECT_FALSE(QFileInfo::exists(CfgName));

    // A language without catalogue shows the original texts.
    ChangeLanguage(QStringLiteral("it"));
    EXPECT_EQ(TranslateIn("qvlangtest", "Hello"), QStringLiteral("Hello"));

    Start({}, {QStringLiteral("qvlangtest")});
    ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(window.text(), QStringLiteral("Hallo"));
    EXPECT_EQ(ReadIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"), {}),
              QStringLiteral("de"));
    // The next start takes it from the file.
    ChangeLanguage(QString());
    Start({QStringLiteral("/lang:fr")}, {QStringLiteral("qvlangtest")});
    Start({}, {QStringLiteral("qvlangtest")});
    EXPECT_EQ(CurrentLangCode, GetUserLangCode());
}

TEST_F(LangUtilsTest, ChangeThatCannotBeSavedChangesNothing)
{
    Catalogue(QStringLiteral("qvlangsave"), QStringLiteral("de"), "Hallo");
    // A file where the settings folder must be.
    WriteFile(Settings + QStringLiteral("/blocker"), "x");
    Settings += QStringLiteral("/blocker/sub");
    Start({QStringLiteral("/lang:")}, {QStringLiteral("qvlangsave")});
    const QString before = CurrentLangCode;
    EXPECT_THROW(ChangeLanguage(QStringLiteral("de")), EWriteError);
    EXPECT_EQ(CurrentLangCode, before);
    EXPECT_EQ(TranslateIn("qvlangsave", "Hello"), QStringLiteral("Hello"));
}

// ---- Language list

const QByteArray ListFile = "# languages of the suite\n"
                            "de=Deutsch # German\n"
                            "  en = English\n"
                            "\n"
                            "xx=\n"
                            "=Nameless\n"
                            "# it=Italiano\n"
                            "fr=Fran\xc3\xa7"
                            "ais\n";

QStringList Names(const TLanguageList& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Name(i);
    return names;
}

QStringList MenuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* a : menu.actions())
        texts << (a->isSeparator()
                      ? QStringLiteral("-")
                      : a->text() + (a->isChecked() ? QStringLiteral("*") : QString()));
    return texts;
}

TEST_F(LangUtilsTest, ListFileInEveryEncoding)
{
    const QString french = S(u"Français");
    const QByteArray utf16 = QByteArray("\xff\xfe")
        + QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(ListFile).utf16()),
                     ListFile.size() * 2 - 2);
    const struct
    {
        const char* what;
        QByteArray bytes;
    } files[] = {
        {"UTF-8", ListFile},
        {"UTF-8 with mark", "\xef\xbb\xbf" + ListFile},
        {"UTF-16", utf16},
        {"Windows-1252", EncodeCp1252(QString::fromUtf8(ListFile))},
    };
    for (const auto& f : files) {
        WriteFile(PrgPath + QStringLiteral("Language.cfg"), f.bytes);
        TLanguageList list(PrgPath, QStringLiteral("Language.cfg"));
        EXPECT_EQ(Names(list),
                  QStringList({QStringLiteral("&System default"), QStringLiteral("Deutsch"),
                               QStringLiteral("English"), french}))
            << f.what;
        EXPECT_EQ(list.GetLangCode(0), QString()) << f.what;
        EXPECT_EQ(list.GetLangCode(1), QStringLiteral("de")) << f.what;
        EXPECT_EQ(list.GetLangCode(3), QStringLiteral("fr")) << f.what;
    }
}

TEST_F(LangUtilsTest, MenuSelectionAndClicks)
{
    WriteFile(PrgPath + QStringLiteral("Language.cfg"), ListFile);
    TLanguageList list(PrgPath.chopped(1), QStringLiteral("Language.cfg"));
    QMenu menu;
    menu.addAction(QStringLiteral("Own 1"));
    menu.addAction(QStringLiteral("Own 2"));
    list.SetMenu(&menu);
    EXPECT_EQ(MenuTexts(menu),
              QStringList({"Own 1", "Own 2", "-", "&System default*", "Deutsch", "English",
                           S(u"Français")}));

    list.SetSelectedLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(MenuTexts(menu).mid(3),
              QStringList({"&System default", "Deutsch*", "English", S(u"Français")}));
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));
    // A code the list does not have changes nothing.
    list.SetSelectedLanguageCode(QStringLiteral("it"));
    EXPECT_EQ(list.SelectedLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(MenuTexts(menu)[4], QStringLiteral("Deutsch*"));

    // Without a handler a click does not move the check.
    menu.actions()[5]->trigger();
    EXPECT_EQ(MenuTexts(menu)[4], QStringLiteral("Deutsch*"));

    QObject* sender = nullptr;
    QString picked = QStringLiteral("none");
    list.OnLanguageItemClick = [&](QObject* s, const TLangCodeString& code) {
        sender = s;
        picked = code;
    };
    menu.actions()[5]->trigger();
    EXPECT_EQ(sender, &menu);
    EXPECT_EQ(picked, QStringLiteral("en"));
    EXPECT_EQ(MenuTexts(menu)[5], QStringLiteral("English*"));
    menu.actions()[3]->trigger();
    EXPECT_EQ(picked, QString());

    // Moving to another menu takes our items away from the first.
    QMenu other;
    list.SetMenu(&other);
    EXPECT_EQ(MenuTexts(menu), QStringList({"Own 1", "Own 2"}));
    EXPECT_EQ(other.actions().size(), 4);
}

TEST_F(LangUtilsTest, TranslatedLanguageNames)
{
    WriteFile(PrgPath + QStringLiteral("Language.cfg"), ListFile);
    WriteFile(PrgPath + QStringLiteral("locale/de/LC_MESSAGES/Language.cfg"),
              "en=Englisch\nfr=Franz\xc3\xb6sisch # French\n=&Systemstandard\nes=Spanisch\n");
    TLanguageList list(PrgPath, QStringLiteral("Language.cfg"));
    QMenu menu;
    list.SetMenu(&menu);
    EXPECT_FALSE(list.LoadLanguageNames(QString()));
    EXPECT_EQ(list.Count(), 4);

    EXPECT_TRUE(list.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(Names(list),
              QStringList({"&Systemstandard", "Deutsch", "Englisch", S(u"Französisch")}));
    EXPECT_EQ(MenuTexts(menu),
              QStringList({"&Systemstandard", "Deutsch*", "Englisch", S(u"Französisch")}));
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));

    // No file of names for French: the names of the list, French selected.
    EXPECT_FALSE(list.LoadLanguageNames(QStringLiteral("fr")));
    EXPECT_EQ(MenuTexts(menu),
              QStringList({"&System default", "Deutsch", "English", S(u"Français*")}));
}

// The list the programs carry: every line a language, named in English and shown in the
// language in use through the domain "languages".
TEST_F(LangUtilsTest, TheSuitesOwnListIsTranslatedThroughTheLanguagesDomain)
{
    TLanguageList list(PrgPath, QString());
    ASSERT_GT(list.Count(), 2);
    QStringList codes;
    for (int i = 0; i < list.Count(); ++i) {
        const QString code = list.GetLangCode(i);
        EXPECT_FALSE(list.Name(i).isEmpty());
        EXPECT_TRUE(code.isEmpty() || LocaleLangCode(code) == code) << Str(code);
        codes << code;
    }
    EXPECT_EQ(codes.count(QString()), 1) << "one system-default entry";
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size()) << "codes repeat";
    const auto nameOf = [&list](const char* code) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetLangCode(i) == QLatin1StringView(code))
                return list.Name(i);
        return QString();
    };
    EXPECT_EQ(nameOf("de"), QStringLiteral("German"));
    EXPECT_EQ(nameOf("en"), QStringLiteral("English"));
    const QString untranslated = nameOf("fr");
    EXPECT_EQ(untranslated, QStringLiteral("French"));

    Catalogue(QStringLiteral("languages"), QStringLiteral("de"),
              {{"German", "Deutsch"}, {"English", "Englisch"}});
    Start({QStringLiteral("/lang:de")});
    QMenu menu;
    list.SetMenu(&menu);
    EXPECT_TRUE(list.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(nameOf("de"), QStringLiteral("Deutsch"));
    EXPECT_EQ(nameOf("en"), QStringLiteral("Englisch"));
    EXPECT_EQ(nameOf("fr"), untranslated);
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(MenuTexts(menu).contains(QStringLiteral("Deutsch*")));
}

TEST_F(LangUtilsTest, MissingListLeavesListAndMenu)
{
    TLanguageList list(PrgPath, QStringLiteral("Language.cfg"));
    EXPECT_EQ(list.Count(), 0);
    WriteFile(PrgPath + QStringLiteral("Language.cfg"), ListFile);
    TLanguageList loaded(PrgPath, QStringLiteral("Language.cfg"));
    QMenu menu;
    loaded.SetMenu(&menu);
    QFile::remove(PrgPath + QStringLiteral("Language.cfg"));
    EXPECT_FALSE(loaded.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(loaded.Count(), 4);
    EXPECT_EQ(menu.actions().size(), 4);
}

} // namespace
