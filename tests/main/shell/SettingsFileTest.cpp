/*
 * Exercises the settings file against real files in a temporary folder: choosing its place,
 * reading and saving it, and the task lists kept in it. The fixture points the program-wide names
 * there and puts them back, so one test cannot steer the next. Loading fills the settings and the
 * main window data and also sets globals such as IniName, ActiveTaskDir and ProgramLogName.
 * SaveSettingsFile takes no path but writes to IniName, so a test that calls it loads first or
 * sets IniName itself. Results are checked through fields and globals, by reading single keys
 * back, as raw bytes and with Python's configparser.
 */
#include "shell/SettingsFile.h"

#include "PrivateHome.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/Registry.h"
#include "task/Crypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// A private home and program folder, the program-wide names pointed into them and put back.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.IsValid());
        ASSERT_TRUE(FDir.isValid());
        // TearDown puts these back by position, so a name added here needs the same index there.
        // The list must be filled before the assignments below overwrite the names.
        FSaved = {PrgPath, PrgName, CfgName, IniName, ActiveTaskDir, ActiveTempDir, ProgramLogName};
        FSavedCwd = QDir::currentPath();
        // The trailing slash matters: tests append a file name directly, as in PrgPath +
        // "Qarvon.ini".
        PrgPath = Path(u"prog/"_s);
        PrgName = u"Qarvon"_s;
        QDir().mkpath(PrgPath);
        CfgName = Path(u"cfg/Qarvon.cfg"_s);
        QDir().mkpath(Path(u"cfg"_s));
        QDir().mkpath(Path(u"conf"_s));
        // This folder is deliberately not made here, because the test of the defaults expects
        // loading to create it.
        FMain.DefTaskDir = Path(u"docs/Qarvon/"_s);
        // Default size, minimum size and position all differ, so a check can tell which one a
        // window value came from: 800 is the default width, 720 the least allowed, 11 the left
        // edge.
        FMain.DefWidth = 800;
        FMain.DefHeight = 600;
        FMain.MinWidth = 720;
        FMain.MinHeight = 540;
        FMain.Left = 11;
        FMain.Top = 22;
        FMain.PixelsPerInch = 96;
        SetDefaultSettings(FSettings);
    }
    void TearDown() override
    {
        PrgPath = FSaved[0];
        PrgName = FSaved[1];
        CfgName = FSaved[2];
        IniName = FSaved[3];
        ActiveTaskDir = FSaved[4];
        ActiveTempDir = FSaved[5];
        ProgramLogName = FSaved[6];
        // The working folder belongs to the whole process, and the test of the command line names
        // moves it into the temporary folder.
        QDir::setCurrent(FSavedCwd);
    }

    // QTemporaryDir only joins the name on and keeps a trailing slash. Nothing is created, so
    // callers make the folders they need.
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString Ini() const { return Path(u"conf/Qarvon.ini"_s); }
    // Writes the bytes as given, without going through the code under test. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE, since a fatal failure inside a helper ends only the helper and not
    // the test.
    void WriteIni(const QByteArray& text) { test::WriteFile(Ini(), text); }
    bool Load() { return LoadSettingsFile(Ini(), FSettings, FMain); }
    // Reads from the file itself and not from FSettings. The fallback text separates a key that is
    // absent from one stored with an empty value, which would otherwise look the same.
    QString Stored(const QString& key) const
    {
        return ReadIniString(Ini(), ConfigSection.toString(), key, u"<missing>"_s);
    }

    test::TPrivateHome FHome;
    QTemporaryDir FDir;
    QStringList FSaved;
    QString FSavedCwd;
    TQvSettings FSettings;
    TMainConfig FMain;
};

// --- where the file lies

TEST_F(SettingsFileTest, TheStandardFoldersAreTheUsersConfigurationFolder)
{
    // The variable holds the folder without a closing slash, while the folders compared below
    // carry one.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + u'/';
    TSettingsFolders folders = StandardSettingsFolders();
    EXPECT_EQ(folders.AppDataDir, config);
    EXPECT_EQ(folders.PerUserDir, config + u"Qarvon6/"_s);
    EXPECT_EQ(folders.ProgramDir, PrgPath);
    EXPECT_TRUE(folders.IniPathValue.isEmpty());
    // Starts with a value that is not expected, so the ilNormal below can only have been set by
    // the call.
    TIniLoc loc = ilCommand;
    EXPECT_EQ(ChooseSettingsDir(folders, loc), config + u"Qarvon6/"_s);
    EXPECT_EQ(loc, ilNormal);

    // The folder chosen in the preferences, kept where the companion programs find it too.
    WriteRegistryString(rrCurrentUser, u"Software\\Quillon6"_s, u"IniPath"_s, Path(u"chosen"_s));
    // The folders are collected again because the registry value travels in IniPathValue of this
    // structure; the copy from before the write still has it empty. The path was written without a
    // closing slash and comes back with one.
    folders = StandardSettingsFolders();
    EXPECT_EQ(ChooseSettingsDir(folders, loc), Path(u"chosen/"_s));
    EXPECT_EQ(loc, ilRegistry);
}

