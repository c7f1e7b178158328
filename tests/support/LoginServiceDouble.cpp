/*
 * Answers login service calls from public fields the test sets, and logs the requests that would
 * act on the machine. Reachable overrides the scripted results of these, while the process list
 * depends on ProcessesListable alone. Inhibitors are real pipes, so a test can see when the code
 * under test lets go.
 */
#include "LoginServiceDouble.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qv::test {

TRecordingLoginService::~TRecordingLoginService()
{
    for (int fd : FInhibitorEnds)
        close(fd);
}

bool TRecordingLoginService::InhibitorHeld(int index) const
{
    if (index < 0 || index >= FInhibitorEnds.size())
        return false;
    pollfd p {FInhibitorEnds.at(index), POLLIN, 0};
    // Nothing is written to the pipe, so a zero-timeout poll returns 0 while a write end is open.
    // Once the last one closes, POLLHUP makes it return 1, even though only POLLIN was requested.
    return poll(&p, 1, 0) == 0;
}

bool TRecordingLoginService::ListSessions(QList<TLoginSession>& sessions)
{
    sessions = Reachable ? Sessions : QList<TLoginSession>();
    return Reachable;
}

QString TRecordingLoginService::SessionOfProcess(quint32 pid)
{
    return Reachable ? ProcessSession.value(pid) : QString();
}

bool TRecordingLoginService::ListProcessSessions(QSet<QString>& ids)
{
    ids = ProcessesListable ? OtherProcessSessions : QSet<QString>();
    return ProcessesListable;
}

QString TRecordingLoginService::CanSleep(bool hibernate)
{
    if (!Reachable)
        return QString();
    return hibernate ? CanHibernateAnswer : CanSuspendAnswer;
}

bool TRecordingLoginService::Sleep(bool hibernate)
{
    Calls.append(hibernate ? QStringLiteral("Sleep(hibernate)") : QStringLiteral("Sleep(suspend)"));
    return Reachable && SleepResult;
}

bool TRecordingLoginService::PowerOff(bool reboot)
{
    Calls.append(reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"));
    return Reachable && PowerResult;
}

bool TRecordingLoginService::TerminateSession(const QString& id)
{
    Calls.append(QStringLiteral("TerminateSession(%1)").arg(id));
    return Reachable && PowerResult;
}

bool TRecordingLoginService::LockSession(const QString& id)
{
    Calls.append(QStringLiteral("LockSession(%1)").arg(id));
    return Reachable && PowerResult;
}

int TRecordingLoginService::Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
{
    Calls.append(QStringLiteral("Inhibit(%1|%2|%3|%4)").arg(what, who, why, mode));
    int ends[2];
    // The pipe comes last in the condition, so a refused request creates no descriptors and takes
    // up no index.
    if (!Reachable || !InhibitGranted || pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    FInhibitorEnds.append(ends[0]);
    // The caller owns this write end and releases the inhibitor by closing it.
    return ends[1];
}

} // namespace qv::test
