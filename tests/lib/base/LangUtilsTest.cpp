/*
 * Covers how the program picks its configuration file and its language at start, and how a later
 * language change is saved. The first two tests check plain text functions with tables of cases.
 * The others use the fixture: Start runs with a given argument list, after which CfgName,
 * CurrentLangCode and LangFromCommandLine hold the outcome. Those are globals, so each case has to
 * call Start again before it checks them.
 */
#include "base/LangUtils.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"

#include "LangTestFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

namespace {

// An unset variable is replaced by nothing while the text around it stays, which is why
// "/srv/%qvt_a%/x" ends up with a double slash.
TEST(LangUtils, ReplaceEnvVars)
{
    qputenv("QVT_A", "/home/u");
    // Removes a value the environment might already hold, as the case below expects an empty
    // replacement.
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

// The language part ends at "_", ".", "@" or ":", so "de:fr" gives the first of the two. Both
// Norwegian forms, nb and nn, become "no", and names without a code of their own, such as "C" or
// "he", fall back to "en".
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

// Without "/portable", "/ini:" moves only the folder and the file stays Qarvon.cfg; with it, the
// ini file's base name is used as well, so my.ini gives my.cfg. A relative path starts at the
// program folder when portable and at the current folder otherwise, but a bare file name without
// "/portable" leaves the settings folder in place. The order of the two switches does not matter,
// and the last of several "/ini:" wins.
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
    // Clears the arguments so that no switch moves the file. With an empty file name, the
    // program's own name is used.
    SetProgramArguments({});
    InitTranslation(QStringLiteral("Qarvon6/"), QString(), {});
    EXPECT_EQ(CfgName,
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Qarvon6/") + PrgName
                  + QStringLiteral(".cfg"));
}

// The switch comes first, then LangID in the configuration file, then the user's language.
TEST_F(LangUtilsTest, LanguageFromSwitchConfigurationOrUser)
{
    Start({QStringLiteral("/lang:deutsch")});
    EXPECT_EQ(CurrentLangCode, QStringLiteral("de"));
    EXPECT_TRUE(LangFromCommandLine);

    // Has to run before Qarvon.cfg is written below, or its LangID would decide instead of the
    // user's language.
    Start({});
    EXPECT_EQ(CurrentLangCode, GetUserLangCode());
    EXPECT_FALSE(LangFromCommandLine);

    WriteFile(Settings + QStringLiteral("/Qarvon.cfg"), "[Language]\r\nLangID=fr\r\n");
    // A switch without a value counts as not given: the file's "fr" is used and the flag stays
    // false.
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
    // The closing slash marks "other" as the folder itself rather than a file name inside its
    // parent.
    Start({QStringLiteral("-ini:") + other + u'/'});
    EXPECT_EQ(CurrentLangCode, QStringLiteral("sv"));
}

// Saving has to come before switching: when the write throws, both the current code and the loaded
// texts must still be the old ones.
TEST_F(LangUtilsTest, ChangeThatCannotBeSavedChangesNothing)
{
    // With a German text for "Hello" at hand, a switch that went through despite the error would
    // show up as "Hallo". This needs a start language other than German.
    Catalogue(QStringLiteral("qvlangsave"), QStringLiteral("de"), "Hallo");
    // A file where the settings folder must be.
    WriteFile(Settings + QStringLiteral("/blocker"), "x");
    // "blocker" is a file, so the folder "sub" cannot be created below it and the write has to
    // fail.
    Settings += QStringLiteral("/blocker/sub");
    Start({QStringLiteral("/lang:")}, {QStringLiteral("qvlangsave")});
    const QString before = CurrentLangCode;
    EXPECT_THROW(ChangeLanguage(QStringLiteral("de")), EWriteError);
    EXPECT_EQ(CurrentLangCode, before);
    EXPECT_EQ(TranslateIn("qvlangsave", "Hello"), QStringLiteral("Hello"));
}

} // namespace