TEST_F(SettingsFileTest, ProgramFolderWithoutPerUserFolderOrOnAUsbDrive)
{
    // PerUserDir stays empty, which by itself selects the program folder. IniPathValue is set as
    // well, to show that the folder from the registry does not win in this case.
    TSettingsFolders folders;
    folders.ProgramDir = u"/media/stick/qv/"_s;
    folders.IniPathValue = u"/elsewhere"_s;
    TIniLoc loc = ilCommand;
    EXPECT_EQ(ChooseSettingsDir(folders, loc), folders.ProgramDir);
    EXPECT_EQ(loc, ilNormal);
    // Now a per-user folder and a registry folder are both present, yet the USB flag outweighs
    // them and the settings stay beside the program.
    folders.PerUserDir = u"/home/u/.config/Qarvon6/"_s;
    folders.ProgramOnUsbDrive = true;
    EXPECT_EQ(ChooseSettingsDir(folders, loc), folders.ProgramDir);
    EXPECT_EQ(loc, ilNormal);
}

TEST_F(SettingsFileTest, TheFileNameOfTheCommandLineIsResolved)
{
    const QString settingsDir = Path(u"set/"_s);
    TSettingsFolders folders;
    folders.PerUserDir = Path(u"peruser/"_s);
    folders.ProgramDir = PrgPath;
    // The folder has to exist before setCurrent, which fails on a missing one and would leave the
    // relative rows resolving against another place.
    QDir().mkpath(Path(u"cwd"_s));
    QDir::setCurrent(Path(u"cwd"_s));
    struct TRow
    {
        QString Given, Expected;
        TIniLoc Loc;
    };
    // A bare name goes to the settings folder, a name with a folder part is resolved against the
    // working folder. The ending is treated differently: bare "other.conf" keeps its own, but
    // "abs/y.conf" becomes "abs/y.conf.ini". The ending .ini is recognised in either case, so
    // "x.INI" stays as it is. A path closing with a slash gets the program's file name.
    const TRow rows[] = {
        {QString(), settingsDir + u"Qarvon.ini"_s, ilNormal},
        {u"Other"_s, settingsDir + u"Other.ini"_s, ilCommand},
        {u"other.conf"_s, settingsDir + u"other.conf"_s, ilCommand},
        {u"sub/x"_s, Path(u"cwd/sub/x.ini"_s), ilCommand},
        {u"sub/x.INI"_s, Path(u"cwd/sub/x.INI"_s), ilCommand},
        {Path(u"abs/"_s), Path(u"abs/Qarvon.ini"_s), ilCommand},
        {Path(u"abs/y.conf"_s), Path(u"abs/y.conf.ini"_s), ilCommand},
        {Path(u"abs/y.ini"_s), Path(u"abs/y.ini"_s), ilCommand},
        {u"%progpath%/p.ini"_s, Path(u"prog/p.ini"_s), ilCommand},
        // A folder that cannot be made: the program's file in the settings folder.
        {u"/proc/no/such/x.ini"_s, settingsDir + u"Qarvon.ini"_s, ilCommand},
    };
    for (const TRow& row : rows) {
        // Reset for each row, so that a row expecting ilCommand cannot pass on the value left by
        // the row before.
        TIniLoc loc = ilNormal;
        EXPECT_EQ(ChooseSettingsFile(row.Given, settingsDir, folders, u"Qarvon"_s, loc),
                  row.Expected)
            << Str(row.Given);
        EXPECT_EQ(loc, row.Loc) << Str(row.Given);
    }
    // A settings folder that cannot be made: the per-user folder.
    TIniLoc loc = ilNormal;
    // /proc refuses new folders even to root, so this fails the same way whoever runs the tests.
    EXPECT_EQ(ChooseSettingsFile(QString(), u"/proc/no/"_s, folders, u"Qarvon"_s, loc),
              Path(u"peruser/Qarvon.ini"_s));
}

TEST_F(SettingsFileTest, TheFileOfThePreviousVersionIsTakenOverOnce)
{
    // The older file is looked for in Qarvon5 below AppDataDir, next to the Qarvon6 folder.
    // PerUserDir is not created here; the call has to make it before the file can be put there.
    TSettingsFolders folders;
    folders.AppDataDir = Path(u"appdata/"_s);
    folders.PerUserDir = Path(u"appdata/Qarvon6/"_s);
    ASSERT_NO_FATAL_FAILURE(
        test::WriteFile(Path(u"appdata/Qarvon5/Qarvon.ini"_s), "[Config]\nWaitTime=9\n"));
    TIniLoc loc = ilNormal;
    const QString name
        = ChooseSettingsFile(QString(), folders.PerUserDir, folders, u"Qarvon"_s, loc);
    EXPECT_EQ(name, Path(u"appdata/Qarvon6/Qarvon.ini"_s));
    EXPECT_EQ(ReadIniInteger(name, u"Config"_s, u"WaitTime"_s, 0), 9);
    // An existing file is never replaced by the old one.
    WriteIniInteger(name, u"Config"_s, u"WaitTime"_s, 3);
    // The old file still says 9. Reading 3 afterwards shows that the second call left the present
    // file alone.
    ChooseSettingsFile(QString(), folders.PerUserDir, folders, u"Qarvon"_s, loc);
    EXPECT_EQ(ReadIniInteger(name, u"Config"_s, u"WaitTime"_s, 0), 3);
}

