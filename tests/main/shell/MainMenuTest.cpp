// The main menu's commands: a stand-in restore program in a temporary program folder writes the
// arguments it was started with, one a line, so that the tests read them element by element as
// the system passed them; the desktop, the prompts, the window and the later services are
// recording doubles.

#include "shell/MainMenu.h"

#include "DesktopOpenerDouble.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "shell/MainProgram.h"
#include "shell/SettingsFile.h"
#include "shell/ToolEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

class MainMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedPrgPath = PrgPath;
        // A blank in the folder: the program's path is one argument too.
        PrgPath = FDir.filePath(u"program folder"_s) + u'/';
        QDir().mkpath(PrgPath);
        SetDesktopOpener(&Opener);
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        PrgPath = FSavedPrgPath;
    }

    // A stand-in program File: it writes its arguments to "argv.txt" beside itself.
    static void WriteStub(const QString& file)
    {
        test::WriteFile(file,
                        "#!/bin/sh\nout=\"$(dirname \"$0\")/argv.txt\"\n"
                        ": > \"$out.part\"\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                        "mv \"$out.part\" \"$out\"\n",
                        mode_t(0755));
    }
    // The arguments the stand-in in Folder (the program folder) was started with, once it
    // wrote them.
    static QStringList StartedWith(const QString& folder = PrgPath)
    {
        const QString file = folder + u"argv.txt"_s;
        if (!test::RunEventsUntil([&file] { return QFileInfo::exists(file); }))
            return {u"<not started>"_s};
        QStringList args = QString::fromUtf8(test::ReadAll(file)).split(u'\n');
        args.removeLast();
        QFile::remove(file);
        return args;
    }
    QString TaskFile(const QByteArray& global)
    {
        const QString name = FDir.filePath(u"task.buj"_s);
        test::WriteFile(name, "[Global]\n" + global);
        return name;
    }

    QTemporaryDir FDir;
    QString FSavedPrgPath;
    test::TRecordingOpener Opener;
    test::TScriptedPromptService Prompts;
};

// "/path:" with the destination cut before its placeholder, each option one argument however
// many blanks it holds, and no option at all for an FTP task.
TEST_F(MainMenu, RestoreFilesPassesTheFolderBeforeThePlaceholder)
{
    WriteStub(PrgPath + u"QvRecover"_s);
    struct TCase
    {
        bool ftp;
        QString destination;
        QStringList args;
    };
    const TCase cases[] = {
        {false, u"/backups/%date%/"_s, {u"/path:/backups/"_s}},
        {false, u"/media/anna/My Disk/Backups/"_s, {u"/path:/media/anna/My Disk/Backups/"_s}},
        {false, u"/media/anna/My Disk/%user% \"x\"/Daily.zip"_s, {u"/path:/media/anna/My Disk/"_s}},
        {true, u"/backups/"_s, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.destination));
        EXPECT_TRUE(
            StartProgram(CompanionFile(cpRecover), RestoreFilesOptions(c.ftp, c.destination)));
        EXPECT_EQ(StartedWith(), c.args);
    }
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_TRUE(Opener.Urls.isEmpty());
}

