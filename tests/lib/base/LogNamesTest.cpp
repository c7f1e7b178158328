#include "base/LogNames.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "platform/WinApiUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "FakeMounts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Variables of these tests only, set for the lifetime of the object and removed afterwards.
class TTestVars
{
public:
    TTestVars(std::initializer_list<std::pair<const char*, const char*>> vars)
    {
        for (const auto& [name, value] : vars) {
            qputenv(name, value);
            FNames.push_back(name);
        }
    }
    ~TTestVars()
    {
        for (const char* name : FNames)
            qunsetenv(name);
    }

private:
    std::vector<const char*> FNames;
};

void SetNow(const QString& day, const QTime& time)
{
    const QDateTime moment(QDate::fromString(day, Qt::ISODate), time);
    SetPlaceholderClock([moment] { return moment; });
}

// A task file as the suite saves it: UTF-16LE with byte-order mark and CR LF line ends.
void WriteTask(const QString& fileName, const QString& content)
{
    QString text = content;
    text.replace(u"\n"_s, u"\r\n"_s);
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    WriteFile(fileName, encoder(text));
}

// Path with "." and ".." resolved, as the system will open it.
QString Canonical(const QString& path)
{
    return MakeCanonicalPath(QString(), path);
}

class LogNamesTest : public ::testing::Test
{
protected:
    TFakeMounts M;
    QTemporaryDir T;
    QString LogDir, Tasks, Data, Backup, Usb, Dots, Colon;
    QString User = GetCurrentUserName(), Host = GetLocalComputerName();