// --- defaults

TEST_F(SettingsFileTest, WithoutAFileEveryKeyHasItsDefault)
{
    // The result only tells whether a file was read. The settings and the globals are filled
    // either way, as the checks below show.
    EXPECT_FALSE(Load());
    // The name is set although no such file exists yet, because it is where the next save goes.
    EXPECT_EQ(IniName, Ini());
    const TQvSettings& s = FSettings;
    EXPECT_EQ(s.CopySettings.NoCompress, DefaultNoCompress.toString());
    EXPECT_EQ(s.CopySettings.BufferSize, 4194304);
    EXPECT_EQ(s.CopySettings.FTPBufferSize, 262144);
    EXPECT_EQ(s.CopySettings.CompMode, 0);
    EXPECT_EQ(s.SecCopySettings.BakPrefix, u"~"_s);
    EXPECT_EQ(s.SecCopySettings.SyncPrefix, u"_"_s);
    EXPECT_EQ(s.SecCopySettings.BakSuffix, u"bak"_s);
    EXPECT_EQ(s.SecCopySettings.SyncSuffix, u"sync"_s);
    EXPECT_TRUE(s.ViewSettings.PlaySound);
    EXPECT_TRUE(s.ViewSettings.ShowToolTips);
    EXPECT_TRUE(s.ViewSettings.ShowNotifications);
    EXPECT_TRUE(s.ViewSettings.DarkMode);
    EXPECT_FALSE(s.ViewSettings.SizeProgress);
    EXPECT_EQ(s.ViewSettings.AutoWaitTime, 5);
    EXPECT_EQ(s.ViewSettings.ComBgCol, 0xA0FFFF);
    EXPECT_EQ(s.ViewSettings.ComFgCol, 255);
    EXPECT_TRUE(s.StartSettings.FailNotification);
    EXPECT_TRUE(s.StartSettings.ScanOnStart);
    EXPECT_TRUE(s.StartSettings.CheckUpdates);
    EXPECT_EQ(s.StartSettings.ProxySettings.Port, 80);
    EXPECT_EQ(s.StartSettings.StartupDelay, 10);
    EXPECT_EQ(s.ShutdownSettings.DownMode, dmShutdown);
    EXPECT_EQ(s.LogSettings.LogMode, 0x39);
    EXPECT_EQ(s.LogSettings.LogSize, 1000);
    EXPECT_EQ(s.LogSettings.MailLogPrefix, u"QV"_s);
    EXPECT_EQ(s.LogSettings.LogDelSettings.Mode, 3);
    EXPECT_EQ(s.LogSettings.LogDelSettings.Count, 6);
    EXPECT_EQ(s.LogSettings.LogDelSettings.Auto, 1);
    // The fraction is cut off on both sides, so the two values agree although Now() is called at
    // different moments.
    EXPECT_EQ(s.LogSettings.LogDelSettings.Date, std::floor(Now()));
    EXPECT_EQ(s.OtherSettings.DefDriveId, u"Drv?"_s);
    EXPECT_EQ(s.OtherSettings.MinPwdLength, 6);
    EXPECT_EQ(s.OtherSettings.MaxWaitTime, 2);
    EXPECT_TRUE(s.OtherSettings.UseWizard);
    // An empty folder means the default one. The folder really in use is in ActiveTaskDir, checked
    // further down, so the two must not be confused when saving.
    EXPECT_TRUE(s.Directories.TaskDir.isEmpty());
    EXPECT_TRUE(s.Directories.UseTaskDir && s.Directories.UseLogDir && s.Directories.UseTempDir);
    // With no stored window the size comes from DefWidth and DefHeight. Left and Top serve as the
    // fallback position: 11 arrives in xprim and 22 in ymult.
    EXPECT_EQ(FMain.FormPos.w, 800);
    EXPECT_EQ(FMain.FormPos.h, 600);
    EXPECT_EQ(FMain.FormPos.xprim, 11);
    EXPECT_EQ(FMain.FormPos.ymult, 22);
    // The default task folder is made; the log lies beside the settings file.
    EXPECT_EQ(ActiveTaskDir, FMain.DefTaskDir);
    EXPECT_TRUE(QFileInfo(FMain.DefTaskDir).isDir());
    EXPECT_EQ(ProgramLogName, Path(u"conf/Qarvon.log"_s));
    // Reading changed nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(Ini()));
}

// Load is given the path in conf, where no file lies, and falls back to the one in PrgPath.
// IniName still names the conf path, so the save creates the file there with the value 17 taken
// from the program folder.
TEST_F(SettingsFileTest, AFileBesideTheProgramIsReadAndTheSaveGoesToTheSettingsFolder)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(PrgPath + u"Qarvon.ini"_s, "[Config]\nWaitTime=17\n"));
    EXPECT_TRUE(Load());
    EXPECT_EQ(FSettings.ViewSettings.AutoWaitTime, 17);
    SaveSettingsFile(FSettings, FMain);
    EXPECT_EQ(Stored(u"WaitTime"_s), u"17"_s);
}

// --- reading the keys

