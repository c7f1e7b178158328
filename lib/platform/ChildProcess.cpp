#include "platform/ChildProcess.h"

#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qv {

namespace {

int OpenPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Whether Pid has ended, leaving it to be reaped; a process that is no child of ours counts as
// ended so that no wait for it hangs.
bool HasEnded(qint64 pid)
{
    for (;;) {
        siginfo_t si {};
        if (waitid(P_PID, id_t(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0)
            return si.si_pid == pid_t(pid);
        if (errno != EINTR)
            return true;
    }
}

int ExitCodeOf(int status, bool& signalled)
{
    signalled = WIFSIGNALED(status);
    if (signalled)
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// A poll timeout of at most Step ms (no limit when Step is negative) that ends at Deadline.
int PollTimeout(bool unlimited, std::chrono::steady_clock::time_point deadline, int step)
{
    if (unlimited)
        return step;
    const int left = MsLeft(deadline);
    return step >= 0 && step < left ? step : left;
}

} // namespace

quint32 FindProgram(const QString& program, const QString& baseDir, QString& path)
{
    path.clear();
    if (program.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    QString found;
    if (program.contains(u'/')) {
        found = QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(program);
    } else {
        found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return ERROR_FILE_NOT_FOUND;
    }
    const QFileInfo info(found);
    if (!info.exists())
        return ERROR_FILE_NOT_FOUND;
    if (info.isDir() || access(QFile::encodeName(found).constData(), X_OK) != 0)
        return ERROR_ACCESS_DENIED;
    path = QDir::cleanPath(found);
    return ERROR_SUCCESS;
}

TChildProcess::~TChildProcess()
{
    LetGoOfPipe();
    if (FPidFd >= 0)
        close(FPidFd);
    if (FPid > 0 && !FReaped)
        ReleaseChild(FPid);
}

bool TChildProcess::CapturePipe(bool withError)
{
    ClosePipe();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Only our end is non-blocking; the child writes as to any pipe.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    FRead = fds[0];
    FWrite = fds[1];
    FWithError = withError;
    return true;
}

quint32 TChildProcess::Start(const QStringList& command, const QString& workDir, bool ownGroup)
{
    if (command.isEmpty() || command.first().isEmpty() || workDir.contains(QChar(u'\0')))
        return ERROR_INVALID_PARAMETER;
    for (const QString& arg : command + FEnvironment) {
        if (arg.contains(QChar(u'\0')))
            return ERROR_INVALID_PARAMETER;
    }
    for (const QString& var : FEnvironment) {
        if (var.indexOf(u'=') < 1)
            return ERROR_INVALID_PARAMETER;
    }
    if (!workDir.isEmpty() && !QFileInfo(workDir).isDir())
        return ERROR_DIRECTORY;
    QString program;
    if (const quint32 err = FindProgram(command.first(), workDir, program))
        return err;

    // The child sees the name it was given as its own, as a shell passes it.
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(command.size()));
    for (const QString& arg : command)
        bytes.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workDir);
    // Our environment without the names the caller sets, then the caller's entries.
    std::vector<QByteArray> added;
    for (const QString& var : FEnvironment)
        added.push_back(var.toUtf8());
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const QByteArray& a) {
            const size_t name = size_t(a.indexOf('=')) + 1;
            return entry.substr(0, name) == std::string_view(a.constData(), name);
        });
        if (!replaced)
            envp.push_back(*e);
    }
    for (QByteArray& a : added)
        envp.push_back(a.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int input[2] = {-1, -1};
    if (!FInput.isEmpty()) {
        if (::pipe2(input, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            ClosePipe();
            return LastWinError();
        }
        // Written in full before the start: a child that reads little or nothing never holds
        // us, and we keep no end of the pipe afterwards.
        const bool written = FInput.size() <= PIPE_BUF
            && ::write(input[1], FInput.constData(), size_t(FInput.size())) == FInput.size();
        ::close(input[1]);
        if (!written) {
            ::close(input[0]);
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            ClosePipe();
            return ERROR_INVALID_PARAMETER;
        }
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (FWrite >= 0) {
        posix_spawn_file_actions_adddup2(&actions, FWrite, 1);
        if (FWithError)
            posix_spawn_file_actions_adddup2(&actions, FWrite, 2);
    }
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Blocked or ignored signals of ours (any thread may have changed them) must not pass on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, spawnFlags);

    pid_t pid = 0;
    const QByteArray programPath = QFile::encodeName(program);
    const int rc
        = posix_spawn(&pid, programPath.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (input[0] >= 0)
        ::close(input[0]);
    // Only the child holds the write end now, so the pipe ends with it and its children.
    if (FWrite >= 0) {
        close(FWrite);
        FWrite = -1;
    }
    if (rc != 0) {
        ClosePipe();
        return rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : WinErrorFromErrno(rc, program);
    }
    FPid = pid;
    FOwnGroup = ownGroup;
    FPidFd = OpenPidFd(pid);
    if (FPidFd >= 0)
        fcntl(FPidFd, F_SETFD, FD_CLOEXEC);
    return ERROR_SUCCESS;
}

void TChildProcess::ReadPipe(bool all)
{
    if (FRead < 0)
        return;
    // Only what is in the pipe now, or a bounded amount while waiting, so that a writer that
    // keeps going never holds the caller past its deadline.
    qint64 left = 4 << 20;
    if (!all) {
        int pending = 0;
        if (ioctl(FRead, FIONREAD, &pending) != 0 || pending <= 0)
            return;
        left = pending;
    }
    char buf[65536];
    while (left > 0) {
        const ssize_t n = read(FRead, buf, size_t(qMin<qint64>(qint64(sizeof buf), left)));
        if (n > 0) {
            KeepOutput(buf, n);
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0)
                ClosePipe(); // every writer has gone
            return;
        }
    }
}

void TChildProcess::KeepOutput(const char* data, qsizetype size)
{
    const qsizetype toHead = qMin(size, OutputHeadLimit - FOutput.size());
    if (toHead > 0)
        FOutput.append(data, toHead);
    if (toHead == size)
        return;
    FTail.append(data + toHead, size - toHead);
    // Dropped in large steps, so that the copying stays linear in what was read.
    if (FTail.size() >= 2 * OutputTailLimit) {
        const qsizetype drop = FTail.size() - OutputTailLimit;
        FTail.remove(0, drop);
        FDropped += drop;
    }
}

void TChildProcess::LetGoOfPipe()
{
    if (FWrite >= 0) {
        close(FWrite);
        FWrite = -1;
    }
    if (FRead < 0)
        return;
    pollfd p {FRead, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
        ClosePipe();
        return;
    }
    // A writer is still there (a program that outlasted the wait, or one it started): what it
    // writes is read away, so that it neither stalls nor dies of SIGPIPE.
    const int fd = FRead;
    FRead = -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::thread([fd] {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
        }
        close(fd);
    }).detach();
}

