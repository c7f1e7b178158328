/*
 * Turns the program's arguments into the TCommandLine record that the parser fills through a
 * reference. ParseArguments walks them in order, puts the lines of a response file in the place of
 * its "@name", and hands each piece to ParseArgument, which files it as a task or looks up its
 * switch. Task names add up in one quoted list, while a repeated switch with a value usually
 * replaces the earlier one. ProgramCommandLineEnvironment has to run before the parser is built:
 * it takes the password out of the process and keeps it in a function that SetUser calls later.
 * Problems with a password become Notices in the record, and a switch that is not understood
 * changes nothing.
 */
#include "shell/CommandLine.h"

#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "base/LogNames.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/RegularFile.h"
#include "task/Crypt.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {

using namespace Qt::StringLiterals;

bool ReportMissingResponseFile = false;

namespace {

// Every switch word, for telling a switch from an absolute path.
constexpr std::array<QStringView, 44> SwitchWords = {
    u"portable", u"end",      u"suspend",    u"sched",     u"startapp", u"speed",    u"ini",
    u"zipname",  u"taskdir",  u"backupdir",  u"directory", u"tempdir",  u"delay",    u"timeslot",
    u"gap",      u"status",   u"wait",       u"xinst",     u"mode",     u"lang",     u"logmode",
    u"logdir",   u"noaction", u"erractions", u"edit",      u"prompt",   u"quiet",    u"hide",
    u"nosound",  u"noupdate", u"dark",       u"stay",      u"disable",  u"parallel", u"user",
    u"auto",     u"showlog",  u"force",      u"clean",     u"verify",   u"restore",  u"repldrive",
    u"retain",   u"reset",
};

bool Matches(const QString& arg, QStringView word)
{
    return MatchesOption(arg, word.toString());
}

// On a match the value takes the place of arg, so the caller's string changes. ParseArgument
// passes the same string to one test after another and needs it untouched when the word does not
// match.
bool ReadValue(QString& arg, QStringView word)
{
    return ReadOptionValue(arg, word.toString());
}

// The number is read as 64 bits and clamped, so a result above 2147483647 becomes 2147483647
// instead of wrapping to a negative value in the cast.
int IntOrDefault(const QString& value, int def)
{
    QString rest = value;
    return int(std::clamp<qint64>(ReadNextInt(rest, u' ', def), std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// Counts days from 30 December 1899, so 1 January 1900 gives 2. The result is a whole number,
// which stands for the start of the day.
TDateTime DayValue(const QDate& date)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(date));
}

// On failure the old content of value stays, which lets ParseTimeSlot keep its default number of
// days. An empty text counts as a failure.
bool ReadInteger(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace

// The quiet mode of a batch start is only the starting value: a "/prompt:" or "/quiet" parsed
// later replaces it.
TCommandLine InitialCommandLine(bool isBatch)
{
    TCommandLine cmd;
    cmd.InterActiveMode = isBatch ? iaQuiet : iaNone;
    return cmd;
}

QString TakeEnvironmentPassword()
{
    // qEnvironmentVariable and qunsetenv want a plain char name, so the UTF-16 constant is
    // converted once and the QByteArray must live until both calls are done.
    const QByteArray name = CmdPasswordVariable.toLatin1();
    const QString value = qEnvironmentVariable(name.constData());
    qunsetenv(name.constData());
    return value;
}

QString ReadElevatedPassword(int fd)
{
    struct stat st;
    // The tests come before any read, because reading from a terminal or an inherited descriptor
    // could block the start. A start without pkexec therefore leaves the descriptor untouched.
    if (!qEnvironmentVariableIsSet("PKEXEC_UID") || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return QString();
    QByteArray data;
    char buffer[512];
    // What the start wrote is there in full before we run, and the pipe ends after it.
    while (data.size() < 4096) {
        // The size is tested before each read of up to 512 bytes, so data can end up somewhat
        // above 4096 bytes, at most 4095 + 512 = 4607. A read interrupted by a signal is repeated;
        // the end of the pipe or another error ends the loop, and what has arrived by then is
        // used.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    // Without a line break the whole content is the password; "abc\nxyz" gives "abc". fromUtf8
    // builds a string of its own, so overwriting data afterwards does not touch the result.
    const qsizetype end = data.indexOf('\n');
    const QString password = QString::fromUtf8(end < 0 ? data : data.left(end));
    data.fill('\0');
    return password;
}

QString StartFileNotFoundText(const QString& fileName)
{
    return u"Quillon\n"_s + _("File") + u"\n\""_s + fileName + u"\"\n"_s + _("not found!");
}

TCommandLineEnvironment ProgramCommandLineEnvironment()
{
    TCommandLineEnvironment env;
    env.ProgramDir = PrgPath;
    env.ProgramName = PrgName;
    env.Today = QDate::currentDate();
    // Taken at once, also when no "/user:" follows, so that no program started later inherits
    // the variable.
    QString given = TakeEnvironmentPassword();
    // The variable has precedence; standard input is read only when it gave nothing.
    if (given.isEmpty())
        given = ReadElevatedPassword(STDIN_FILENO);
    const TSecretText password(given);
    given.fill(QChar(0));
    // The function holds its own copy of the secret and reveals it only when called. The variable
    // is already gone by then, so SetUser cannot read it again and depends on this copy, also when
    // "/user:" occurs twice.
    env.PasswordFromEnvironment = [password] { return password.Reveal(); };
    return env;
}

// The parser keeps a reference to cmd, so the record must outlive it. Values already in the record
// stay until a switch replaces them, which is how the batch default survives parsing.
TCommandLineParser::TCommandLineParser(TCommandLine& cmd, TCommandLineEnvironment env)
    : FCmd(cmd)
    , FEnv(std::move(env))
    , FOwnRandom(QRandomGenerator::securelySeeded())
{
    if (!FEnv.Today.isValid())
        FEnv.Today = QDate::currentDate();
}

// "/home/me/a.buj" is a path because the part before the first colon holds a further "/", while
// "/ini:/etc/a.ini" is a switch because only "ini" is examined. An argument with "-" in front is
// never taken as a task file, even when no switch has that name.
bool TCommandLineParser::IsSwitchArgument(const QString& argument)
{
    if (argument.startsWith(u'-'))
        return true;
    if (!argument.startsWith(u'/'))
        return false;
    // The help switch of the platform the suite comes from; no task file has that name.
    if (argument == u"/?"_s)
        return true;
    const QString word = argument.mid(1).section(u':', 0, 0);
    if (word.contains(u'/'))
        return false;
    // SwitchWords has to hold each word that ParseArgument knows. A word missing there would still
    // work as "-word", but "/word" would be added to the tasks as a path.
    return std::any_of(SwitchWords.begin(), SwitchWords.end(),
                       [&](QStringView w) { return Matches(word, w); });
}

void TCommandLineParser::ParseArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(u'@')) {
            // The fields go straight to ParseArgument and not through this method again, so an
            // "@name" inside a response file is not opened but listed as a task. Since "|" joins
            // the lines, a "|" within a line also splits it into two arguments.
            const QString lines = ReadResponseFile(argument.mid(1));
            if (!lines.isEmpty())
                for (const QString& field : lines.split(u'|'))
                    ParseArgument(field);
        } else {
            ParseArgument(argument);
        }
    }
}

// The quotes keep a blank or comma inside a name apart from the separating comma: a.buj followed
// by "my job.buj" gives a.buj,"my job.buj".
void TCommandLineParser::AddTask(const QString& name)
{
    if (!FCmd.CmdTasks.isEmpty())
        FCmd.CmdTasks += u',';
    FCmd.CmdTasks += QuoteIfContains(name, u" ,");
}

// The six flags are set together, so the last of these words wins: "/force /verify" leaves only
// VerifyTask on. A ForceTask that an earlier "/directory:" turned on is cleared in the same way.
void TCommandLineParser::SetStartRequest(const QString& word)
{
    FCmd.StartTask = Matches(word, u"auto");
    FCmd.ProtTask = Matches(word, u"showlog");
    FCmd.ForceTask = Matches(word, u"force");
    FCmd.CleanTask = Matches(word, u"clean");
    FCmd.VerifyTask = Matches(word, u"verify");
    FCmd.RestTask = Matches(word, u"restore");
}

void TCommandLineParser::SetUser(const QString& value)
{
    // Only the first colon separates, so a password may hold colons itself: "bob:a:b" gives the
    // user bob and the password "a:b".
    const qsizetype colon = value.indexOf(u':');
    FCmd.User = colon < 0 ? value : value.left(colon);
    QString password = colon < 0 ? QString() : value.mid(colon + 1);
    // Cleared before anything is looked up, so that a second "/user:" without a usable password
    // does not keep the password of the first account.
    FCmd.Pwd.Clear();
    bool fromCommandLine = !password.isEmpty();
    // Both "bob" and "bob:" lead here, because an empty password counts as none given.
    if (!fromCommandLine && FEnv.PasswordFromEnvironment)
        password = FEnv.PasswordFromEnvironment();
    if (password.isEmpty())
        return;
    // The prefix is recognised for either source, the command line or the environment. A password
    // in this form returns before the warning about clear text.
    if (password.startsWith(EncipheredPasswordPrefix)) {
        const QString clear = DecryptStoredPassword(password.mid(EncipheredPasswordPrefix.size()));
        password.fill(QChar(0));
        // An empty result counts as unreadable. The user stays set, Pwd stays empty and the notice
        // names only the user.
        if (clear.isEmpty()) {
            FCmd.Notices << SafeFormat(u"The enciphered password for the user %s cannot be "
                                       u"read; it is ignored."_s,
                                       {FCmd.User});
            return;
        }
        FCmd.Pwd = TSecretText(clear);
        return;
    }
    FCmd.Pwd = TSecretText(password);
    password.fill(QChar(0));
    if (fromCommandLine)
        FCmd.Notices << SafeFormat(
            u"The password for the user %s was given in clear on the command line, where other "
            u"users of this computer can read it; give it in %s or in its enciphered form."_s,
            {FCmd.User, CmdPasswordVariable.toString()});
}

void TCommandLineParser::ParseArgument(const QString& argument)
{
    if (argument.isEmpty())
        return;
    if (!IsSwitchArgument(argument)) {
        AddTask(argument);
        return;
    }
    const QString arg = argument.mid(1);
    // v starts as the whole switch without its first character, and the ReadValue that matches
    // cuts it down to the value. The branches are tried in order and the first match decides, so
    // where a shortened word fits several switches, their order here matters.
    QString v = arg;
    if (Matches(arg, u"portable")) {
        FCmd.IsPortable = true;
        const QString folder = u"%progpath%/"_s;
        // Only empty names are filled, so "/ini:", "/taskdir:" and "/logdir:" win over "/portable"
        // whichever comes first: given earlier they are kept, given later they overwrite these
        // values. The placeholder %progpath% stays in the text for a later expansion.
        if (FCmd.IniName.isEmpty())
            FCmd.IniName = folder + FEnv.ProgramName + u".ini"_s;
        if (FCmd.DirName.isEmpty())
            FCmd.DirName = folder + u"tasks"_s;
        if (FCmd.LDir.isEmpty())
            FCmd.LDir = folder + u"logs"_s;
    } else if (ReadValue(v, u"end")) {
        if (Matches(v, u"shutdown")) {
            FCmd.LogOffMode = dmShutdown;
        } else if (Matches(v, u"lockdown")) {
            // Sets the same mode as "shutdown"; LockDown alone tells the two apart, so both lines
            // belong together.
            FCmd.LogOffMode = dmShutdown;
            FCmd.LockDown = true;
        } else if (Matches(v, u"logoff")) {
            FCmd.LogOffMode = dmLogOff;
        } else if (Matches(v, u"hybrid")) {
            FCmd.LogOffMode = dmHybrid;
        } else if (Matches(v, u"restart")) {
            FCmd.LogOffMode = dmRestart;
        } else if (Matches(v, u"poweroff")) {
            FCmd.LogOffMode = dmPowerOff;
        } else if (Matches(v, u"idleoff")) {
            FCmd.LogOffMode = dmIdleOff;
        } else if (Matches(v, u"standby")) {
            // The suspend values go into a field of their own and leave LogOffMode as it was, so
            // "/end:standby" and "/suspend:standby" have the same effect.
            FCmd.SuspendMode = smStandby;
        } else if (Matches(v, u"hibernate")) {
            FCmd.SuspendMode = smHibernate;
        }
    } else if (ReadValue(v, u"suspend")) {
        if (Matches(v, u"standby"))
            FCmd.SuspendMode = smStandby;
        else if (Matches(v, u"hibernate"))
            FCmd.SuspendMode = smHibernate;
    } else if (Matches(arg, u"sched")) {
        // The same number as "/startapp:scheduler", the first entry of the callers below.
        FCmd.StartedBy = 1;
    } else if (ReadValue(v, u"startapp")) {
        static constexpr std::array<QStringView, 5> callers
            = {u"scheduler", u"qvmailsaver", u"qvlauncher", u"qvscheduler", u"qvmon"};
        for (int i = 0; i < int(callers.size()); ++i)
            if (Matches(v, callers[i])) {
                // The position in the list plus one is the caller's number in StartedBy:
                // "qvlauncher" stands at index 2 and gives 3. The order of the list must therefore
                // not change. An unknown caller leaves the earlier number.
                FCmd.StartedBy = i + 1;
                break;
            }
    } else if (ReadValue(v, u"speed")) {
        if (Matches(v, u"fast"))
            FCmd.BuThPr = QThread::HighPriority;
        else if (Matches(v, u"slow"))
            FCmd.BuThPr = QThread::LowestPriority;
    } else if (ReadValue(v, u"ini")) {
        FCmd.IniName = ExpandEnvVariables(v);
    } else if (ReadValue(v, u"zipname")) {
        FCmd.AltZip = ExpandEnvVariables(v);
    } else if (ReadValue(v, u"taskdir")) {
        FCmd.DirName = ExpandEnvVariables(v);
    } else if (ReadValue(v, u"backupdir")) {
        FCmd.SubDir = ExpandEnvVariables(v);
    } else if (ReadValue(v, u"directory")) {
        FCmd.SDir = ExpandEnvVariables(v);
        // Naming a folder to back up is already a request to run, so no separate "/force" is
        // needed.
        FCmd.ForceTask = true;
    } else if (ReadValue(v, u"tempdir")) {
        FCmd.TDir = ExpandEnvVariables(v);
    } else if (ReadValue(v, u"delay")) {
        FCmd.StartDelay = ParseDelay(v);
    } else if (ReadValue(v, u"timeslot") || ReadValue(v, u"gap")) {
        // Both words share one parser, and the whole period is replaced: nothing of an earlier
        // "/timeslot:" or "/gap:" is merged in.
        FCmd.tp = ParseTimeSlot(v);
    } else if (ReadValue(v, u"status")) {
        if (Matches(v, u"normal"))
            FCmd.StatusStyle = ssNormal;
        else if (Matches(v, u"behind"))
            FCmd.StatusStyle = ssBehind;
        else if (Matches(v, u"ontop"))
            FCmd.StatusStyle = ssOnTop;
    } else if (ReadValue(v, u"wait")) {
        // The fallback 5 applies when the switch is there without a readable number; the -1 in the
        // record still means that the switch was absent.
        FCmd.Wt = IntOrDefault(v, 5);
    } else if (ReadValue(v, u"xinst")) {
        FCmd.QvInstance = IntOrDefault(v, 0);
    } else if (ReadValue(v, u"mode")) {
        if (Matches(v, u"full"))
            FCmd.BuM = 1;
        else if (Matches(v, u"differential"))
            FCmd.BuM = 2;
        else if (Matches(v, u"incremental"))
            FCmd.BuM = 3;
    } else if (ReadValue(v, u"lang")) {
        // The language is chosen before any window exists, by the translation set-up.
    } else if (ReadValue(v, u"logmode")) {
        FCmd.Pm = IntOrDefault(v, 0);
    } else if (ReadValue(v, u"logdir")) {
        FCmd.LDir = ExpandEnvVariables(v);
    } else if (Matches(arg, u"noaction")) {
        FCmd.AllowAction = false;
    } else if (ReadValue(v, u"erractions")) {
        FCmd.NoActionOnError = IntOrDefault(v, 0);
    } else if (Matches(arg, u"edit")) {
        FCmd.DoEdit = true;
    } else if (ReadValue(v, u"prompt")) {
        // Unlike the values of "/end:" or "/mode:", an unknown value is not ignored here: whatever
        // matches none of the four words selects iaDelay.
        if (Matches(v, u"wait"))
            FCmd.InterActiveMode = iaPrompt;
        else if (Matches(v, u"quiet"))
            FCmd.InterActiveMode = iaQuiet;
        else if (Matches(v, u"error"))
            FCmd.InterActiveMode = iaErrorPrompt;
        else if (Matches(v, u"silent"))
            FCmd.InterActiveMode = iaQuietError;
        else
            FCmd.InterActiveMode = iaDelay;
    } else if (Matches(arg, u"quiet")) {
        FCmd.InterActiveMode = iaQuiet;
    } else if (Matches(arg, u"hide")) {
        FCmd.NoSplash = true;
    } else if (Matches(arg, u"nosound")) {
        FCmd.SoundOn = false;
    } else if (Matches(arg, u"noupdate")) {
        FCmd.UpdateCheck = false;
    } else if (Matches(arg, u"dark")) {
        FCmd.UseDarkMode = true;
    } else if (Matches(arg, u"stay")) {
        FCmd.StayRun = true;
    } else if (Matches(arg, u"disable")) {
        FCmd.NoAutoMenu = true;
    } else if (Matches(arg, u"parallel")) {
        FCmd.BuParallel = true;
    } else if (ReadValue(v, u"user")) {
        SetUser(v);
    } else if (Matches(arg, u"auto") || Matches(arg, u"showlog") || Matches(arg, u"force")
               || Matches(arg, u"clean") || Matches(arg, u"verify") || Matches(arg, u"restore")) {
        SetStartRequest(arg);
    } else if (ReadValue(v, u"repldrive")) {
        FCmd.ReplSDrv = v;
    } else if (Matches(arg, u"retain")) {
        FCmd.DelTemp = false;
    } else if (Matches(arg, u"reset")) {
        FCmd.ResetForm = true;
    }
}

QString TCommandLineParser::ReadResponseFile(const QString& name) const
{
    QString fileName = name;
    // The current directory is tried first, the program folder second. An absolute name is left as
    // it is, and the error box shows the name after this step.
    if (!QFileInfo::exists(fileName) && !fileName.startsWith(u'/'))
        fileName = FEnv.ProgramDir + fileName;
    // A pipe or device in the place of the file would hang the start.
    quint32 code = 0;
    const int fd = OpenRegularFile(fileName, code);
    QFile file;
    // Once open succeeds, file owns the descriptor and closes it on leaving. When it fails,
    // ownership stays here and the descriptor has to be closed by hand.
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    if (!file.isOpen()) {
        if (ReportMissingResponseFile) {
            // Turned off before the box opens, so that a reading that happens while it is on
            // screen is already silent.
            ReportMissingResponseFile = false;
            ErrorDialog(StartFileNotFoundText(fileName));
        }
        return QString();
    }
    QString text = DecodeAnsiOrUtf8(file.readAll());
    // A byte order mark left in front would keep the first line from beginning with "/" or "-",
    // and a switch there would be taken for a task file.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString result;
    for (const QString& line : text.split(u'\n')) {
        // The cut is made at the first ";" wherever it stands, also inside a name. trimmed() also
        // removes the carriage return of files with CR LF line ends.
        const QString arg = line.section(u';', 0, 0).trimmed();
        if (!arg.isEmpty())
            result += u'|' + arg;
    }
    // Each entry was added with "|" in front, so the first character is dropped: "|/force|a.buj"
    // becomes "/force|a.buj". With no entries the result stays empty.
    return result.mid(1);
}

int TCommandLineParser::ParseDelay(const QString& value) const
{
    const bool onlyDigits
        = std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
    // An empty value also counts as digits only and gives 0.
    if (onlyDigits)
        return std::max(0, IntOrDefault(value, 0));
    qsizetype p = 0;
    while (p < value.size() && value[p].isDigit())
        ++p;
    // The cap of 1,000,000,000 keeps the multiplication by 60 far inside 64 bits; the limit of int
    // is applied after it. A value without leading digits starts from 0.
    qint64 delay = p > 0 ? std::min<qint64>(value.left(p).toLongLong(), 1'000'000'000) : 0;
    // Only the two characters after the digits count, in either order and either case, so "2MR"
    // and "2rm" mean the same. Other letters are ignored: "30X" gives 30.
    const QString flags = value.mid(p, 2).toUpper();
    if (flags.contains(u'M'))
        delay *= 60;
    delay = std::min<qint64>(delay, std::numeric_limits<int>::max());
    if (flags.contains(u'R')) {
        QRandomGenerator& random = FEnv.Random ? *FEnv.Random : FOwnRandom;
        // The minutes are already multiplied in, so "2MR" picks one of 120 seconds and not a whole
        // minute. bounded(120) gives 0 to 119, and the added 1 shifts that to 1 to 120. For 0 or 1
        // no number is drawn, so "0R" gives 1.
        delay = delay <= 1 ? 1 : 1 + qint64(random.bounded(quint32(delay)));
    }
    return int(delay);
}

bool TCommandLineParser::ParseDateYMD(QString& value, TDateTime& date)
{
    const QString digits = value.left(8);
    value.remove(0, 8);
    // Without this test a short text could pass as a date: "2024031" would be read as 1 March
    // 2024, with "1" as the day.
    if (digits.size() < 8)
        return false;
    bool okY = false, okM = false, okD = false;
    const int y = digits.left(4).toInt(&okY);
    const int m = digits.mid(4, 2).toInt(&okM);
    const int d = digits.mid(6, 2).toInt(&okD);
    // Checks the calendar as well as the digits, so "20240230" is refused.
    if (!okY || !okM || !okD || !QDate::isValid(y, m, d))
        return false;
    date = DayValue(QDate(y, m, d));
    return true;
}

TTimePeriod TCommandLineParser::ParseTimeSlot(const QString& value) const
{
    TTimePeriod tp;
    // These defaults stand wherever the text sets nothing: the period runs from yesterday to
    // today, one day long, with the filter off. An empty value returns exactly this.
    tp.Mode = tmOff;
    tp.TmRef = trModify;
    tp.Days = 1;
    tp.DayTime = 0.25;
    tp.Dat1 = DayValue(FEnv.Today) - 1;
    tp.Dat2 = DayValue(FEnv.Today);
    if (value.isEmpty())
        return tp;
    QString s = value;
    QChar c = s[0];
    if (c >= u'a' && c <= u'z')
        c = c.toUpper();
    // A leading C or B only chooses which file time is compared and is then removed, so the rest
    // follows the same rules as without it. "C+20240101" gives trCreate and tmNewer with Dat1 at 1
    // January 2024; a "C" alone has nothing left to read and is an error.
    if (c == u'C' || c == u'B') {
        tp.TmRef = c == u'C' ? trCreate : trBoth;
        if (s.size() < 2) {
            tp.Mode = tmError;
            return tp;
        }
        s.remove(0, 1);
        c = s[0].toUpper();
    }
    if (c.isDigit()) {
        if (!ParseDateYMD(s, tp.Dat1)) {
            tp.Mode = tmError;
            return tp;
        }
        if (!s.isEmpty()) {
            // Whatever character stands between the two dates is skipped unchecked.
            // "20240101-20240131" leaves "-20240131" after the first date; a single date gives a
            // span whose two ends are the same day.
            s.remove(0, 1);
            if (!ParseDateYMD(s, tp.Dat2)) {
                tp.Mode = tmError;
                return tp;
            }
        } else {
            tp.Dat2 = tp.Dat1;
        }
        tp.Mode = tmSpan;
        return tp;
    }
    // Removes the sign or letter held in c, so that the helpers below start at the date or number
    // after it.
    s.remove(0, 1);
    const auto dateInto = [&](TDateTime& date, TTimeMode mode) {
        tp.Mode = ParseDateYMD(s, date) ? mode : tmError;
    };
    // "D7" gives tmLastDays with Days 7. When the number is missing or unreadable the mode is
    // tmError and Days keeps its default of 1.
    const auto daysInto
        = [&](TTimeMode mode) { tp.Mode = ReadInteger(s, tp.Days) ? mode : tmError; };
    switch (c.unicode()) {
    case u'+':
        dateInto(tp.Dat1, tmNewer);
        break;
    case u'-':
        dateInto(tp.Dat2, tmOlder);
        break;
    case u'T':
        dateInto(tp.Dat1, tmToday);
        break;
    case u'D':
        daysInto(tmLastDays);
        break;
    case u'O':
        daysInto(tmPrevDays);
        break;
    case u'U':
        tp.Mode = tmUpdate;
        break;
    // A first character not listed above is no error but selects tmPrompt, and the text after it
    // is ignored.
    default:
        tp.Mode = tmPrompt;
        break;
    }
    return tp;
}

QString CommandLineUsage(const QString& programName)
{
    QString text
        = SafeFormat(_("Usage: %s [switches] [task files] [@response file]"), {programName});
    text += u"\n"_s
        + _("Runs backup tasks (\".buj\") and restore, verify and cleanup tasks. Without a task\n"
            "or a batch switch it opens the main window, which needs a display.")
        + u"\n\n"_s + _("An unattended backup:")
        + SafeFormat(u"\n  %s /force /prompt:quiet /path/to/task.buj\n\n"_s, {programName})
        + _("Switches begin with \"/\" or \"-\"; a switch word may be cut to its first letters.")
        + u"\n"_s;
    // The descriptions stay in English in this table and are translated one by one in the loop
    // below, because a static table of literals is fixed before the language matters.
    static const char* const switches[][2] = {
        {"/force", "runs the task files given, or else the automatic-backup slots"},
        {"/auto", "runs the slots that are due, then waits for the next ones"},
        {"/restore /verify /clean", "runs the restore, verify or cleanup tasks given"},
        {"/showlog", "shows the log of the task given"},
        {"/edit", "opens the task given in the editor"},
        {"/parallel", "runs the task files given side by side"},
        {"/prompt:MODE", "wait, quiet, error or silent: what a run may ask"},
        {"/quiet", "the same as /prompt:quiet"},
        {"/ini:FILE", "the settings file"},
        {"/portable", "settings, tasks and logs in the program's folder"},
        {"/taskdir:DIR /logdir:DIR /tempdir:DIR", "the folders of tasks, logs and temporary files"},
        {"/backupdir:DIR", "the destination folder instead of the task's"},
        {"/directory:DIR", "backs up this folder with the task given"},
        {"/zipname:NAME", "the name of the zip archive"},
        {"/mode:MODE", "full, differential or incremental"},
        {"/timeslot:SLOT /gap:SLOT", "the file-date filter"},
        {"/logmode:N", "the log mode"},
        {"/delay:N /wait:SECONDS", "the start delay and the wait of a run's last display"},
        {"/status:STYLE", "normal, behind or ontop: the progress window"},
        {"/speed:SPEED", "fast or slow"},
        {"/end:ACTION",
         "shutdown, lockdown, logoff, hybrid, restart, poweroff, idleoff, standby or "
         "hibernate after the runs"},
        {"/suspend:MODE", "standby or hibernate after the runs"},
        {"/noaction /erractions:MASK", "no action after the runs; none after these errors"},
        {"/user:NAME", "the account of the run (its password in QARVON_PASSWORD)"},
        {"/repldrive:DRIVE", "another drive for the sources of a forced run"},
        {"/retain /reset /hide /nosound /noupdate /dark /stay /disable", ""},
        {"/sched /startapp:CALLER /xinst:N /lang:CODE", ""},
    };
    for (const auto& [name, what] : switches) {
        const QString left = u"  "_s + QString::fromLatin1(name);
        text += left;
        // An empty description adds no padding and is not looked up; in gettext catalogs the empty
        // message belongs to the header entry.
        if (*what)
            text += QString(qMax(1, 40 - int(left.size())), u' ') + Translate(what);
        text += u'\n';
    }
    text += u"\n"_s
        + _("Exit status: 0 success, 1 task file not found, 2 destination not available,\n"
            "3 source directory not found, 4 errors during the run, 5 cancelled,\n"
            "6 invalid task configuration.")
        + u'\n';
    return text;
}

} // namespace qv