TEST_F(SettingsFileTest, KeysReadAsStoredWithTheirFallBacks)
{
    // Mixes older keys, values out of range and text where a number belongs. Each must end in a
    // usable value without making the load fail.
    ASSERT_NO_FATAL_FAILURE(WriteIni("[Config]\n"
                                     "ShowHints=0\n"
                                     "Width=100\n"
                                     "Height=700\n"
                                     "DualMonPos=1500\n"
                                     "NoCompress=iso,GZ\n"
                                     "ProtocolDelete=$14002\n"
                                     "Shutdown=1\n"
                                     "Protocol=$0203\n"
                                     "LogFiles=2\n"
                                     "OldIcon=7\n"
                                     "BufferSize=lots\n"
                                     "TaskCount=20\n"));
    EXPECT_TRUE(Load());
    const TQvSettings& s = FSettings;
    // The single key ShowHints=0 switches off both options, as neither has a key of its own in
    // this file.
    EXPECT_FALSE(s.ViewSettings.ShowToolTips);
    EXPECT_FALSE(s.ViewSettings.ShowNotifications);
    // Width=100 lies below MinWidth 720 and is replaced by the default 800, not raised to the
    // minimum. Height=700 is above MinHeight 540 and is kept.
    EXPECT_EQ(FMain.FormPos.w, 800);
    EXPECT_EQ(FMain.FormPos.h, 700);
    // DualMonPos is the older key for the value that is saved as MultLeft.
    EXPECT_EQ(FMain.FormPos.xmult, 1500);
    // Added to, never shortened; a type already in the list stays once.
    const QString expected = DefaultNoCompress.toString()
                                 .replace(u",gz,"_s, u",GZ,"_s)
                                 .replace(u"gze,"_s, u"gze,iso,"_s);
    // Of "iso,GZ" only iso is new and is inserted after gze. GZ matches the existing gz without
    // regard to case, and the entry takes over the spelling from the file.
    EXPECT_EQ(s.CopySettings.NoCompress, expected);
    // ProtocolDelete packs several fields into one hexadecimal number. In $14002 the last three
    // digits, 002, give Count 2 and the digit before them gives Mode 4. The round trip test shows
    // the same layout: $1100E holds Count 14 and Mode 1.
    EXPECT_EQ(s.LogSettings.LogDelSettings.Count, 2);
    EXPECT_EQ(s.LogSettings.LogDelSettings.Mode, 4);
    EXPECT_EQ(s.LogSettings.LogDelSettings.Auto, 2);
    EXPECT_EQ(s.ShutdownSettings.DownMode, dmShutdown);
    EXPECT_EQ(s.LogSettings.LogMode, 0x203);
    EXPECT_FALSE(s.OtherSettings.VssLog);
    EXPECT_TRUE(s.OtherSettings.SMTPLog);
    // 7 is outside the accepted values and falls to 0, whereas the 2 used in the round trip test
    // is kept.
    EXPECT_EQ(FMain.OldIcon, 0);
    // Text that is no number gives the default, not 0.
    EXPECT_EQ(s.CopySettings.BufferSize, 4194304);
    // The count is taken over as stored, even above sixteen. The limit is applied later, by
    // LoadAutoTasks.
    EXPECT_EQ(FMain.TaskCount, 20);

    // The next save writes the newer key only.
    FMain.TaskCount = 16;
    SaveSettingsFile(FSettings, FMain);
    EXPECT_EQ(Stored(u"MultLeft"_s), u"1500"_s);
    EXPECT_EQ(Stored(u"DualMonPos"_s), u"<missing>"_s);
    EXPECT_EQ(Stored(u"TaskCount"_s), u"16"_s);
    // Unpacking and packing again must give exactly the stored text, or each save would alter the
    // user's choice.
    EXPECT_EQ(Stored(u"ProtocolDelete"_s), u"$14002"_s);
}

// A stored path equal to the default is turned into the empty value on loading. If it were kept,
// the settings would stay tied to that path even after the default folder changed.
TEST_F(SettingsFileTest, TheDefaultTaskFolderIsNeverStored)
{
    ASSERT_NO_FATAL_FAILURE(WriteIni("[Config]\nJobDir=" + FMain.DefTaskDir.toUtf8() + "\n"));
    Load();
    EXPECT_TRUE(FSettings.Directories.TaskDir.isEmpty());
    EXPECT_EQ(ActiveTaskDir, FMain.DefTaskDir);
    SaveSettingsFile(FSettings, FMain);
    // The key is there but empty; a missing key would read as "<missing>" and fail here.
    EXPECT_EQ(Stored(u"JobDir"_s), QString());
}

// --- writing back