void TChildProcess::ClosePipe()
{
    if (FRead >= 0)
        close(FRead);
    if (FWrite >= 0)
        close(FWrite);
    FRead = FWrite = -1;
}

void TChildProcess::Reap()
{
    if (FPid <= 0 || FReaped)
        return;
    FReaped = ReapChild(FPid, FExitCode, FSignalled);
}

bool TChildProcess::WaitForEnd(int ms)
{
    if (FPid <= 0)
        return false;
    const bool unlimited = ms < 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(ms, 0));
    for (;;) {
        if (FReaped || HasEnded(FPid)) {
            ReadPipe(false);
            Reap();
            return true;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (FPidFd >= 0)
            fds[n++] = {FPidFd, POLLIN, 0};
        if (FRead >= 0)
            fds[n++] = {FRead, POLLIN, 0};
        // Without a process descriptor the end is seen by looking again every few ms.
        const int timeout = PollTimeout(unlimited, deadline, FPidFd >= 0 ? -1 : 10);
        if (!unlimited && timeout == 0 && MsLeft(deadline) == 0) {
            ReadPipe(false);
            return false;
        }
        const int ready = poll(fds, n, timeout);
        if (ready > 0 && FRead >= 0) {
            for (nfds_t i = 0; i < n; ++i) {
                if (fds[i].fd == FRead && fds[i].revents)
                    ReadPipe(true);
            }
        }
    }
}