// "/zip", the archive only for the archive modes and only when it names a file, then the folder.
TEST_F(MainMenu, RestoreFromZipArchivePassesNameAndFolder)
{
    WriteStub(PrgPath + u"QvRecover"_s);
    struct TCase
    {
        const char* global;
        QStringList args;
    };
    const TCase cases[] = {
        {"DestMode=4\nZipName=Daily %date%\nDestination=/backups/%date%/\n",
         {u"/zip"_s, u"/path:/backups/"_s}},
        {"DestMode=5\nZipName=My archive\nDestination=/media/usb stick/Backups/\n",
         {u"/zip"_s, u"My archive"_s, u"/path:/media/usb stick/Backups/"_s}},
        {"DestMode=2\nZipName=Ignored\nDestination=/backups/\n", {u"/zip"_s, u"/path:/backups/"_s}},
        {"Destination=/backups/\n", {u"/zip"_s, u"/path:/backups/"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.global);
        const QString task = TaskFile(c.global);
        EXPECT_EQ(RestoreZipOptions(task), c.args);
        EXPECT_TRUE(StartProgram(CompanionFile(cpRecover), RestoreZipOptions(task)));
        EXPECT_EQ(StartedWith(), c.args);
    }
}

// A program given by its full path is started from there; a missing one is reported with the
// name as given, for a companion and for a full path alike, and nothing is started or opened.
TEST_F(MainMenu, FullPathsAndMissingPrograms)
{
    const QString elsewhere = FDir.filePath(u"tools/"_s);
    QDir().mkpath(elsewhere);
    WriteStub(elsewhere + u"my tool"_s);
    EXPECT_TRUE(StartProgram(elsewhere + u"my tool"_s, {u"a b"_s, u""_s, u"'c' \"d\""_s}));
    EXPECT_EQ(StartedWith(elsewhere), (QStringList {u"a b"_s, u""_s, u"'c' \"d\""_s}));

    EXPECT_FALSE(StartProgram(CompanionFile(cpSentinel), {}));
    EXPECT_FALSE(StartProgram(u"/no/such/program"_s, {}));
    EXPECT_EQ(Prompts.Asked,
              (QStringList {u"Program \"QvSentinel\" not found!"_s,
                            u"Program \"/no/such/program\" not found!"_s}));
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
    EXPECT_TRUE(Opener.Urls.isEmpty());
}

// What is no program goes to the desktop: a document, a folder, and a desktop entry even when
// it is marked executable (run directly it would be taken for a shell script).
TEST_F(MainMenu, FilesThatAreNoProgramsOpenOnTheDesktop)
{
    const QString marker = PrgPath + u"ran"_s;
    test::WriteFile(PrgPath + u"notes.txt"_s, "notes\n");
    test::WriteFile(PrgPath + u"editor.desktop"_s,
                    "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n", mode_t(0755));
    QDir().mkpath(PrgPath + u"folder"_s);
    EXPECT_TRUE(StartProgram(u"notes.txt"_s, {u"/path:/x"_s}));
    EXPECT_TRUE(StartProgram(PrgPath + u"editor.desktop"_s, {}));
    EXPECT_TRUE(StartProgram(u"folder"_s, {}));
    ASSERT_EQ(Opener.Urls.size(), 3);
    EXPECT_EQ(Opener.Urls[0], QUrl::fromLocalFile(PrgPath + u"notes.txt"_s));
    EXPECT_EQ(Opener.Urls[1], QUrl::fromLocalFile(PrgPath + u"editor.desktop"_s));
    EXPECT_EQ(Opener.Urls[2], QUrl::fromLocalFile(PrgPath + u"folder"_s));
    // A program started afterwards has ended before this looks: the entry never ran.
    WriteStub(PrgPath + u"QvRecover"_s);
    EXPECT_TRUE(StartProgram(CompanionFile(cpRecover), {}));
    EXPECT_EQ(StartedWith(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(Prompts.Asked.isEmpty());
}

// The help pages the menu opens are shipped, with the sections they name.
TEST_F(MainMenu, HelpTopicsAreShipped)
{
    const QString help = QStringLiteral(QV_HELP_DIR);
    QStringList topics {LicenseTopic, u"index.html"_s};
    for (int nr = -1; nr <= 6; ++nr)
        topics << HelpTopicFile(nr);
    EXPECT_EQ(HelpTopicFile(1), u"qv-auto.html"_s);
    EXPECT_EQ(HelpTopicFile(4), u"qv-panel.html#verify"_s);
    EXPECT_EQ(HelpTopicFile(0), u"qv-panel.html"_s);
    for (const QString& topic : topics) {
        SCOPED_TRACE(Str(topic));
        const QString page = help + topic.section(u'#', 0, 0);
        ASSERT_TRUE(QFileInfo(page).isFile());
        const QString anchor = topic.section(u'#', 1);
        if (!anchor.isEmpty()) {
            EXPECT_TRUE(
                QString::fromUtf8(test::ReadAll(page)).contains(u"id=\""_s + anchor + u'"'));
        }
    }
    EXPECT_TRUE(QFileInfo(QStringLiteral(QV_CHANGELOG)).isFile());
}

TEST_F(MainMenu, ChangeLogIsFoundInTheProgramFolder)
{
    QString name;
    EXPECT_FALSE(FindChangeLog(name));
    EXPECT_EQ(name, PrgPath + u"changelog-e.txt"_s);
    EXPECT_EQ(Prompts.Asked, QStringList {u"File\r\n\""_s + name + u"\"\r\nnot found!"_s});
    test::WriteFile(PrgPath + u"changelog-e.txt"_s, "Version 6\n");
    EXPECT_TRUE(FindChangeLog(name));
    EXPECT_EQ(Prompts.Asked.size(), 1);
}

// The addresses are settings ("Homepage" and "Download" of [Config]): only web addresses are
// offered, and the donation page never.
TEST_F(MainMenu, WebPagesComeFromTheSettings)
{
    const TQvOtherSettings saved = ProgramSettings.OtherSettings;
    ProgramSettings.OtherSettings.Homepage = u" https://qarvon.example/ "_s;
    ProgramSettings.OtherSettings.DownloadPage = u"file:///etc/passwd"_s;
    EXPECT_EQ(WebPageUrl(wpHomepage), QUrl(u"https://qarvon.example/"_s));
    EXPECT_TRUE(WebPageUrl(wpDownload).isEmpty());
    EXPECT_TRUE(WebPageUrl(wpDonate).isEmpty());
    OpenWebPage(wpDownload);
    OpenWebPage(wpDonate);
    EXPECT_TRUE(Opener.Urls.isEmpty());
    ProgramSettings.OtherSettings.DownloadPage = u"http://qarvon.example/get"_s;
    Opener.Answer = false;
    OpenWebPage(wpDownload);
    EXPECT_EQ(Opener.Urls, QList<QUrl> {QUrl(u"http://qarvon.example/get"_s)});
    // A page the desktop cannot open is not reported.
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    ProgramSettings.OtherSettings = saved;

    const QStringList globals {PrgPath,       CfgName,       IniName,
                               ActiveTaskDir, ActiveTempDir, ProgramLogName};
    CfgName = FDir.filePath(u"Qarvon.cfg"_s);
    const QString ini = FDir.filePath(u"Qarvon.ini"_s);
    TMainConfig main;
    main.DefTaskDir = FDir.filePath(u"tasks/"_s);
    TQvSettings settings;
    SetDefaultSettings(settings);
    EXPECT_TRUE(settings.OtherSettings.DownloadPage.isEmpty());
    test::WriteFile(ini, "[Config]\nDownload=https://qarvon.example/download\n");
    ASSERT_TRUE(LoadSettingsFile(ini, settings, main));
    EXPECT_EQ(settings.OtherSettings.DownloadPage, u"https://qarvon.example/download"_s);
    settings.OtherSettings.DownloadPage = u"https://qarvon.example/new"_s;
    SaveSettingsFile(settings, main);
    EXPECT_EQ(ReadIniString(ini, u"Config"_s, u"Download"_s, u"<missing>"_s),
              u"https://qarvon.example/new"_s);
    PrgPath = globals[0];
    CfgName = globals[1];
    IniName = globals[2];
    ActiveTaskDir = globals[3];
    ActiveTempDir = globals[4];
    ProgramLogName = globals[5];
}

// "Continue" imports, with the preferences while the box is ticked; closing the box does nothing.
TEST_F(MainMenu, ImportAsksFirst)
{
    test::TRecordingServices services;
    Prompts.ChoiceAnswers = {256, 0, -1};
    AskImportSettings(services);
    AskImportSettings(services);
    AskImportSettings(services);
    EXPECT_EQ(services.Calls, (QStringList {u"import 1"_s, u"import 0"_s}));
    ASSERT_EQ(Prompts.Choices.size(), 3u);
    EXPECT_EQ(Prompts.Choices[0].Buttons, QStringList {u"Continue"_s});
    EXPECT_EQ(Prompts.Choices[0].Option, u"Import program preferences"_s);
    EXPECT_EQ(Prompts.Choices[0].Title, u"Import program preferences and task files"_s);
}

// --- the handlers of program control

class TMenuView : public test::TRecordingView
{
public:
    void ResetMainWindowPlacement(int flags) override
    {
        Calls << QStringLiteral("placement %1").arg(flags);
    }
    void LanguageChanged() override { Calls << QStringLiteral("language ") + CurrentLangCode; }
};

class TMenuServices : public test::TRecordingServices
{
public:
    void ResetEditorPlacement(int flags) override
    {
        Calls << QStringLiteral("editor placement %1").arg(flags);
    }
    void UpdateEditorLanguage() override { Calls << QStringLiteral("editor language"); }
};

class TRecordingTools : public TToolEntries
{
public:
    void ResetPositions() override { ++Resets; }
    int Resets = 0;
};

class MainMenuProgram : public ::testing::Test
{
protected:
    MainMenuProgram()
    {
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = &Jobs;
        Program = std::make_unique<TMainProgram>(env);
        Program->SetToolEntries(&Tools);
    }
    ~MainMenuProgram() override { Program->SetToolEntries(nullptr); }

    TMenuView View;
    TMenuServices Services;
    test::TScriptedJobRunner Jobs;
    TRecordingTools Tools;
    std::unique_ptr<TMainProgram> Program;
};

// The positions reach the main window, the task window and the tool dialogs; the sizes only the
// two windows.
TEST_F(MainMenuProgram, ResetWindowPlacementReachesEveryWindow)
{
    struct TCase
    {
        int flags;
        int toolResets;
    };
    for (const TCase c : {TCase {1, 1}, TCase {2, 0}, TCase {3, 1}}) {
        SCOPED_TRACE(c.flags);
        View.Calls.clear();
        Services.Calls.clear();
        Tools.Resets = 0;
        Program->ResetWindowPlacement(c.flags);
        EXPECT_EQ(View.Calls, QStringList {QStringLiteral("placement %1").arg(c.flags)});
        EXPECT_EQ(Services.Calls, QStringList {QStringLiteral("editor placement %1").arg(c.flags)});
        EXPECT_EQ(Tools.Resets, c.toolResets);
    }
}

// The language in use again does nothing: nothing stored, no window told. Another one is stored
// and every window learns of it, the main window last.
TEST_F(MainMenuProgram, TheCurrentLanguageAgainDoesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString savedCfg = CfgName;
    const TLangCodeString savedLang = CurrentLangCode;
    const bool savedFromCmd = LangFromCommandLine;
    CfgName = dir.filePath(u"Qarvon.cfg"_s);
    LangFromCommandLine = false;
    CurrentLangCode = u"en"_s;

    Program->SetLanguageClick(u"en"_s);
    EXPECT_TRUE(View.Calls.isEmpty());
    EXPECT_TRUE(Services.Calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(CfgName));

    Program->SetLanguageClick(u"de"_s);
    EXPECT_EQ(ReadIniString(CfgName, u"Language"_s, u"LangID"_s, QString()), u"de"_s);
    EXPECT_EQ(Services.Calls, QStringList {u"editor language"_s});
    EXPECT_EQ(View.Calls, QStringList {u"language de"_s});
    // Now that one is the language in use.
    Program->SetLanguageClick(u"de"_s);
    EXPECT_EQ(View.Calls.size(), 1);

    ChangeLanguage(savedLang);
    CfgName = savedCfg;
    LangFromCommandLine = savedFromCmd;
}

} // namespace
} // namespace qv
