#include "platform/LogonProcess.h"

#include "platform/WinError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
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

// Exit statuses the start script uses before the command runs.
constexpr int ExitNoFolder = 125;
constexpr int ExitNoProgram = 127;

bool UserExists(const QByteArray& name)
{
    passwd pw;
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    return getpwnam_r(name.constData(), &pw, buf.data(), buf.size(), &result) == 0 && result;
}

// The shell script su runs: it checks what Windows would check before starting (the folder and
// the program), then prints Marker so that we know the logon succeeded, then runs the command.
QString StartScript(const QStringList& command, const QStringList& environment,
                    const QString& currentDir, const QString& marker)
{
    QString script;
    if (!currentDir.isEmpty())
        script += QStringLiteral("cd -- %1 || exit %2\n")
                      .arg(ShellQuote(currentDir), QString::number(ExitNoFolder));
    script += QStringLiteral("command -v -- %1 >/dev/null 2>&1 || exit %2\n")
                  .arg(ShellQuote(command.first()), QString::number(ExitNoProgram));
    script += QStringLiteral("printf '%s\\n' %1\n").arg(ShellQuote(marker));
    script += QStringLiteral("exec ");
    if (!environment.isEmpty()) {
        QStringList env {QStringLiteral("/usr/bin/env"), QStringLiteral("-i")};
        for (const QString& e : environment) {
            if (e.indexOf(u'=') > 0)
                env.append(e);
        }
        script += ShellCommandLine(env) + u' ';
    }
    script += ShellCommandLine(command) + QStringLiteral(" </dev/null\n");
    return script;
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
        case 126:
        case ExitNoProgram:
            return ERROR_FILE_NOT_FOUND;
        }
    }
    return ERROR_LOGON_FAILURE;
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
    if (command.isEmpty() || command.first().isEmpty()) {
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

    // Everything the child needs is prepared before the fork: between fork and exec it may only
    // make async-signal-safe calls.
    const QByteArray argv0 = program;
    const char* const argv[]
        = {argv0.constData(),    "-l",   "-s", "/bin/sh", "-c", script.constData(), "--",
           userName.constData(), nullptr};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        info.ErrorCode = LastWinError();
        return false;
    }
    if (pid == 0) {
        // A thread's blocked signals would pass on to su and the command.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv0.constData(), const_cast<char* const*>(argv));
        _exit(ExitNoProgram);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);

    QByteArray output;
    bool typed = false, started = false, ended = false;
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
        }
        // The prompt has switched echo off (discarding any earlier input): now the password
        // can be typed, once, and is not shown.
        if (!typed && !started && !ended && EchoOff(master)) {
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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    info.ErrorCode = ended ? StartError(status) : ERROR_TIMEOUT;
    return false;
}

} // namespace qv