void TChildProcess::Kill()
{
    if (FPid <= 0 || FReaped)
        return;
    if (!FOwnGroup || ::kill(-pid_t(FPid), SIGKILL) != 0)
        ::kill(pid_t(FPid), SIGKILL);
}

QByteArray TChildProcess::TakeOutput()
{
    ReadPipe(false);
    LetGoOfPipe();
    QByteArray out;
    out.swap(FOutput);
    QByteArray tail;
    tail.swap(FTail);
    qint64 dropped = FDropped;
    FDropped = 0;
    if (tail.size() > OutputTailLimit) {
        dropped += tail.size() - OutputTailLimit;
        tail.remove(0, tail.size() - OutputTailLimit);
    }
    if (dropped == 0)
        return out + tail;
    // Cut at whole lines, so that no character and no line is kept in part; without a line end
    // near the cut, at least no UTF-8 sequence is split.
    constexpr qsizetype lineSearch = 64 << 10;
    const qsizetype headEnd = out.lastIndexOf('\n');
    qsizetype cut = headEnd >= 0 && out.size() - headEnd <= lineSearch ? headEnd + 1 : out.size();
    if (cut == out.size() && cut > 0) {
        // An unfinished sequence at the end goes: its lead byte and the continuations after it.
        qsizetype lead = cut - 1;
        while (lead > 0 && cut - lead < 4 && (uchar(out[lead]) & 0xC0) == 0x80)
            --lead;
        const uchar b = uchar(out[lead]);
        const qsizetype len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (cut - lead < len)
            cut = lead;
    }
    dropped += out.size() - cut;
    out.truncate(cut);
    const qsizetype tailStart = tail.indexOf('\n');
    qsizetype from = tailStart >= 0 && tailStart < lineSearch ? tailStart + 1 : 0;
    if (from == 0) {
        while (from < tail.size() && from < 3 && (uchar(tail[from]) & 0xC0) == 0x80)
            ++from;
    }
    dropped += from;
    tail.remove(0, from);
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    out += "[... " + QByteArray::number(dropped) + " bytes of output left out ...]\n";
    return out + tail;
}

qint64 TChildProcess::Release()
{
    if (FReaped)
        return 0;
    const qint64 pid = FPid;
    FPid = 0;
    return pid;
}

bool WaitForChildEnd(qint64 pid, int ms)
{
    if (pid <= 0 || HasEnded(pid))
        return true;
    const int fd = OpenPidFd(pid);
    if (fd >= 0) {
        pollfd p {fd, POLLIN, 0};
        while (poll(&p, 1, ms) < 0 && errno == EINTR) { }
        close(fd);
        return HasEnded(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(ms, 0));
    for (;;) {
        if (HasEnded(pid))
            return true;
        if (ms >= 0 && MsLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(PollTimeout(ms < 0, deadline, 10)));
    }
}

bool ReapChild(qint64 pid, int& exitCode, bool& signalled, bool noHang)
{
    exitCode = 0;
    signalled = false;
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_t(pid), &status, noHang ? WNOHANG : 0)) < 0 && errno == EINTR) { }
    if (r != pid_t(pid))
        return false;
    exitCode = ExitCodeOf(status, signalled);
    return true;
}

void ReleaseChild(qint64 pid)
{
    if (pid <= 0)
        return;
    int code = 0;
    bool signalled = false;
    if (ReapChild(pid, code, signalled, true))
        return;
    std::thread([pid] {
        while (waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
}

bool ReadProcessArgs(qint64 pid, QStringList& args)
{
    args.clear();
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (data.isEmpty())
        return true;
    for (const QByteArray& a : data.chopped(data.endsWith('\0') ? 1 : 0).split('\0'))
        args.append(QString::fromUtf8(a));
    return true;
}

} // namespace qv