    void SetUp() override
    {
        ASSERT_TRUE(T.isValid());
        M.AddStandardDisks();
        M.AddLabel(u"DATA"_s, u"sda3"_s);
        M.AddLabel(u"BACKUP"_s, u"sdb1"_s);
        // Labels as udev escapes them: "../.." and ":v:".
        M.AddLabel(u"\\x2e\\x2e\\x2f\\x2e\\x2e"_s, u"sdc2"_s);
        M.AddLabel(u":v:"_s, u"sda4"_s);
        M.Mount(Data = M.Folder(u"data"_s), u"ext4"_s, u"/dev/sda3"_s, 8, 3);
        M.Mount(Backup = M.Folder(u"backup"_s), u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
        M.Mount(Usb = M.Folder(u"usb"_s), u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        M.Mount(Dots = M.Folder(u"dots"_s), u"ext4"_s, u"/dev/sdc2"_s, 8, 34);
        M.Mount(Colon = M.Folder(u"colon"_s), u"ext4"_s, u"/dev/sda4"_s, 8, 4);
        LogDir = T.path() + u"/logs/"_s;
        Tasks = T.path() + u"/Tasks/"_s;
        ProgramSettings.Directories.LogDir = LogDir;
        ProgramLogName = LogDir + u"Qarvon.log"_s;
        // Sunday of ISO week 53 of 2020.
        SetNow(u"2021-01-03"_s, QTime(14, 5, 9));
    }
    void TearDown() override
    {
        SetPlaceholderClock({});
        ProgramSettings = TQvSettings();
        ProgramLogName.clear();
    }

    // A backup task file with the given [Global] lines and a first source folder of Volume.
    QString Task(const QString& name, const QString& global, const QString& volume = QString())
    {
        const QString file = Tasks + name;
        WriteTask(file,
                  u"[Unicode]\nUnicode=1\n[Global]\n"_s + global + u"\n[Dir000]\nDir="_s + Data
                      + u"/src\nVolume="_s + volume + u'\n');
        return file;
    }
};

} // namespace

TEST_F(LogNamesTest, DestinationTokens)
{
    struct TCase
    {
        QString Text, Dest, Expected;
    };
    const TCase cases[] = {
        {u"%date%|%time%|%yaw%|%yam%|%year%"_s, QString(),
         u"2021-01-03|140509|2020-53|2021-01|2021"_s},
        // Every occurrence, written in any case.
        {u"%DATE%-log-%Date%"_s, QString(), u"2021-01-03-log-2021-01-03"_s},
        {u"%username%@%ComputerName%"_s, QString(), User + u'@' + Host},
        {u"%dest%|%drive%|%volume%"_s, u":BACKUP:/Daily/"_s, u":BACKUP:/Daily||BACKUP"_s},
        {u"%dest%|%drive%|%volume%"_s, Data + u"/Daily/"_s,
         Data + u"/Daily|"_s + Data + u"|DATA"_s},
        // A volume without label, an absent one, no destination.
        {u"%volume%|%drive%"_s, Usb + u"/x"_s, u"|"_s + Usb},
        {u"[%volume%]"_s, u":USB2:/x"_s, u"[]"_s},
        {u"[%dest%%drive%%volume%]"_s, QString(), u"[]"_s},
        // The root carries no trailing delimiter, so the name below it stays one path.
        {u"%dest%/bu.log"_s, u"/"_s, u"/bu.log"_s},
        // Name values never add or climb folder levels.
        {u"%volume%"_s, Dots + u"/x"_s, u".._.."_s},
        {u"%volume%"_s, Colon, u"_v:"_s},
        // Other words between percent signs stay.
        {u"%taskname%-%mode%-50%"_s, QString(), u"%taskname%-%mode%-50%"_s},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandDestPlaceholders(c.Text, c.Dest), c.Expected) << Str(c.Text);
}

TEST_F(LogNamesTest, IsoWeekAroundNewYear)
{
    struct TCase
    {
        const char16_t* Day;
        const char16_t* Expected;
    };
    const TCase cases[] = {
        {u"2021-01-03", u"2020-53"},
        {u"2021-01-04", u"2021-01"},
        // Late December days of week 1 belong to the new year, not to its first week of the old.
        {u"2024-12-30", u"2025-01"},
        {u"2027-01-01", u"2026-53"},
        {u"2022-01-02", u"2021-52"},
    };
    for (const TCase& c : cases) {
        SetNow(QString::fromUtf16(c.Day), QTime(0, 0));
        EXPECT_EQ(ExpandDestPlaceholders(u"%yaw%"_s, QString()), QString::fromUtf16(c.Expected))
            << Str(QString::fromUtf16(c.Day));
    }
}

TEST_F(LogNamesTest, DestinationPaths)
{
    const TTestVars vars {
        {"QV_LN_A", "alpha"}, {"QV_LN_B", "%evar(QV_LN_A)%"}, {"QV_LN_EMPTY", ""}};
    struct TCase
    {
        QString Text, Volume;
        int Counter;
        QString Expected;
    };
    const TCase cases[] = {
        {u"/b/%evar(QV_LN_NOSUCHVAR)%/%volume%"_s, u"USB"_s, 0,
         u"/b/%evar(QV_LN_NOSUCHVAR)%/USB"_s},
        {u"/b/%EVAR(QV_LN_A)%/%evar(QV_LN_A)%"_s, QString(), 0, u"/b/alpha/alpha"_s},
        {u"/b/%evar(QV_LN_EMPTY)%/%evar()%/%evar%"_s, QString(), 0,
         u"/b/%evar(QV_LN_EMPTY)%/%evar()%/%evar%"_s},
        // Values are not scanned again.
        {u"/b/%evar(QV_LN_B)%"_s, QString(), 0, u"/b/%evar(QV_LN_A)%"_s},
        // Tokens pair up from the left: "%x%" comes first, the rest has no closing sign.
        {u"/b/%x%evar(QV_LN_A)%"_s, QString(), 0, u"/b/%x%evar(QV_LN_A)%"_s},
        {u"/b/%Volume%-%date%-%v#3%"_s, u"USB"_s, 5, u"/b/USB-2021-01-03-2"_s},
        {u"/b/%volume%/x"_s, u".."_s, 0, u"/b/__/x"_s},
        {u"/b/%volume%/x"_s, u"a/b"_s, 0, u"/b/a_b/x"_s},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandPlaceholders(c.Text, c.Volume, c.Counter), c.Expected) << Str(c.Text);
}

// The user and the computer are one folder name each in a destination, whatever the system
// calls them. The test sets a hostile host name in a private UTS namespace (as root).
TEST_F(LogNamesTest, UserAndComputerInDestinationsAreOneName)
{
    const QString plain
        = ExpandPlaceholders(u"/b/%user%/%Computer%/%username%@%computername%"_s, QString(), 0);
    if (!qEnvironmentVariableIsSet("QV_TEST_CHILD")) {
        EXPECT_EQ(plain, u"/b/"_s + User + u'/' + Host + u'/' + User + u'@' + Host);
        const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
        if (geteuid() != 0 || unshare.isEmpty())
            GTEST_SKIP() << "no private UTS namespace for another host name";
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QV_TEST_CHILD"_s, u"1"_s);
        p.setProcessEnvironment(env);
        p.start(unshare,
                {u"--uts"_s, QCoreApplication::applicationFilePath(),
                 u"--gtest_filter=LogNamesTest.UserAndComputerInDestinationsAreOneName"_s});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput();
        if (!out.contains("[==========]"))
            GTEST_SKIP() << "no private UTS namespace for another host name";
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    // The computer name ends at the first dot: it holds folder levels, never "..".
    const QByteArray hostile = ":/etc/cron/x.example";
    ASSERT_EQ(::sethostname(hostile.constData(), size_t(hostile.size())), 0);
    ASSERT_EQ(GetLocalComputerName(), u":/etc/cron/x"_s);
    const std::pair<QString, QString> cases[] = {
        {u"/b/%computer%/daily"_s, u"/b/__etc_cron_x/daily"_s},
        {u"/b/%COMPUTERNAME%-%date%"_s, u"/b/__etc_cron_x-2021-01-03"_s},
        {u"%computer%/daily"_s, u"__etc_cron_x/daily"_s},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandPlaceholders(text, QString(), 0), expected) << Str(text);
}

TEST_F(LogNamesTest, EnvironmentVariables)
{
    const TTestVars vars {
        {"QV_LN_A", "alpha"}, {"QV_LN_B", "$QV_LN_A%QV_LN_A%"}, {"QV_LN_EMPTY", ""}};
    struct TCase
    {
        QString Text, Expected;
    };
    const TCase cases[] = {
        {u"%QV_LN_A%/x"_s, u"alpha/x"_s},
        {u"$QV_LN_A/x"_s, u"alpha/x"_s},
        {u"${QV_LN_A}x"_s, u"alphax"_s},
        {u"a%QV_LN_A%%QV_LN_A%b"_s, u"aalphaalphab"_s},
        // Names are exact; "$QV_LN_Ax" names another variable.
        {u"%qv_ln_a%|$qv_ln_a|$QV_LN_Ax"_s, u"%qv_ln_a%|$qv_ln_a|$QV_LN_Ax"_s},
        {u"%QV_LN_UNSET%|%QV_LN_EMPTY%|${QV_LN_UNSET}|$QV_LN_EMPTY"_s,
         u"%QV_LN_UNSET%|%QV_LN_EMPTY%|${QV_LN_UNSET}|$QV_LN_EMPTY"_s},
        // A lone "%" and a "$" without a name are text.
        {u"50% done"_s, u"50% done"_s},
        {u"100% of 50%"_s, u"100% of 50%"_s},
        {u"50% $QV_LN_A"_s, u"50% alpha"_s},
        {u"$|$$|${|${1x}|$1|${QV_LN_A"_s, u"$|$$|${|${1x}|$1|${QV_LN_A"_s},
        {u"%%"_s, u"%%"_s},
        // Values are not expanded again.
        {u"%QV_LN_B%"_s, u"$QV_LN_A%QV_LN_A%"_s},
        {QString(), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandEnvVariables(c.Text), c.Expected) << Str(c.Text);
}

TEST_F(LogNamesTest, LogNamesFromPatterns)
{
    const QString task = Tasks + u"Daily.buj"_s;
    struct TCase
    {
        QString Pattern, TaskFile, Dest;
        bool WithLogDir;
        QString Expected;
    };
    const TCase cases[] = {
        {u"%taskname%.log"_s, task, QString(), true, LogDir + u"Daily.log"_s},
        {u"%TaskName%.log"_s, task, QString(), false, u"Daily.log"_s},
        {u"%taskname%.log"_s, QString(), QString(), true, QString()},
        {QString(), task, u"/x"_s, true, QString()},
        {u"/var/log/qv/%taskname%-%date%.log"_s, task, QString(), true,
         u"/var/log/qv/Daily-2021-01-03.log"_s},
        {u"sub/%yam%/%taskname%.log"_s, task, QString(), true, LogDir + u"sub/2021-01/Daily.log"_s},
        // Into the destination, a volume-label one resolved.
        {u"%dest%/%taskname%.log"_s, task, u":backup:/Daily/"_s, true,
         Backup + u"/Daily/Daily.log"_s},
        {u"%DEST%/%volume%.log"_s, task, u":BACKUP:/Daily"_s, false,
         Backup + u"/Daily/BACKUP.log"_s},
        {u"%dest%/bu.log"_s, task, u":USB2:/Daily"_s, true, ProgramLogName},
        {u"%dest%/bu.log"_s, task, QString(), false, ProgramLogName},
        {u"%dest%/bu.log"_s, task, u"/"_s, false, u"/bu.log"_s},
        {u"%dest%/bu.log"_s, task, u"Backup"_s, true, LogDir + u"Backup/bu.log"_s},
        // Not at the start the destination is a name part like any other.
        {u"x-%dest%.log"_s, task, u":USB2:/Daily"_s, true, LogDir + u"x-:USB2:/Daily.log"_s},
        {u"%drive%/logs/x.log"_s, task, Data + u"/Daily"_s, true, Data + u"/logs/x.log"_s},
        // An empty token at the start leaves the name in the log folder, not at the root.
        {u"%drive%/logs/x.log"_s, task, QString(), true, LogDir + u"logs/x.log"_s},
        {u"%volume%/%taskname%.log"_s, task, Usb + u"/x"_s, false, u"Daily.log"_s},
        {u"%volume%/%taskname%.log"_s, task, Data + u"/x"_s, true, LogDir + u"DATA/Daily.log"_s},
        // The user's own ".." is taken as written.
        {u"../%taskname%.log"_s, task, QString(), true, LogDir + u"../Daily.log"_s},
        // Nothing left of the name: the caller's default log.
        {u"%volume%"_s, task, Usb, true, QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandLogName(c.Pattern, c.TaskFile, c.Dest, c.WithLogDir), c.Expected)
            << Str(c.Pattern) << " / " << Str(c.Dest);

    EXPECT_EQ(ExpandLogNameOfTask(u"%taskname%-%dest%.log"_s, task), u"Daily-.log"_s);
    EXPECT_EQ(ExpandLogNameOfDest(u"%dest%/%taskname%.log"_s, task, Data), Data + u"/Daily.log"_s);
    EXPECT_EQ(ExpandLogNameInLogDir(u"%taskname%.log"_s, task, true), LogDir + u"Daily.log"_s);
    EXPECT_EQ(ExpandLogNameInLogDir(u"%dest%/x.log"_s, task, true), ProgramLogName);
}

TEST_F(LogNamesTest, LogNamesOfTaskFiles)
{
    struct TCase
    {
        QString File, Global, Volume, Expected;
    };
    const TCase cases[] = {
        {u"Daily.buj"_s, u"LogName=%taskname%.log"_s, QString(), LogDir + u"Daily.log"_s},
        {u"Tâche €.buj"_s, u"LogName=%taskname%-%date%-%time%.log"_s, QString(),
         LogDir + u"Tâche €-2021-01-03-140509.log"_s},
        {u"Weekly.buj"_s, u"LogName=%yaw%/%yam%/%year%.log"_s, QString(),
         LogDir + u"2020-53/2021-01/2021.log"_s},
        {u"Who.buj"_s, u"LogName=%username%@%computername%.log"_s, QString(),
         LogDir + User + u'@' + Host + u".log"_s},
        {u"Abs.buj"_s, u"LogName=/var/log/qv/%TASKNAME%.log"_s, QString(),
         u"/var/log/qv/Abs.log"_s},
        // The destination of a "%dest%" name gets its own placeholders first: the source's
        // volume, the run counter, the date.
        {u"InDest.buj"_s,
         u"LogName=%dest%/%taskname%.log\nDestination=:BACKUP:/%volume%/%v#4%-%year%\n"
         u"BackupCount=6"_s,
         u"SRC"_s, Backup + u"/SRC/2-2021/InDest.log"_s},
        {u"InDestVol.buj"_s, u"LogName=%dest%/%volume%-%drive%.log\nDestination=:BACKUP:/D"_s,
         QString(), Backup + u"/D/BACKUP-"_s + Backup + u".log"_s},
        {u"Absent.buj"_s, u"LogName=%dest%/bu.log\nDestination=:USB2:/Daily"_s, QString(),
         ProgramLogName},
        {u"NoDest.buj"_s, u"LogName=%dest%/bu.log"_s, QString(), ProgramLogName},
        // Other names see the destination as written.
        {u"Vol.buj"_s, u"LogName=%volume%-%taskname%.log\nDestination=:BACKUP:/Daily"_s, QString(),
         LogDir + u"BACKUP-Vol.log"_s},
        {u"Drive.buj"_s, u"LogName=%drive%/logs/%taskname%.log\nDestination="_s + Data + u"/D"_s,
         QString(), Data + u"/logs/Drive.log"_s},
        {u"NoVol.buj"_s, u"LogName=%volume%/%taskname%.log\nDestination="_s + Usb + u"/D"_s,
         QString(), LogDir + u"NoVol.log"_s},
        {u"Empty.buj"_s, u"LogName=\nDestination=/x"_s, QString(), ProgramLogName},
        {u"Missing.buj"_s, u"Destination=/x"_s, QString(), ProgramLogName},
        {u"Nothing.buj"_s, u"LogName=%volume%\nDestination="_s + Usb, QString(), ProgramLogName},
    };
    for (const TCase& c : cases) {
        const QString file = Task(c.File, c.Global, c.Volume);
        EXPECT_EQ(GetTaskLogName(file), c.Expected) << Str(c.File);
    }
    EXPECT_EQ(GetTaskLogName(QString()), ProgramLogName);
    EXPECT_EQ(GetTaskLogName(Tasks + u"None.buj"_s), ProgramLogName);
    EXPECT_EQ(GetTaskLogName(Tasks), ProgramLogName);
}

TEST_F(LogNamesTest, LogNamesOfSections)
{
    const QString file = Tasks + u"Home.rsj"_s;
    WriteTask(file,
              u"[Unicode]\nUnicode=1\n[Global]\nLogName=global.log\n[Restore]\n"
              u"LogName=%taskname%-%date%.log\n[Verify]\nLogName=/var/log/%taskname%.log\n"
              u"[Cleanup]\nLogName=%dest%/%drive%%volume%/c.log\n[Other]\nSource=/x\n"_s);
    EXPECT_EQ(GetSectionLogName(u"Restore"_s, file), LogDir + u"Home-2021-01-03.log"_s);
    EXPECT_EQ(GetSectionLogName(u"verify"_s, file), u"/var/log/Home.log"_s);
    // The destination tokens vanish, and the name stays in the log folder.
    EXPECT_EQ(GetSectionLogName(u"Cleanup"_s, file), LogDir + u"c.log"_s);
    EXPECT_EQ(GetSectionLogName(u"Other"_s, file), ProgramLogName);
    EXPECT_EQ(GetSectionLogName(u"Restore"_s, Tasks + u"None.rsj"_s), ProgramLogName);
    EXPECT_EQ(GetSectionLogName(u"Restore"_s, QString()), ProgramLogName);
}

// Values from outside the pattern (volume labels, task file names) never lead out of both the
// log folder and the destination.
TEST_F(LogNamesTest, TokenValuesStayInside)
{
    const QString dotsTask = Tasks + u"...buj"_s; // task name ".."
    const QString dotTask = Tasks + u"..buj"_s; // task name "."
    const QString colonTask = Tasks + u":t:.buj"_s;
    const QString patterns[] = {
        u"%taskname%/x.log"_s,           u"%volume%/x.log"_s,
        u"%volume%/%taskname%/x.log"_s,  u"%volume%%taskname%/x.log"_s,
        u"%taskname%%taskname%/x.log"_s, u"%dest%/%volume%/x.log"_s,
        u"%dest%/%taskname%/x.log"_s,    u"%dest%/%volume%/%taskname%/%volume%/x.log"_s,
    };
    const QString dests[] = {Dots + u"/Daily"_s, u":../..:/Daily"_s, Colon + u"/Daily"_s};
    for (const QString& dest : dests) {
        const QString resolvedDest = Canonical(ResolvedVolumePath(dest, false));
        for (const QString& task : {dotsTask, dotTask, colonTask}) {
            for (const QString& pattern : patterns) {
                const QString name = ExpandLogName(pattern, task, dest, true);
                const QString path = Canonical(name);
                EXPECT_TRUE(IsSubPath(Canonical(LogDir), path) || IsSubPath(resolvedDest, path))
                    << Str(pattern) << " / " << Str(dest) << " / " << Str(task) << " -> "
                    << Str(name);
                // Not a volume-label path either.
                EXPECT_TRUE(name.startsWith(u'/')) << Str(name);
            }
        }
    }

    const QString file
        = Task(u"...buj"_s, u"LogName=%taskname%/%volume%/x.log\nDestination=:../..:/D"_s);
    EXPECT_EQ(GetTaskLogName(file), LogDir + u"__/.._../x.log"_s);
    const QString inDest
        = Task(u"Evil.buj"_s, u"LogName=%dest%/%volume%/x.log\nDestination=:BACKUP:/%volume%"_s,
               u"../.."_s);
    EXPECT_EQ(GetTaskLogName(inDest), Backup + u"/.._../BACKUP/x.log"_s);
}
