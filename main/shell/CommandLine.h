// The command line of the main program: task arguments, response files "@file" and the switch
// table, parsed into the record that the start-up, the dispatcher and the runner act on.
#pragma once

#include "base/BuConsts.h"
#include "base/SecretText.h"
#include "base/TimePeriod.h"
#include "platform/DateTime.h"

#include <QDate>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace qv {

// The environment variable that may carry the password of "/user:" instead of the command line,
// where every user of the machine can read it.
inline constexpr QStringView CmdPasswordVariable = u"QARVON_PASSWORD";
// Written in front of a password in the enciphered form of task and settings files
// ("/user:name:enc:<stored>"); a clear password that happens to begin with it is given through
// QARVON_PASSWORD in that form instead.
inline constexpr QStringView EncipheredPasswordPrefix = u"enc:";

// What the command line asked for. Fields keep the names of the main window that owns them.
struct TCommandLine
{
    // Settings file of "/ini:" or "/portable" (placeholders not yet expanded).
    QString IniName;
    // Task arguments in order, comma-separated, each quoted when it holds a blank or a comma.
    QString CmdTasks;
    // Task, log and temp folder of "/taskdir:", "/logdir:", "/tempdir:".
    QString DirName, LDir, TDir;
    // "/directory:", "/backupdir:", "/zipname:", "/repldrive:".
    QString SDir, SubDir, AltZip, ReplSDrv;
    // Account of "/user:"; the password never appears in a text the program writes.
    QString User;
    TSecretText Pwd;

    bool IsPortable = false;
    bool ForceTask = false, RestTask = false, VerifyTask = false, CleanTask = false;
    bool StartTask = false, ProtTask = false;
    bool DoEdit = false, StayRun = false, BuParallel = false, NoAutoMenu = false;
    bool NoSplash = false;
    bool SoundOn = true, AllowAction = true, DelTemp = true, UpdateCheck = true;
    bool UseDarkMode = false;
    bool ResetForm = false;
    bool LockDown = false;
    TDownMode LogOffMode = dmNone;
    TSuspendMode SuspendMode = smNone;
    // iaNone: not given.
    TInteraction InterActiveMode = iaNone;
    TStatusStyle StatusStyle = ssDefault;
    QThread::Priority BuThPr = QThread::NormalPriority;
    // Seconds of "/wait:" and the value of "/logmode:"; -1 = not given.
    int Wt = -1, Pm = -1;
    // "/mode:": 1 full, 2 differential, 3 incremental, 0 not given.
    int BuM = 0;
    // Seconds before the command line is acted on.
    int StartDelay = 0;
    int QvInstance = 0;
    // Bit mask of "/erractions:".
    int NoActionOnError = 0;
    TTimePeriod tp {tmOff};
    // The named caller (CallerIndex): 1 the system scheduler, 2 QvMailSaver, 3 QvLauncher,
    // 4 QvScheduler, 5 QvMon; the start-up copies it into the program-wide value.
    int StartedBy = 0;

    // Lines for the log of the start (never holding a password), e.g. the warning about a
    // password given in clear.
    QStringList Notices;
};

// The defaults before parsing: batch starts (no session to ask in) are quiet.
TCommandLine InitialCommandLine(bool isBatch);

// Turned on by the start-up so that a missing response file is reported once; the report turns
// it off, so that a second reading of the command line stays silent.
extern bool ReportMissingResponseFile;

// Reads the password of QARVON_PASSWORD and removes the variable from this process, so that no
// program this one starts inherits it. Empty when the variable is unset or empty.
QString TakeEnvironmentPassword();
// The password an elevating start handed over (ElevatedArguments in StartUp): the first line
// of what Fd holds, read to its end, when we run through pkexec and Fd is a pipe; empty
// otherwise. The program reads it from its standard input once, at start.
QString ReadElevatedPassword(int fd);

// What the parser takes from outside; tests fill in their own.
struct TCommandLineEnvironment
{
    // Program folder with trailing delimiter and the executable's name without extension.
    QString ProgramDir;
    QString ProgramName;
    // The day time slots count from.
    QDate Today;
    // The generator of random delays ("/delay:10R"); nullptr: a generator seeded by the system.
    QRandomGenerator* Random = nullptr;
    // The password when the command line names a user without one.
    std::function<QString()> PasswordFromEnvironment;
};

// The error box text for a file named at the start (a response file, a task file) that is not
// there.
QString StartFileNotFoundText(const QString& fileName);

// The environment of the running program; removes QARVON_PASSWORD from the process.
TCommandLineEnvironment ProgramCommandLineEnvironment();

class TCommandLineParser
{
public:
    TCommandLineParser(TCommandLine& cmd, TCommandLineEnvironment env);

    // Every program argument in order; an argument "@name" stands for the lines of that
    // response file.
    void ParseArguments(const QStringList& arguments);
    // One argument into the record; never fails: what it does not understand it ignores.
    void ParseArgument(const QString& argument);

    // The lines of a response file joined by "|": comments after ";" removed, lines trimmed,
    // empty ones dropped. A relative name that does not exist is taken in the program folder;
    // a missing file gives an empty text (and the one report).
    QString ReadResponseFile(const QString& name) const;
    // Seconds: "30" 30, "5M" 300, "10R" 1 ... 10 at random, "2MR" 1 ... 120.
    int ParseDelay(const QString& value) const;
    TTimePeriod ParseTimeSlot(const QString& value) const;
    // Characters 1 to 4 the year, 5 and 6 the month, 7 and 8 the day; the eight characters are
    // removed in either case; Date is left unchanged when they are no valid date.
    static bool ParseDateYMD(QString& value, TDateTime& date);

    // Whether the argument is a switch: "-" always; "/" only when the part before its first ":"
    // holds no further "/" and begins a switch word, since every absolute path begins with "/".
    static bool IsSwitchArgument(const QString& argument);

private:
    void AddTask(const QString& name);
    void SetUser(const QString& value);
    void SetStartRequest(const QString& word);

    TCommandLine& FCmd;
    TCommandLineEnvironment FEnv;
    mutable QRandomGenerator FOwnRandom;
};

// The short usage that "--help" prints at a terminal: the forms of a start, the switches with
// their values, and the exit statuses.
QString CommandLineUsage(const QString& programName);

} // namespace qv
