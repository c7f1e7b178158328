#include "engine/ExtPrograms.h"

#include "base/DesktopEntry.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/Placeholders.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The placeholders of a command line in the order of replacement.
constexpr std::array<QStringView, 10> ProgramPlaceholders = {
    u"%taskname%", u"%dest%",     u"%zipname%",  u"%sysdir%",  u"%taskdir%",
    u"%progpath%", u"%username%", u"%password%", u"%logfile%", u"%status%",
};
constexpr int PasswordIndex = 7;

// A value is first put in as a marker of noncharacters, which no placeholder and no variable
// name can match, and only after every expansion as its text: a destination or password that
// holds "%…%" is passed on as it stands.
QString Marker(int index)
{
    return QString(QChar(0xFDD0)) + QChar(0xFDE0 + index) + QChar(0xFDD1);
}

const QString ProgramLinePrefix = u"  ### "_s;

// A folder without trailing delimiter (the root stays "/").
QString FolderName(const QString& dir)
{
    return dir.isEmpty() ? dir : QDir::cleanPath(dir);
}

// An argument in the quoting the command lines of the suite use, so that the text can be split
// into the same arguments again.
QString QuotedArgument(const QString& arg)
{
    return arg.isEmpty() ? u"\"\""_s : QuoteIfContains(arg, u" \t\"");
}

QString JoinArguments(const QStringList& args)
{
    QStringList quoted;
    for (const QString& arg : args)
        quoted << QuotedArgument(arg);
    return quoted.join(u' ');
}

bool IsExecutable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// The first line of a script after "#!", empty when the file does not begin with it.
QString InterpreterLine(const QString& path, bool& isElf)
{
    isElf = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(256);
    isElf = head.startsWith("\x7f"
                            "ELF");
    if (!head.startsWith("#!"))
        return QString();
    const qsizetype end = head.indexOf('\n');
    return QString::fromUtf8(head.mid(2, end < 0 ? -1 : end - 2)).trimmed();
}

// The program file of the first argument: a name with a "/" as written when it is a full path,
// else in the task folder; a bare name in PATH, then in the task folder. Empty when none is a
// file.
QString FindProgramFile(const QString& name, const QString& taskDir)
{
    if (name.isEmpty())
        return QString();
    QStringList candidates;
    if (name.startsWith(u'/')) {
        candidates << name;
    } else {
        if (!name.contains(u'/'))
            candidates << QStandardPaths::findExecutable(name);
        if (!taskDir.isEmpty())
            candidates << QDir(taskDir).absoluteFilePath(name);
    }
    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.exists() && !info.isDir())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return QString();
}

// How a program is started: a command and its folder, or an address the desktop opens.
struct TProgramStart
{
    QStringList Command;
    QString WorkDir;
    QString Url;
    // The program may also be a script without "#!": it then runs through /bin/sh.
    bool ShellFallback = false;
};

// The start of the found program File with the other arguments Args: a desktop entry by its
// Exec line (its arguments are not passed), a script with "#!" directly or, when it may not be
// run, through the interpreter its first line names; a text without "#!" through /bin/sh.
// 0, or the error code of an entry that cannot be started.
quint32 ProgramStart(const QString& file, const QStringList& args, const QString& taskDir,
                     TProgramStart& start)
{
    start = {};
    start.WorkDir = taskDir;
    if (file.endsWith(u".desktop"_s, Qt::CaseInsensitive)) {
        QMap<QString, QString> keys;
        if (const quint32 err = ReadDesktopFile(file, u"Desktop Entry"_s, keys))
            return err;
        if (keys.value(u"Type"_s) == u"Link"_s) {
            start.Url = keys.value(u"URL"_s);
            return start.Url.isEmpty() ? ERROR_INVALID_DATA : ERROR_SUCCESS;
        }
        QStringList exec;
        if (!DesktopExecToArgs(keys.value(u"Exec"_s), exec) || exec.isEmpty())
            return ERROR_INVALID_DATA;
        start.Command
            = ExpandDesktopFieldCodes(exec, keys.value(u"Name"_s), keys.value(u"Icon"_s), file);
        if (const QString path = keys.value(u"Path"_s); !path.isEmpty())
            start.WorkDir = path;
        return start.Command.isEmpty() ? ERROR_INVALID_DATA : ERROR_SUCCESS;
    }
    bool isElf = false;
    const QString interpreter = InterpreterLine(file, isElf);
    if (IsExecutable(file) || isElf) {
        start.Command = QStringList {file} + args;
        start.ShellFallback = interpreter.isEmpty() && !isElf;
    } else if (!interpreter.isEmpty()) {
        // As the kernel reads the line: the interpreter and at most one argument.
        const qsizetype blank = interpreter.indexOf(QRegularExpression(u"[ \t]"_s));
        start.Command << interpreter.left(blank);
        if (blank > 0)
            start.Command << interpreter.mid(blank + 1).trimmed();
        start.Command << file << args;
    } else {
        start.Command = QStringList {u"/bin/sh"_s, file} + args;
    }
    return ERROR_SUCCESS;
}

