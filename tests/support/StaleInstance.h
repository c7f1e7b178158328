// What a crashed instance of the main program leaves behind: its lock file naming a process
// that has ended, and a socket file that no one listens on.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QSysInfo>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv::test {

// The number of a process that has ended.
inline pid_t DeadPid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// A lock file as the owner PID of the program AppName on this machine writes it.
inline void WriteLockFile(const QString& fileName, qint64 pid, const QString& appName)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(pid) + '\n' + appName.toUtf8() + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n');
}

// A socket file bound and closed again, with no one listening on it.
inline void LeaveSocketFile(const QString& fileName)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(fileName);
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(fileName));
}

} // namespace qv::test