TEST_F(SettingsFileTest, RoundTripAlsoAsAnotherIniReaderSeesIt)
{
    // The values are chosen away from the defaults, for example a wait time of 12 against 5, so a
    // key that is lost shows up as its default after reading back.
    TQvSettings& s = FSettings;
    s.CopySettings.CompMode = 2;
    s.CopySettings.BufferSize = 65536;
    s.SecCopySettings.BakPrefix = u"old-"_s;
    s.ViewSettings.SizeProgress = true;
    s.ViewSettings.PlaySound = false;
    s.ViewSettings.ShowNotifications = false;
    s.ViewSettings.AutoWaitTime = 12;
    s.ViewSettings.CustomCols = u"A=FF0000,B=00FF00"_s;
    s.StartSettings.StartupDelay = 30;
    s.ShutdownSettings.DownMode = dmRestart;
    s.ShutdownSettings.LockComputer = true;
    s.LogSettings.LogMode = 0x23A;
    s.LogSettings.DecimalSizes = true;
    // The order is Mode, Count, Auto, Date. This is the set that must appear as
    // ProtocolDelete=$1100E below.
    s.LogSettings.LogDelSettings = {1, 14, 2, 0};
    s.OtherSettings.DefaultTask = u"Täglich.buj"_s;
    s.OtherSettings.VssLog = true;
    s.OtherSettings.SMTPLog = true;
    s.Directories.TaskDir = Path(u"tasks/"_s);
    s.Directories.LogDir = Path(u"logs/"_s);
    s.ViewSettings.DarkMode = false;
    // The width of 900 is expected in the file as 896 while the height of 650 stays, so the width
    // does not come back as it was set. The resolution is 120 here but 144 in PixelsPerInch below,
    // and 144 is the one that is stored.
    FMain.FormPos = {100, 2000, 50, 60, 900, 650, 4, 120};
    FMain.PixelsPerInch = 144;
    FMain.LastError = 5;
    FMain.LastExpDir = Path(u"export"_s);
    FMain.SysTray = true;
    FMain.OldIcon = 2;
    FMain.TaskCount = 16;
    // This test saves without loading first, so the target must be named by hand.
    IniName = Ini();
    QDir().mkpath(Path(u"conf"_s));
    // The file already holds a foreign section and an outdated key. The save must keep [Restore]
    // as it is but drop Obsolete from [Config].
    ASSERT_NO_FATAL_FAILURE(WriteIni("[Restore]\nLast=keep me\n[Config]\nObsolete=1\n"));
    SaveSettingsFile(s, FMain);

    // Python would otherwise choose the encoding of its output from the locale, and the umlaut in
    // DefaultTask might not arrive as the UTF-8 decoded below.
    qputenv("PYTHONIOENCODING", "utf-8");
    // An independent parser proves that the file is a regular INI file and not merely readable by
    // the code that wrote it. Interpolation is off so that a percent sign stays plain text, and
    // optionxform=str keeps the case of the keys, which configparser would otherwise lower.
    // Reading as utf-16 also checks that the save changed the encoding of the UTF-8 text written
    // above.
    const QByteArray parsed = test::RunTool(
        test::Python,
        {u"-c"_s,
         u"import configparser,sys\n"
         "c=configparser.ConfigParser(interpolation=None)\n"
         "c.optionxform=str\n"
         "c.read(sys.argv[1],encoding='utf-16')\n"
         "for k in ['PixelsPerInch','Left','MultLeft','Width','Height','CompPref','BakPrefix',"
         "'SizeProgress','PlaySound','WaitTime','Protocol','ProtocolDelete','DefaultTask',"
         "'LogFiles','JobDir','SysTray','OldIcon','TaskCount','Shutdown']:\n"
         "  print(k+'='+c['Config'][k])\n"
         "print('Obsolete' in c['Config'], c['Restore']['Last'], c['Unicode']['Program'])\n"_s,
         Ini()});
    const QString text = QString::fromUtf8(parsed);
    const QStringList expectedLines = {
        u"PixelsPerInch=144"_s,
        u"Left=100"_s,
        u"MultLeft=2000"_s,
        u"Width=896"_s,
        u"Height=650"_s,
        u"CompPref=2"_s,
        u"BakPrefix=old-"_s,
        u"SizeProgress=1"_s,
        u"PlaySound=0"_s,
        u"WaitTime=12"_s,
        u"Protocol=$023A"_s,
        u"ProtocolDelete=$1100E"_s,
        u"DefaultTask=Täglich.buj"_s,
        u"LogFiles=3"_s,
        u"JobDir="_s + Path(u"tasks/"_s),
        u"SysTray=1"_s,
        u"OldIcon=2"_s,
        u"TaskCount=16"_s,
        u"Shutdown=4"_s,
        u"False keep me Quillon"_s,
    };
    // The last print leaves a newline at the end; without trimming, split would return one empty
    // line too many.
    EXPECT_EQ(text.trimmed().split(u'\n'), expectedLines);
    // DarkMode is kept in the separate file CfgName. The fallback is true, so false can only come
    // from a stored value.
    EXPECT_FALSE(ReadIniBool(CfgName, u"Config"_s, u"DarkMode"_s, true));

    TQvSettings back;
    SetDefaultSettings(back);
    TMainConfig main = FMain;
    // Emptied so that the position and size checked below must come from the file and not from the
    // copied object.
    main.FormPos = {};
    ASSERT_TRUE(LoadSettingsFile(Ini(), back, main));
    EXPECT_EQ(back.CopySettings.CompMode, 2);
    EXPECT_EQ(back.CopySettings.BufferSize, 65536);
    EXPECT_EQ(back.SecCopySettings.BakPrefix, u"old-"_s);
    EXPECT_TRUE(back.ViewSettings.SizeProgress);
    EXPECT_FALSE(back.ViewSettings.PlaySound);
    EXPECT_FALSE(back.ViewSettings.ShowNotifications);
    EXPECT_EQ(back.ViewSettings.AutoWaitTime, 12);
    EXPECT_EQ(back.ViewSettings.CustomCols, u"A=FF0000,B=00FF00"_s);
    EXPECT_FALSE(back.ViewSettings.DarkMode);
    EXPECT_EQ(back.StartSettings.StartupDelay, 30);
    EXPECT_EQ(back.ShutdownSettings.DownMode, dmRestart);
    EXPECT_TRUE(back.ShutdownSettings.LockComputer);
    EXPECT_EQ(back.LogSettings.LogMode, 0x23A);
    EXPECT_TRUE(back.LogSettings.DecimalSizes);
    EXPECT_EQ(back.LogSettings.LogDelSettings.Mode, 1);
    EXPECT_EQ(back.LogSettings.LogDelSettings.Count, 14);
    EXPECT_EQ(back.LogSettings.LogDelSettings.Auto, 2);
    EXPECT_EQ(back.OtherSettings.DefaultTask, u"Täglich.buj"_s);
    EXPECT_TRUE(back.OtherSettings.VssLog && back.OtherSettings.SMTPLog);
    EXPECT_EQ(back.Directories.TaskDir, Path(u"tasks/"_s));
    EXPECT_EQ(ActiveTaskDir, Path(u"tasks/"_s));
    EXPECT_EQ(back.Directories.LogDir, Path(u"logs/"_s));
    // With a log folder stored, the log moves there instead of lying beside the settings file.
    EXPECT_EQ(ProgramLogName, Path(u"logs/Qarvon.log"_s));
    EXPECT_EQ(main.FormPos.xmult, 2000);
    EXPECT_EQ(main.FormPos.w, 896);
    EXPECT_EQ(main.FormPos.dpi, 144);
    EXPECT_EQ(main.LastError, 5);
    EXPECT_EQ(main.LastExpDir, Path(u"export"_s));
    EXPECT_TRUE(main.SysTray);
    EXPECT_EQ(main.OldIcon, 2);
}

