#include "base/ProcessUtils.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "platform/ChildProcess.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace qv {

namespace {

std::atomic<bool> AbortFlag {false};

constexpr int WaitStep = 100;
// pkexec's own exit statuses: the user dismissed the authentication, or was not authorised.
constexpr int PkexecDismissed = 126;
constexpr int PkexecNotAuthorised = 127;

class TQtDesktopOpener : public TDesktopOpener
{
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

TQtDesktopOpener QtOpener;
TDesktopOpener* Opener = &QtOpener;
TTextDisplayHandler TextDisplay;
TLogonStarter LogonStarter;

void HandleEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lines as a text list takes them from a text: a final line break ends the last line.
QStringList TextLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The result of a program's exit code: 0, or the code with the flag.
int ExitResult(int exitCode)
{
    return exitCode == 0 ? 0 : ExitCodeFlag | exitCode;
}

QString ErrorMessage(quint32 code)
{
    QString text = WinErrorMessage(code);
    return text.isEmpty() ? SystemErrorText(code) : text;
}

// Waits for an ended or running child as WaitForProcess does, without closing the handle.
bool WaitForChild(TProcessHandle handle, int timeout)
{
    if (timeout != 0)
        return WaitForChildEnd(handle, std::abs(timeout));
    while (!WaitForChildEnd(handle, WaitStep))
        HandleEvents();
    return true;
}

// The shell code that pkexec runs as root: pkexec starts its program in root's home folder,
// so the folder, the program and its arguments follow as arguments of the script, which never
// holds any of them.
const QString ElevatedScript = QStringLiteral("cd -- \"$1\" || exit 125\nshift\nexec \"$@\"");

// The command after pkexec; the process shows it as its arguments once authorised.
QStringList ElevatedCommand(const QString& dir, const QString& program, const QStringList& args)
{
    return QStringList {QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"),
                        ElevatedScript,
                        QStringLiteral("sh"),
                        dir,
                        program}
    + args;
}

// Starts Command through pkexec and waits until the user has been authorised (true) or pkexec
// has ended (false, with Error set for a refusal). 0 is returned in Error when the command
// itself ended at once; its result is in ExitCode.
bool StartThroughPkexec(const QStringList& command, TChildProcess& child, quint32& error,
                        const QByteArray& input = QByteArray())
{
    error = 0;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
        error = ERROR_CALL_NOT_IMPLEMENTED;
        return false;
    }
    // pkexec hands its standard input on to the program it starts.
    child.SetInput(input);
    error = child.Start(QStringList {pkexec} + command, QString());
    if (error)
        return false;
    // Before the authorisation the process still runs pkexec (or a script standing in for it),
    // whose arguments end with Command; pkexec then replaces itself with Command.
    for (;;) {
        if (child.WaitForEnd(WaitStep)) {
            if (child.ExitCode() == PkexecDismissed)
                error = ERROR_CANCELLED;
            else if (child.ExitCode() == PkexecNotAuthorised)
                error = ERROR_ACCESS_DENIED;
            return false;
        }
        QStringList shown;
        if (!ReadProcessArgs(child.Pid(), shown))
            return true; // hidden from us: the start itself has succeeded
        const bool inPkexec = shown.size() > command.size()
            && std::equal(command.begin(), command.end(), shown.end() - command.size());
        if (!shown.isEmpty() && !inPkexec)
            return true;
        HandleEvents();
    }
}

int OpenWithDesktop(const QString& file, const QString& dir)
{
    if (file.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    const QString path = QDir(dir.isEmpty() ? QDir::currentPath() : dir).absoluteFilePath(file);
    QUrl url;
    if (QFileInfo::exists(path)) {
        url = QUrl::fromLocalFile(path);
    } else {
        // Not a file: a URL with a scheme ("https:", "mailto:"), never a path.
        url = QUrl(file);
        if (file.startsWith(u'/') || !url.isValid() || url.scheme().size() < 2)
            return ERROR_FILE_NOT_FOUND;
    }
    return DesktopOpener().OpenUrl(url) ? 0 : int(ERROR_NO_ASSOCIATION);
}

// The run of RunConsoleProgram and RunConsoleCommand; Title names the program in the text
// display.
int RunCommand(const QStringList& command, const QString& title, const QString& workDir,
               quint8 flags, int timeout, bool keepExit, QStringList* output,
               const QStringList& environment, bool* signalled)
{
    AbortFlag = false;
    if (signalled)
        *signalled = false;
    const bool console = flags & pfConsole;
    const bool ownConsole = console && (flags & pfNewConsole);
    const bool capture = console && !ownConsole;
    if (console && output)
        output->clear();
    TChildProcess child;
    if (capture && !child.CapturePipe(flags & pfStdErr)) {
        if (flags & pfShowErrors)
            ShowErrorMessage(_("Error executing process"), _("Stdout pipe creation failed"),
                             dmActiveForm);
        return PipeCreateFailed;
    }
    child.SetEnvironment(environment);
    if (const quint32 err = child.Start(command, workDir, ownConsole))
        return int(err);

    bool ended;
    if (timeout != 0) {
        ended = child.WaitForEnd(std::abs(timeout));
    } else {
        while (!(ended = child.WaitForEnd(WaitStep)) && !AbortFlag)
            HandleEvents();
    }
    int result = ended ? 0 : WaitTimeout;
    if (ended || keepExit) {
        const int code = ended ? child.ExitCode() : StillActive;
        if (code >= 1 && code <= 65535)
            result = ExitCodeFlag | code;
        if (signalled)
            *signalled = ended && child.Signalled();
    }
    // A program of its own console is ended when the wait ends, also after a time-out.
    if (ownConsole)
        child.Kill();

    if (capture && (result == 0 || (result & ExitCodeFlag))) {
        const QString text = DecodeAnsiOrUtf8(child.TakeOutput());
        if (output)
            *output = TextLines(text);
        else if ((flags & pfShowOutput) && !text.isEmpty()) {
            if (TextDisplay)
                TextDisplay(title, text);
            else
                InfoDialog(title + u'|' + text);
        }
    }
    AbortFlag = false;
    return result;
}

} // namespace

QStringList CommandLineArgs(const QString& cmdLine)
{
    // Only blanks and tabs separate, as in the command lines the suite writes (shortcuts, switch
    // values), which quote nothing else: a line break or another control character in a file
    // name stays in its argument.
    const auto isSeparator = [](QChar c) { return c == u' ' || c == u'\t'; };
    // A quoted part may begin anywhere in a field ("--exclude="My Files""): the field ends only
    // at white space outside quotes, so no quote ever splits one argument into two.
    QStringList args;
    const qsizetype n = cmdLine.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && isSeparator(cmdLine[i]))
            ++i;
        if (i >= n)
            return args;
        QString arg;
        bool quoted = false;
        for (; i < n; ++i) {
            const QChar c = cmdLine[i];
            if (c == u'"') {
                if (quoted && i + 1 < n && cmdLine[i + 1] == u'"') {
                    arg += c;
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (!quoted && isSeparator(c)) {
                break;
            } else {
                arg += c;
            }
        }
        args.append(arg);
    }
}

int RunConsoleProgram(const QString& cmdLine, const QString& workDir, quint8 flags, int timeout,
                      bool keepExit, QStringList* output)
{
    return RunCommand(CommandLineArgs(cmdLine), cmdLine, workDir, flags, timeout, keepExit, output,
                      {}, nullptr);
}

int RunConsoleCommand(const QStringList& command, const QString& workDir, quint8 flags, int timeout,
                      bool keepExit, QStringList* output, const QStringList& environment,
                      bool* signalled)
{
    return RunCommand(command, command.join(u' '), workDir, flags, timeout, keepExit, output,
                      environment, signalled);
}

void AbortProcessWait()
{
    AbortFlag = true;
}

TProcessHandle StartProcess(const QString& cmdLine, const QString& workDir)
{
    return StartProcessCommand(CommandLineArgs(cmdLine), workDir);
}

TProcessHandle StartProcessCommand(const QStringList& command, const QString& workDir)
{
    TChildProcess child;
    if (const quint32 err = child.Start(command, workDir))
        throw EProcessError(ErrorMessage(err));
    return child.Release();
}

TProcessHandle StartProcessAsUser(const QString& user, const QString& domain,
                                  const QString& password, const QString& cmdLine,
                                  const QString& workDir)
{
    TProcessInformation info;
    const QStringList command = CommandLineArgs(cmdLine);
    const bool started = LogonStarter
        ? LogonStarter(user, domain, password, command, workDir, info)
        : StartProcessWithLogon(user, domain, password, command, {}, workDir, info);
    if (!started)
        throw EProcessError(SystemErrorText(info.ErrorCode ? info.ErrorCode : ERROR_LOGON_FAILURE));
    return info.ProcessId;
}

int WaitForProcess(TProcessHandle handle, int timeout, bool keepExitOnTimeout)
{
    if (handle <= 0)
        return ERROR_INVALID_HANDLE;
    const bool ended = WaitForChild(handle, timeout);
    if (!ended && !keepExitOnTimeout)
        return WaitTimeout;
    int code = 0;
    bool signalled = false;
    if (ended) {
        if (!ReapChild(handle, code, signalled))
            return ERROR_INVALID_HANDLE;
    } else if (!ReapChild(handle, code, signalled, true)) {
        // Runs on: its handle is let go of all the same.
        ReleaseChild(handle);
        code = StillActive;
    }
    return ended || code != 0 ? ExitResult(code) : WaitTimeout;
}

void CloseProcessHandle(TProcessHandle handle)
{
    ReleaseChild(handle);
}

int ShellExecuteWait(const QString& aFile, const QString& aParams, const QString& aDir,
                     bool asAdmin, int timeout, bool keepExitOnTimeout)
{
    if (!aDir.isEmpty() && !QFileInfo(aDir).isDir())
        return ERROR_DIRECTORY;
    QString program;
    const quint32 found = FindProgram(aFile, aDir, program);
    const QStringList args = CommandLineArgs(aParams);
    TChildProcess child;
    if (!asAdmin || IsElevated()) {
        if (found != 0)
            return asAdmin ? int(found) : OpenWithDesktop(aFile, aDir);
        if (const quint32 err = child.Start(QStringList {aFile} + args, aDir))
            return int(err);
    } else {
        if (found != 0)
            return int(found);
        const QString dir = aDir.isEmpty() ? QDir::currentPath() : QDir(aDir).absolutePath();
        quint32 err = 0;
        if (!StartThroughPkexec(ElevatedCommand(dir, program, args), child, err))
            return err ? int(err) : ExitResult(child.ExitCode());
    }
    const TProcessHandle handle = child.Release();
    const int result = WaitForProcess(handle, std::abs(timeout), keepExitOnTimeout);
    // Only a time-out without the exit code leaves the handle open.
    if (result == WaitTimeout && !keepExitOnTimeout)
        CloseProcessHandle(handle);
    return result;
}

bool StartElevated(const QString& aFile, const QString& aParams)
{
    return StartElevated(aFile, CommandLineArgs(aParams));
}

bool StartElevated(const QString& aFile, const QStringList& args, const QByteArray& input)
{
    if (IsElevated())
        return false;
    QString program;
    if (FindProgram(aFile, QString(), program) != 0)
        return false;
    TChildProcess child;
    quint32 err = 0;
    // A program that has already ended without a refusal of pkexec was started.
    return StartThroughPkexec(ElevatedCommand(QDir::currentPath(), program, args), child, err,
                              input)
        || err == 0;
}

QUrl WebAddress(const QString& setting)
{
    const QUrl url(setting.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https"))
        || url.host().isEmpty())
        return QUrl();
    return url;
}

TDesktopOpener& DesktopOpener()
{
    return *Opener;
}

void SetDesktopOpener(TDesktopOpener* opener)
{
    Opener = opener ? opener : &QtOpener;
}

void SetTextDisplayHandler(TTextDisplayHandler handler)
{
    TextDisplay = std::move(handler);
}

void SetLogonStarter(TLogonStarter starter)
{
    LogonStarter = std::move(starter);
}

} // namespace qv
