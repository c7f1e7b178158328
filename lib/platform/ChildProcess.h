// A child process started from an argument list with its output drained through pipes while it
// runs; exit code, or 128 + signal when it was killed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qv {

// Finds the program of a command: a name with a "/" as given (a relative one in BaseDir, or in
// our current folder when BaseDir is empty), any other name as the first executable file in
// PATH. 0 with the absolute Path; ERROR_FILE_NOT_FOUND when there is no such file;
// ERROR_ACCESS_DENIED for a folder or a file that may not be run.
quint32 FindProgram(const QString& program, const QString& baseDir, QString& path);

// One child process started with an argument list, never through a shell. Standard input is
// /dev/null unless the caller gives it something to read; no descriptor of ours but standard
// output and error reaches the child.
class TChildProcess
{
public:
    TChildProcess() = default;
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    // A child that is still running is left to run; it is reaped once it ends.
    ~TChildProcess();

    // Standard output (and standard error with WithError) goes into a pipe that the waits read.
    // False with errno when no pipe can be made.
    bool CapturePipe(bool withError);
    // "NAME=value" entries the next Start adds to our environment for the child, replacing ours
    // of the same name.
    void SetEnvironment(const QStringList& variables) { FEnvironment = variables; }
    // What the next Start gives the child to read: its standard input is then a pipe that holds
    // Data (at most a pipe's capacity) and ends after it. Nothing else sees it: not the command
    // line, not the environment.
    void SetInput(const QByteArray& data) { FInput = data; }
    // Starts Command (program and arguments) in WorkDir (our current folder when empty); with
    // OwnGroup the child leads a process group of its own, which Kill ends as a whole.
    // 0, or the Windows error code of the failed start: ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED
    // as FindProgram gives them, ERROR_DIRECTORY for a missing working folder, 87 for an empty
    // command or a NUL character.
    quint32 Start(const QStringList& command, const QString& workDir, bool ownGroup = false);

    qint64 Pid() const { return FPid; }
    bool Ended() const { return FReaped; }
    // Waits up to Ms milliseconds (negative: without limit) for the end, reading the pipe
    // meanwhile so that the child never stalls on it. True once the child has ended.
    bool WaitForEnd(int ms);
    // The exit status of an ended child; 128 + the signal number for one a signal killed.
    int ExitCode() const { return FExitCode; }
    bool Signalled() const { return FSignalled; }
    // Sends SIGKILL to the child's process group (its own one, see Start) or to the child.
    void Kill();
    // What was read plus what is in the pipe at this moment. Whatever the child or a process it
    // started writes later is read away and dropped, so that a program that outlasts the wait
    // runs on. Output beyond OutputHeadLimit + OutputTailLimit bytes keeps only its head and its
    // tail, cut at line ends where there are any, with a line in between that tells how many
    // bytes were left out: a program that never stops writing cannot exhaust our memory.
    QByteArray TakeOutput();
    static constexpr qsizetype OutputHeadLimit = 2 << 20;
    static constexpr qsizetype OutputTailLimit = 2 << 20;
    // Hands the running child over to the caller, who waits for it (WaitForChildEnd,
    // ReapChild) or releases it (ReleaseChild); 0 when there is none.
    qint64 Release();

private:
    void ReadPipe(bool all);
    void KeepOutput(const char* data, qsizetype size);
    void ClosePipe();
    void LetGoOfPipe();
    void Reap();

    QStringList FEnvironment;
    QByteArray FInput;
    qint64 FPid = 0;
    int FPidFd = -1;
    int FRead = -1;
    int FWrite = -1;
    bool FWithError = false;
    bool FOwnGroup = false;
    bool FReaped = false;
    int FExitCode = 0;
    bool FSignalled = false;
    // The first bytes of the output; once it is full, the latest bytes in FTail and the number
    // of bytes dropped between them in FDropped.
    QByteArray FOutput;
    QByteArray FTail;
    qint64 FDropped = 0;
};

// --- Children by process id (what the suite's process handles are)

// True when the child Pid has ended within Ms milliseconds (negative: without limit); it stays
// to be reaped. Also true for a process that is no child of ours, which ReapChild then reports.
bool WaitForChildEnd(qint64 pid, int ms);
// Reaps an ended child: its exit status, 128 + the signal number for one a signal killed.
// False when Pid is no child of ours (or has not ended when NoHang).
bool ReapChild(qint64 pid, int& exitCode, bool& signalled, bool noHang = false);
// Lets go of a child without waiting: it is reaped in the background once it ends.
void ReleaseChild(qint64 pid);
// The arguments a process was started with (/proc/<pid>/cmdline); false when they cannot be
// read.
bool ReadProcessArgs(qint64 pid, QStringList& args);

} // namespace qv