// The pass phrase of the client certificate's key is a secret: never written in clear.
TEST_F(SettingsFileTest, TheCertificatePassPhraseIsStoredEnciphered)
{
    EXPECT_FALSE(Load());
    EXPECT_EQ(FSettings.OtherSettings.CertPassphrase, u"VelkraMotisfen"_s);
    const QString phrase = u"Örtlich geheim 42"_s;
    FSettings.OtherSettings.CertPassphrase = phrase;
    QDir().mkpath(Path(u"conf"_s));
    SaveSettingsFile(FSettings, FMain);
    const QString stored = Stored(u"CertPassphrase"_s);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(u"geheim"_s)) << test::Str(stored);
    // In whichever encoding the file is written.
    const QByteArray raw = test::ReadAll(Ini());
    // The second pattern is the same word in UTF-16 with the low byte first: six letters make
    // twelve bytes, less the final zero byte, hence 11. The length must be given, since QByteArray
    // would otherwise stop at the first zero byte.
    EXPECT_FALSE(raw.contains("geheim") || raw.contains(QByteArray("g\0e\0h\0e\0i\0m", 11)));
    // Being unreadable is not enough: the stored text must also give back the whole phrase,
    // including the letter outside ASCII.
    EXPECT_EQ(DecryptStoredPassword(stored), phrase);

    TQvSettings back;
    SetDefaultSettings(back);
    ASSERT_TRUE(LoadSettingsFile(Ini(), back, FMain));
    EXPECT_EQ(back.OtherSettings.CertPassphrase, phrase);
}

// The file holds that secret: a new file and one that others could read are saved readable by
// the owner only.
TEST_F(SettingsFileTest, TheFileIsReadableByItsOwnerOnly)
{
    // Under this mask a newly created file would usually be readable by all, so a mode of 0600
    // below must come from the save itself. The mask holds for the whole process and is put back
    // at the end.
    const mode_t oldMask = umask(022);
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        // The first pass leaves a file behind, so each pass starts by clearing the path.
        QFile::remove(Ini());
        if (exists) {
            ASSERT_NO_FATAL_FAILURE(WriteIni("[Config]\nWaitTime=9\n"));
            // Sets the mode explicitly rather than relying on how the helper created the file. The
            // save then has to tighten an existing file, not only create a private one.
            ASSERT_EQ(chmod(QFile::encodeName(Ini()).constData(), 0644), 0);
        }
        IniName = Ini();
        SaveSettingsFile(FSettings, FMain);
        // The word struct is required, because the function stat of the same name hides the type.
        struct stat st
        {
        };
        ASSERT_EQ(stat(QFile::encodeName(Ini()).constData(), &st), 0);
        // st_mode also carries the file type; the mask leaves just the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    umask(oldMask);
}