QString SignalName(int signal)
{
    const char* name = ::strsignal(signal);
    return name ? QString::fromLocal8Bit(name) : QString::number(signal);
}

} // namespace

TExtProgContext TExtProgContext::FromTask(const TTaskData& task, const QString& baseDest)
{
    TExtProgContext context;
    context.ActTaskName = task.ActTaskName;
    context.BaseDest = baseDest;
    context.ZipName = task.ZipName;
    context.DestMode = task.DestMode;
    context.CmdEnc = task.CmdEnc;
    context.TaskDir = ActiveTaskDir;
    return context;
}

TExternalPrograms::TExternalPrograms(TExtProgContext context, TRunLog& log,
                                     TRunProgressView& progress)
    : FContext(std::move(context))
    , FLog(log)
    , FProgress(progress)
{
}

QString TExternalPrograms::ExpandArgument(const QString& arg, const QString& statusText,
                                          const QString* password, bool envVars) const
{
    std::array<QString, ProgramPlaceholders.size()> values;
    QString text = arg;
    for (size_t i = 0; i < ProgramPlaceholders.size(); ++i) {
        const QStringView placeholder = ProgramPlaceholders[i];
        if (!text.contains(placeholder, Qt::CaseInsensitive))
            continue;
        QString& value = values[i];
        switch (i) {
        case 0:
            value = FContext.ActTaskName;
            break;
        case 1:
            value = ResolvedVolumePath(FContext.BaseDest, false);
            break;
        case 2:
            if (FContext.DestMode >= 4 && FContext.DestMode <= 7)
                value = FContext.ZipName;
            break;
        case 3:
            value = FolderName(GetSystemDir());
            break;
        case 4:
            value = FolderName(FContext.TaskDir);
            break;
        case 5:
            value = FolderName(PrgPath);
            break;
        case 6:
            value = GetCurrentUserName();
            break;
        case PasswordIndex:
            value = password ? *password : _("<password prompt>");
            break;
        case 8:
            value = FLog.LastLogFile();
            break;
        case 9:
            value = statusText;
            break;
        }
        text.replace(placeholder.toString(), Marker(int(i)), Qt::CaseInsensitive);
    }
    text = ExpandDatePlaceholders(text, 0);
    if (envVars)
        text = ExpandEnvVars(text);
    for (size_t i = 0; i < ProgramPlaceholders.size(); ++i)
        text.replace(Marker(int(i)), values[i]);
    return text;
}

QString TExternalPrograms::ExpandProgramCommand(const QString& command,
                                                const QString& statusText) const
{
    return ExpandArgument(command, statusText, nullptr, false);
}

QString TExternalPrograms::ShownCommand(const QString& command, const QString& statusText) const
{
    if (FContext.CmdEnc == 1)
        return _("Hidden command line");
    QStringList shown;
    for (const QString& arg : CommandLineArgs(command))
        shown << ExpandArgument(arg, statusText, nullptr, true);
    return JoinArguments(shown);
}

void TExternalPrograms::ShowExternalProgram(const QString& hint, const QString& prompt)
{
    FProgress.SetDestination(FContext.BaseDest);
    FProgress.SetSourceType(ssNoSrc);
    FProgress.SetActionHint(hint);
    FProgress.SetPrompt(prompt);
    FProgress.SetLockStatus(2);
    FProgress.Refresh();
}

