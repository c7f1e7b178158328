#include "platform/LogonProcess.h"

#include "platform/WinError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace qv {

QString ShellQuote(const QString& arg)
{
    QString s = arg;
    s.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + s + u'\'';
}

QString ShellCommandLine(const QStringList& args)
{
    QStringList quoted;
    for (const QString& a : args)
        quoted.append(ShellQuote(a));
    return quoted.join(u' ');
}

namespace {

// su may wait on PAM modules (a fingerprint reader, a network directory); longer than this means
// it hangs.
constexpr auto StartTimeout = std::chrono::seconds(60);
// How long su may take to end once it has closed the terminal or has been killed.
constexpr auto EndTimeout = std::chrono::seconds(5);

// Exit statuses the start script uses before the command runs, as the shell uses them.
constexpr int ExitNoFolder = 125;
constexpr int ExitNotExecutable = 126;
constexpr int ExitNoProgram = 127;

bool UserExists(const QByteArray& name)
{
    passwd pw;
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    return getpwnam_r(name.constData(), &pw, buf.data(), buf.size(), &result) == 0 && result;
}

// A NUL would cut the text short where it reaches the system.
bool HasNul(const QString& s)
{
    return s.contains(QChar(u'\0'));
}

// "NAME=value" with a name the shell and env take as a variable: anything else env would read
// as an option (-S runs a command) or as the program.
bool IsEnvironmentEntry(const QString& entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    if (eq <= 0)
        return false;
    for (qsizetype i = 0; i < eq; ++i) {
        const char16_t c = entry[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

// The password is typed into a line-editing terminal: a control character would edit the line,
// raise a signal or end the input early.
bool IsTypable(const QString& password)
{
    for (QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// Shell code that checks the program in "$1" as exec will look for it (a path as given, else
// the first executable file in PATH, whatever builtins or functions of that name exist), prints
// Marker so that we know the logon succeeded and the program can start, then runs "$@".
QString LaunchScript(const QString& marker)
{
    return QStringLiteral(R"sh(p=$(command -v -- "$1") || exit %1
case $p in
*/*) ;;
*)
    p=
    IFS=:
    set -f
    for d in $PATH; do
        if [ -f "${d:-.}/$1" ] && [ -x "${d:-.}/$1" ]; then p=${d:-.}/$1; break; fi
    done
    unset IFS
    set +f
    [ -n "$p" ] || exit %1
    ;;
esac
[ -f "$p" ] && [ -x "$p" ] || exit %2
printf '%s\n' %3
exec "$@"
)sh")
        .arg(QString::number(ExitNoProgram), QString::number(ExitNotExecutable),
             ShellQuote(marker));
}

// The shell script su runs: it checks what Windows would check before starting (the folder and
// the program), then starts the command. With an environment, env starts a shell that does the
// checks with that environment; env gets its entries after "--" and never a word of the command.
QString StartScript(const QStringList& command, const QStringList& environment,
                    const QString& currentDir, const QString& marker)
{
    QString script = QStringLiteral("exec </dev/null\n");
    if (!currentDir.isEmpty())
        script += QStringLiteral("cd -- %1 || exit %2\n")
                      .arg(ShellQuote(currentDir), QString::number(ExitNoFolder));
    script += QStringLiteral("set -- ") + ShellCommandLine(command) + u'\n';
    if (environment.isEmpty())
        return script + LaunchScript(marker);
    const QStringList env
        = QStringList {QStringLiteral("/usr/bin/env"), QStringLiteral("-i"), QStringLiteral("--")}
        + environment
        + QStringList {QStringLiteral("/bin/sh"), QStringLiteral("-c"), LaunchScript(marker),
                       QStringLiteral("sh")};
    return script + QStringLiteral("exec ") + ShellCommandLine(env) + QStringLiteral(" \"$@\"\n");
}

bool EchoOff(int master)
{
    termios t;
    return tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
}

bool WriteAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

quint32 StartError(int status)
{
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case ExitNoFolder:
            return ERROR_DIRECTORY;
        case ExitNotExecutable:
            return ERROR_ACCESS_DENIED;
        case ExitNoProgram:
            return ERROR_FILE_NOT_FOUND;
        }
    }
    return ERROR_LOGON_FAILURE;
}

// Whether Pid has ended, leaving it to be waited for: a command that has already ended may still
// have been started, and its caller waits for it.
bool HasEnded(pid_t pid)
{
    siginfo_t si {};
    return waitid(P_PID, id_t(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid;
}

// Reaps Pid within Limit; false when it has not ended by then.
bool Reap(pid_t pid, int& status, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return r == pid;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Closes every descriptor above standard error in the child, so that su and the command get
// nothing of ours that lacks close-on-exec. Only async-signal-safe calls.
void CloseInheritedDescriptors()
{
    if (close_range(3, ~0U, 0) == 0)
        return;
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        rlimit limit;
        const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            ? limit.rlim_cur
            : 65536;
        for (rlim_t fd = 3; fd < last; ++fd)
            close(int(fd));
        return;
    }
    // The entries of this folder are ordered by number, so closing while reading skips none.
    alignas(dirent64) char buf[4096];
    for (;;) {
        const ssize_t n = getdents64(dir, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            int fd = 0;
            const char* c = e->d_name;
            for (; *c >= '0' && *c <= '9'; ++c)
                fd = fd * 10 + (*c - '0');
            if (*c == '\0' && c != e->d_name && fd > 2 && fd != dir)
                close(fd);
        }
    }
    close(dir);
}

// The terminal must stay open while the command runs (closing it hangs the session up), and
// whatever the command writes to it is read away so that it never blocks.
void DrainTerminal(int master)
{
    std::thread([master] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            break;
        }
        close(master);
    }).detach();
}

} // namespace

bool StartProcessViaSu(const QString& suProgram, const QString& user, const QString& password,
                       const QStringList& command, const QStringList& environment,
                       const QString& currentDir, TProcessInformation& info)
{
    info = TProcessInformation();
    bool valid = !command.isEmpty() && !command.first().isEmpty() && !HasNul(user)
        && !HasNul(currentDir) && IsTypable(password);
    for (const QString& word : command)
        valid = valid && !HasNul(word);
    for (const QString& entry : environment)
        valid = valid && !HasNul(entry) && IsEnvironmentEntry(entry);
    if (!valid) {
        info.ErrorCode = ERROR_INVALID_PARAMETER;
        return false;
    }
    const QByteArray userName = user.toUtf8();
    if (user.isEmpty() || user.startsWith(u'-') || !UserExists(userName)) {
        info.ErrorCode = ERROR_LOGON_FAILURE;
        return false;
    }
    const QByteArray program = QFile::encodeName(suProgram);
    if (access(program.constData(), X_OK) != 0) {
        info.ErrorCode = ERROR_CALL_NOT_IMPLEMENTED;
        return false;
    }

    QString marker = QStringLiteral("qv-started-");
    for (int i = 0; i < 4; ++i)
        marker += QString::number(QRandomGenerator::system()->generate(), 16);
    const QByteArray script = StartScript(command, environment, currentDir, marker).toUtf8();
    const QByteArray markerBytes = marker.toUtf8();

    // The terminal is close-on-exec from its creation, so that no process another thread starts
    // meanwhile holds it open.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        info.ErrorCode = LastWinError();
        return false;
    }
    char slaveName[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0
        || ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        info.ErrorCode = LastWinError();
        close(master);
        return false;
    }

    // Everything the child needs is prepared before the fork: between fork and exec it may only
    // make async-signal-safe calls.
    const QByteArray argv0 = program;
    const char* const argv[]
        = {argv0.constData(),    "-l",   "-s", "/bin/sh", "-c", script.constData(), "--",
           userName.constData(), nullptr};
    const pid_t pid = fork();
    if (pid < 0) {
        info.ErrorCode = LastWinError();
        close(master);
        return false;
    }
    if (pid == 0) {
        // A thread's blocked signals would pass on to su and the command.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A session of its own with the terminal as its controlling terminal, as su's password
        // prompt needs; no one else may write to it.
        if (setsid() < 0)
            _exit(ExitNoProgram);
        const int slave = open(slaveName, O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(ExitNoProgram);
        for (int fd = 0; fd <= 2; ++fd) {
            if (dup2(slave, fd) < 0)
                _exit(ExitNoProgram);
        }
        if (slave > 2)
            close(slave);
        fchmod(0, 0600);
        CloseInheritedDescriptors();
        execv(argv0.constData(), const_cast<char* const*>(argv));
        _exit(ExitNoProgram);
    }

    QByteArray output;
    bool typed = false, started = false, ended = false, exited = false;
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (!started && !ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p {master, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready > 0) {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                output.append(buf, n);
                started = output.contains(markerBytes);
                // Only the tail can still hold the start of the marker.
                if (output.size() > 65536)
                    output.remove(0, output.size() - markerBytes.size());
            } else if (!(n < 0 && errno == EINTR)) {
                ended = true; // EIO: su and all it started have closed the terminal
            }
        } else if (exited) {
            // Ended without ever opening the terminal, or all it wrote has been read.
            ended = true;
        }
        if (!started && !ended && !exited)
            exited = HasEnded(pid);
        // The prompt has switched echo off (discarding any earlier input): now the password
        // can be typed, once, and is not shown.
        if (!typed && !started && !ended && !exited && EchoOff(master)) {
            QByteArray secret = password.toUtf8() + '\n';
            typed = true;
            WriteAll(master, secret);
            secret.fill('\0');
        }
    }

    if (started) {
        DrainTerminal(master);
        info.ProcessId = pid;
        return true;
    }
    close(master);
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    if (!Reap(pid, status, EndTimeout)) {
        // Still there after the terminal closed or the kill: kill it again, leave the waiting to
        // a thread of its own and report the time-out.
        kill(pid, SIGKILL);
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
        info.ErrorCode = ERROR_TIMEOUT;
        return false;
    }
    info.ErrorCode = ended ? StartError(status) : ERROR_TIMEOUT;
    return false;
}

} // namespace qv