// A folder of the command line is in force for this start; the stored folders stay stored.
TEST_F(SettingsFileTest, TheStoredFoldersSurviveACommandLineOverride)
{
    const QString storedTasks = Path(u"stored/tasks/"_s);
    const QString storedLogs = Path(u"stored/logs/"_s);
    const QString storedTemp = Path(u"stored/temp/"_s);
    ASSERT_NO_FATAL_FAILURE(WriteIni("[Config]\nJobDir=" + storedTasks.toUtf8()
                                     + "\nProtDir=" + storedLogs.toUtf8()
                                     + "\nTempDir=" + storedTemp.toUtf8() + "\n"));
    FMain.CmdTaskDir = Path(u"cmd/tasks"_s);
    FMain.CmdLogDir = u"runlogs"_s;
    FMain.CmdTempDir = Path(u"cmd/temp"_s);
    ASSERT_TRUE(Load());
    const TQvDirectories& dirs = FSettings.Directories;
    // The cleared flags record that the folder in force is not the stored one. Without a command
    // line folder they are true, as the test of the defaults shows.
    EXPECT_FALSE(dirs.UseTaskDir || dirs.UseLogDir || dirs.UseTempDir);
    EXPECT_EQ(ActiveTaskDir, Path(u"cmd/tasks/"_s));
    // A relative log folder lies below the task folder in force.
    EXPECT_EQ(FMain.CmdLogDir, Path(u"cmd/tasks/runlogs"_s));
    EXPECT_EQ(ProgramLogName, Path(u"cmd/tasks/runlogs/Qarvon.log"_s));
    EXPECT_EQ(ActiveTempDir, Path(u"cmd/temp/"_s));

    SaveSettingsFile(FSettings, FMain);
    // The save must take the folders from the settings and not from ActiveTaskDir and its like,
    // which now hold the folders of the command line.
    EXPECT_EQ(Stored(u"JobDir"_s), storedTasks);
    EXPECT_EQ(Stored(u"ProtDir"_s), storedLogs);
    EXPECT_EQ(Stored(u"TempDir"_s), storedTemp);

    // The next start without the switches finds the stored folders again.
    FMain.CmdTaskDir.clear();
    FMain.CmdLogDir.clear();
    FMain.CmdTempDir.clear();
    Load();
    EXPECT_EQ(ActiveTaskDir, storedTasks);
    EXPECT_EQ(ProgramLogName, storedLogs + u"Qarvon.log"_s);
    EXPECT_EQ(ActiveTempDir, storedTemp);
}