TExtProgResult TExternalPrograms::RunExternalProgram(const TExternalProg& prog,
                                                     TInteraction interAct, int status)
{
    if (prog.Command.isEmpty() || !(prog.Wait & ExtProgEnabled))
        return {epNotRun, 0};
    const bool afterBackup = status >= 0;
    const QString title
        = afterBackup ? _("External program after backup") : _("External program before backup");
    const QString statusText = afterBackup ? QString::number(status) : QString();

    // The password lives only for this call.
    QString password;
    const bool usesPassword
        = prog.Command.contains(ProgramPlaceholders[PasswordIndex], Qt::CaseInsensitive);
    if (usesPassword
        && !AskUnicodePassword(CenterOnMainForm, title,
                               SafeFormat(_("Executing the external program:\n%s\nrequires a "
                                            "password!"),
                                          {ExpandProgramCommand(prog.Command, statusText)}),
                               password))
        return {epFailed, 0};
    const bool usesLog = prog.Command.contains(u"%logfile%"_s, Qt::CaseInsensitive);

    // Split first, then expand inside each argument: no value can add, join or end an
    // argument, and nothing is ever read by a shell.
    QStringList args;
    for (const QString& arg : CommandLineArgs(prog.Command))
        args << ExpandArgument(arg, statusText, &password, true);
    const QString cmdText = ShownCommand(prog.Command, statusText);
    const bool elevated = (prog.Wait & ExtProgElevated) && !IsElevated();
    const bool prompting = interAct == iaPrompt || interAct == iaErrorPrompt;

    const QString file
        = args.isEmpty() ? QString() : FindProgramFile(args.first(), FContext.TaskDir);
    if (file.isEmpty()) {
        FLog.WriteToLog(1,
                        ProgramLinePrefix
                            + SafeFormat(_("External program not found:%s%s"), {u" "_s, cmdText}));
        if (prompting)
            FProgress.ShowError(
                SafeFormat(_("External program not found:%s%s"), {u"\n"_s, cmdText}));
        return {epNotFound, 0};
    }
    FLog.WriteToLog(3,
                    ProgramLinePrefix + SafeFormat(_("Starting external program: %s"), {cmdText}));

    TProgramStart start;
    int r = int(ProgramStart(file, args.mid(1), FContext.TaskDir, start));
    bool signalled = false;
    if (r == 0) {
        if (usesLog)
            FLog.ReleaseLogFile(1);
        const qint64 limit = qint64(prog.Wait & ExtProgTimeMask) * 1000;
        if (!start.Url.isEmpty()) {
            // A link has no process of its own to wait for.
            r = DesktopOpener().OpenUrl(QUrl(start.Url)) ? 0 : int(ERROR_NO_ASSOCIATION);
        } else if (elevated) {
            // pkexec clears the environment: the password reaches the program only where its
            // command line names it.
            QStringList params = start.Command.mid(1);
            for (QString& param : params)
                param = QuotedArgument(param);
            r = ShellExecuteWait(start.Command.first(), params.join(u' '), start.WorkDir, true,
                                 int(limit), false);
        } else {
            const quint8 flags = (prog.Wait & ExtProgShowConsole) ? quint8(pfConsole | pfNewConsole)
                                                                  : quint8(pfConsole);
            QStringList environment;
            if (usesPassword)
                environment << ExtProgPasswordVariable.toString() + u'=' + password;
            r = RunConsoleCommand(start.Command, start.WorkDir, flags, int(limit), false, nullptr,
                                  environment, &signalled);
            // What a shell does with a program the system cannot run: read it as a script.
            if (r == int(ERROR_BAD_EXE_FORMAT) && start.ShellFallback)
                r = RunConsoleCommand(QStringList {u"/bin/sh"_s} + start.Command, start.WorkDir,
                                      flags, int(limit), false, nullptr, environment, &signalled);
        }
        if (usesLog)
            FLog.ReopenLogFile(1);
    }
    return EvaluateProgramEnd(prog, afterBackup, r, signalled, cmdText, prompting);
}

TExtProgResult TExternalPrograms::EvaluateProgramEnd(const TExternalProg& prog, bool afterBackup,
                                                     int r, bool signalled, const QString& cmdText,
                                                     bool prompting)
{
    const QString errorText = _("Error executing:%s%s");
    const auto failed = [&](const QString& detail) {
        FLog.WriteToLog(
            1, ProgramLinePrefix + SafeFormat(errorText, {u" "_s, cmdText}) + u" -> "_s + detail);
        if (prompting)
            FProgress.ShowError(SafeFormat(errorText, {u"\n"_s, cmdText}) + u'\n' + detail);
    };
    if (r == 0) {
        FLog.WriteToLog(
            1, ProgramLinePrefix + SafeFormat(_("External program was successful: %s"), {cmdText}));
        return {epSuccess, 0};
    }
    if (r & ExitCodeFlag) {
        const int code = r & ~ExitCodeFlag;
        if (signalled) {
            // Killed, not ended: whatever the exit code rule accepts, this is no result.
            failed(SafeFormat(_("Ended by signal %d (%s)"), {code - 128, SignalName(code - 128)}));
            return {epFailed, int(ERROR_PROCESS_ABORTED)};
        }
        // An exit status has 8 bits: anything else is no exit code a rule may accept.
        const bool fits = code >= 1 && code <= 255;
        const bool accepted = fits
            && (afterBackup ? (prog.ErrorLevel & PostIgnoreErrorLevel) != 0
                            : code < prog.ErrorLevel);
        if (accepted) {
            FLog.WriteToLog(1,
                            ProgramLinePrefix
                                + SafeFormat(_("External program (%s) returned accepted "
                                               "errorlevel: %u"),
                                             {cmdText, unsigned(code)}));
            return {epSuccess, code};
        }
        failed(SafeFormat(_("Returned errorlevel = %u"), {unsigned(code)}));
        return {epRejected, code};
    }
    if (r == int(WAIT_TIMEOUT)) {
        const QString text = SafeFormat(_("Time out executing external program: %s"), {cmdText});
        FLog.WriteToLog(1, ProgramLinePrefix + text);
        TExtProgResult result {epFailed, int(WAIT_TIMEOUT)};
        if ((prog.Wait & ExtProgIgnoreTimeout)
            || (prompting && FProgress.Confirm(text + u'\n' + _("Continue backup?"))))
            result.Status = epSuccess;
        return result;
    }
    failed(SystemErrorText(quint32(r)));
    return {epFailed, r};
}

} // namespace qv
