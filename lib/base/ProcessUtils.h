// Starting programs, waiting for them with the event loop running, their output; opening files and
// addresses on the desktop.
#pragma once

#include "platform/LogonProcess.h"
#include "platform/QvErrors.h"
#include "platform/WinError.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <functional>

namespace qv {

// Results of the run-and-wait routines: 0 when the program ended with exit code 0,
// ExitCodeFlag with the program's non-zero exit code in the low bits (128 + the signal number
// for a program a signal ended), WaitTimeout when the wait ended first, any other value the
// Windows error code of the failed start. The flag value stays inside the program; it is never
// a process exit status.
inline constexpr int ExitCodeFlag = 0x20000000;
inline constexpr int WaitTimeout = WAIT_TIMEOUT;
// The exit code of a program that is still running.
inline constexpr int StillActive = 259;
// RunConsoleProgram: no output pipe could be made.
inline constexpr int PipeCreateFailed = 535;

// The start error of StartProcess and StartProcessAsUser.
class EProcessError : public EQvError
{
public:
    using EQvError::EQvError;
};

// Flags of RunConsoleProgram.
enum TProcessFlag : quint8 {
    // A console program: no window; its standard output goes into a pipe and is collected.
    // Without it the program starts with our standard output and error.
    pfConsole = 0x01,
    // With pfConsole: standard error into the same pipe.
    pfStdErr = 0x02,
    // With pfConsole: nothing is collected, and the program (with every process of its
    // process group) is ended when the wait ends.
    pfNewConsole = 0x04,
    // With pfConsole and no output list: non-empty output is shown in the text display.
    pfShowOutput = 0x08,
    // A pipe that cannot be made is reported in a message box.
    pfShowErrors = 0x10,
};

// A started process: the id of our child, which the caller waits for (WaitForProcess) or
// releases (CloseProcessHandle); 0 for none.
using TProcessHandle = qint64;

// The arguments of a command line: fields separated by blanks or tabs; a part of a field in
// double quotes may hold them, and "" inside quotes is a double quote. Other characters
// (backslashes, single quotes) are taken as they stand.
QStringList CommandLineArgs(const QString& cmdLine);

// Runs CmdLine in WorkDir (ours when empty) and waits: Timeout ms (its absolute value), or with
// Timeout 0 without limit while the caller's events are handled every 100 ms, until
// AbortProcessWait. A result with ExitCodeFlag also comes from KeepExit after a time-out
// (StillActive while the program runs on). When the result is 0 or carries the flag, the
// collected output (UTF-8, else Windows-1252) replaces Output's lines; otherwise Output is
// emptied. A program that outlasts the wait goes on running unless pfNewConsole ends it.
int RunConsoleProgram(const QString& cmdLine, const QString& workDir, quint8 flags, int timeout,
                      bool keepExit, QStringList* output = nullptr);
// RunConsoleProgram for a command given as its arguments (the program first), which are passed
// as they stand. Environment adds "NAME=value" entries to the child's environment, replacing
// ours of the same name. Signalled, when given, tells whether a signal ended the program (the
// result then carries 128 + the signal number as its exit code).
int RunConsoleCommand(const QStringList& command, const QString& workDir, quint8 flags, int timeout,
                      bool keepExit, QStringList* output = nullptr,
                      const QStringList& environment = {}, bool* signalled = nullptr);
// Ends the running wait of RunConsoleProgram without time-out, which then gives WaitTimeout.
void AbortProcessWait();

// Starts CmdLine in WorkDir (ours when empty) with our standard output and error; raises
// EProcessError with the system's text of the error.
TProcessHandle StartProcess(const QString& cmdLine, const QString& workDir);
// StartProcess for a command given as its arguments (the program first), passed as they stand.
TProcessHandle StartProcessCommand(const QStringList& command, const QString& workDir);
// Starts CmdLine as User with the user's login environment (platform/WinApiUtils.h
// StartProcessWithLogon); raises EProcessError with the error text and code "… (0x0000052E)".
TProcessHandle StartProcessAsUser(const QString& user, const QString& domain,
                                  const QString& password, const QString& cmdLine,
                                  const QString& workDir);
// Waits Timeout ms, or with Timeout 0 without limit while the caller's events are handled
// every 100 ms. After a time-out without KeepExitOnTimeout: WaitTimeout, and the handle stays
// open. Otherwise the handle is closed and the result is 0, the exit code with ExitCodeFlag
// (StillActive for a program that runs on), or 6 for a handle that is no child of ours.
int WaitForProcess(TProcessHandle handle, int timeout, bool keepExitOnTimeout);
// Lets go of a process without waiting for it.
void CloseProcessHandle(TProcessHandle handle);

// "open" without AsAdmin: a program (an executable file, or a name found in PATH) is started
// with the arguments of AParams in ADir and waited for as WaitForProcess does, for |Timeout|
// ms; any other file or a URL is handed to the desktop (DesktopOpener) and gives 0 at once.
// AsAdmin: the program runs through pkexec (directly when we are root); a declined
// authentication gives 1223, a refused one 5, no pkexec 120.
int ShellExecuteWait(const QString& aFile, const QString& aParams, const QString& aDir,
                     bool asAdmin, int timeout, bool keepExitOnTimeout);
// Starts AFile with AParams through pkexec in our current folder and returns once the user
// has been authorised (true) or not (false); false at once when we are root.
bool StartElevated(const QString& aFile, const QString& aParams);
// The same with the arguments as a list, each passed as it stands (blanks and quotes included).
// Input: what the elevated program reads on its standard input (for what must not appear on
// a command line); empty for none.
bool StartElevated(const QString& aFile, const QStringList& args,
                   const QByteArray& input = QByteArray());

// The web address a setting holds (a home page, a download page): http or https with a host,
// blanks around it ignored; empty otherwise, so that nothing that is not a web page (a file, a
// program, a script address) is ever handed to the desktop.
QUrl WebAddress(const QString& setting);

// --- Replaceable services, so that tests record instead of acting

// Opens documents, folders and URLs with the desktop's programs.
class TDesktopOpener
{
public:
    virtual ~TDesktopOpener() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};
// The opener in use: QDesktopServices until another is installed.
TDesktopOpener& DesktopOpener();
// Installs an opener (not owned); nullptr returns to QDesktopServices.
void SetDesktopOpener(TDesktopOpener* opener);

// Shows a text in the suite's text window; programs with windows install one. Without one the
// text goes to the prompt service as a message.
using TTextDisplayHandler = std::function<void(const QString& title, const QString& text)>;
void SetTextDisplayHandler(TTextDisplayHandler handler);

// Starts a command as another user; an empty starter restores StartProcessWithLogon.
using TLogonStarter = std::function<bool(const QString& user, const QString& domain,
                                         const QString& password, const QStringList& command,
                                         const QString& workDir, TProcessInformation& info)>;
void SetLogonStarter(TLogonStarter starter);

} // namespace qv