TEST_F(SettingsFileTest, AFailedSaveRaisesAndLeavesTheFileAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(WriteIni("[Config]\nWaitTime=9\n"));
    Load();
    // A folder where the file's folder must be: the save cannot write, also as root.
    IniName = Ini() + u"/sub/Qarvon.ini"_s;
    EXPECT_THROW(SaveSettingsFile(FSettings, FMain), EWriteError);
    // Stored reads Ini() and not IniName, so this looks at the original file, which the failed
    // save must not have touched.
    EXPECT_EQ(Stored(u"WaitTime"_s), u"9"_s);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// --- autoTasks and recent-task lists

TEST_F(SettingsFileTest, SlotsFromTheFileAndEmptyOnesUpToSixteen)
{
    // Only Daily.buj really exists. The T files are never made, yet their slots keep their paths,
    // so a missing task does not empty a slot.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"tasks/Daily.buj"_s), "[Global]\n"));
    // Set by hand because no settings are loaded yet, and LoadAutoTasks needs it to find the moved
    // file of slot 3.
    ActiveTaskDir = Path(u"tasks/"_s);
    QByteArray text = "[Config]\nTaskCount=20\n";
    // Slot 3's task folder moved: it finds its file in the task folder in force.
    for (int i = 0; i < 20; ++i)
        text += "[AutoTask" + QByteArray::number(i) + "]\nName="
            + (i == 3 ? Path(u"gone/Daily.buj"_s).toUtf8()
                      : Path(u"tasks/"_s).toUtf8() + "T" + QByteArray::number(i) + ".buj")
            + "\nMode="
            + (i == 1       ? "4"
                   : i == 2 ? "1"
                   : i == 3 ? "7"
                            : "0")
            + "\n";
    ASSERT_NO_FATAL_FAILURE(WriteIni(text));
    auto ini = TUnicodeIniFile::CreateForRead(Ini());
    TSlotActivity activity;
    // The file has twenty sections, but the list ends at sixteen: slots 0 to 15 are read and 16 to
    // 19 are left out.
    TAutoTaskList autoTasks = LoadAutoTasks(*ini, 20, FMain.DefTaskDir, activity);
    ASSERT_EQ(autoTasks.size(), 16u);
    EXPECT_EQ(autoTasks[15]->TaskPath, Path(u"tasks/T15.buj"_s));
    EXPECT_EQ(autoTasks[1]->BuProcess, asLogoff);
    EXPECT_EQ(autoTasks[3]->TaskPath, Path(u"tasks/Daily.buj"_s));
    EXPECT_TRUE(activity.AutoActive && activity.WaitActive && activity.LogOffActive);

    // With a count of 3 only slots 0 to 2 are read, although AutoTask3 and later sections exist;
    // the rest are filled up with empty slots. Their modes 0, 4 and 1 are still enough to set all
    // three activity flags.
    autoTasks = LoadAutoTasks(*ini, 3, FMain.DefTaskDir, activity);
    ASSERT_EQ(autoTasks.size(), 16u);
    EXPECT_EQ(autoTasks[2]->TaskPath, Path(u"tasks/T2.buj"_s));
    for (std::size_t i = 3; i < autoTasks.size(); ++i)
        EXPECT_TRUE(autoTasks[i]->TaskPath.isEmpty()) << i;
    EXPECT_TRUE(activity.AutoActive);
    EXPECT_TRUE(activity.WaitActive);
    EXPECT_TRUE(activity.LogOffActive);
    // The same activity object is passed again with its flags set, so this shows that they are
    // cleared on each call and not merely added to.
    autoTasks = LoadAutoTasks(*ini, 0, FMain.DefTaskDir, activity);
    EXPECT_FALSE(activity.AutoActive || activity.WaitActive || activity.LogOffActive);

    // Written back: sixteen autoTasks, and the count the window gives.
    autoTasks = LoadAutoTasks(*ini, 20, FMain.DefTaskDir, activity);
    // Lets go of the reader before the same file is opened again and rewritten.
    ini.reset();
    // Fills the settings and window data that WriteConfigSection writes. It also resets
    // ActiveTaskDir to the default folder, as the file has no JobDir, so the slots have to be
    // loaded before this line.
    Load();
    {
        auto out = TUnicodeIniFile::CreateForWrite(Ini(), false);
        // Load has just read 20 from the file; the count must follow the list actually written.
        FMain.TaskCount = int(autoTasks.size());
        WriteConfigSection(*out, FSettings, FMain);
        SaveAutoTasks(*out, autoTasks);
        out->Close();
    }
    EXPECT_EQ(Stored(u"TaskCount"_s), u"16"_s);
    EXPECT_EQ(ReadIniString(Ini(), u"AutoTask15"_s, u"Name"_s, QString()),
              Path(u"tasks/T15.buj"_s));
}

TEST_F(SettingsFileTest, RecentTaskListsKeepCommentsAndDropMissingTasks)
{
    // The bare name "Here" is looked up in this folder with the ending passed to LoadTaskList, so
    // it counts as present through tasks/Here.buj.
    ActiveTaskDir = Path(u"tasks/"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"tasks/Here.buj"_s), "[Global]\n"));
    // One entry for each case: a bare name, a comment marked by "&", an empty one, a missing task
    // and a full path. The empty and the missing one are dropped, so five entries become three.
    ASSERT_NO_FATAL_FAILURE(WriteIni("[MyBackup]\nCount=5\nTask0=Here\nTask1=&Weekly jobs\n"
                                     "Task2=\nTask3=Gone.buj\nTask4="
                                     + Path(u"tasks/Here.buj"_s).toUtf8() + "\n"));
    auto ini = TUnicodeIniFile::CreateForWrite(Ini(), false);
    const TTaskList items = LoadTaskList(*ini, u"MyBackup"_s, u"buj"_s);
    const TTaskList expected
        = {{u"Here"_s, false}, {u"Weekly jobs"_s, true}, {Path(u"tasks/Here.buj"_s), false}};
    EXPECT_EQ(items, expected);
    // A section that does not exist gives an empty list and no error.
    EXPECT_TRUE(LoadTaskList(*ini, u"MyRestore"_s, u"rsj"_s).isEmpty());
    // The entries are numbered anew without gaps and the leftovers removed: Count falls from 5 to
    // 3 and the old Task3 disappears. The "&" taken off on loading is put back.
    SaveTaskList(*ini, u"MyBackup"_s, items);
    // The checks below open the file by its path, so the changes have to be on disk first.
    ini->Close();
    EXPECT_EQ(ReadIniString(Ini(), u"MyBackup"_s, u"Task1"_s, QString()), u"&Weekly jobs"_s);
    EXPECT_EQ(ReadIniInteger(Ini(), u"MyBackup"_s, u"Count"_s, 0), 3);
    EXPECT_EQ(ReadIniString(Ini(), u"MyBackup"_s, u"Task3"_s, u"<none>"_s), u"<none>"_s);
}

// A damaged count reads only the entries the file holds, and a pipe in the place of the file is
// not read at all: neither holds the start.
TEST_F(SettingsFileTest, AHugeCountOrAPipeInPlaceOfTheFileCostsNothing)
{
    ASSERT_NO_FATAL_FAILURE(
        WriteIni("[MyBackup]\nCount=2147483647\nTask0=&first\nTask900=&later\nTask05=&odd\n"));
    const auto ini = TUnicodeIniFile::CreateForRead(Ini());
    // Task900 is found across the gap, in the order of the numbers. Task05 is ignored, since the
    // number 5 would be written Task5. The entries are comments, so no task files are needed for
    // them to be kept.
    EXPECT_EQ(LoadTaskList(*ini, u"MyBackup"_s, u"buj"_s),
              (TTaskList {{u"first"_s, true}, {u"later"_s, true}}));

    // mkfifo fails if the name is already taken.
    QFile::remove(Ini());
    ASSERT_EQ(mkfifo(QFile::encodeName(Ini()).constData(), 0600), 0);
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // A load that tried it would hang the test instead of failing it.
    LoadSettingsFile(Ini(), FSettings, FMain);
    EXPECT_EQ(FSettings.ViewSettings.AutoWaitTime, 5) << "the defaults, as without a file";
    // The pipe is never replaced by a file of defaults.
    EXPECT_THROW(SaveSettingsFile(FSettings, FMain), EWriteError);
    // The path must still exist without being a regular file, which means the pipe itself is left
    // in place.
    EXPECT_TRUE(QFileInfo(Ini()).exists() && !QFileInfo(Ini()).isFile());
}

} // namespace
} // namespace qv
