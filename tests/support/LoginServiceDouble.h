#pragma once

#include "platform/LoginService.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qv::test {

// A scripted login service that records what is asked of it.
class TRecordingLoginService : public TLoginService
{
public:
    TRecordingLoginService() = default;
    ~TRecordingLoginService() override;

    bool Reachable = true;
    bool ProcessesListable = true;
    QList<TLoginSession> Sessions;
    QMap<quint32, QString> ProcessSession;
    QSet<QString> OtherProcessSessions;
    QString CanSuspendAnswer = QStringLiteral("yes");
    QString CanHibernateAnswer = QStringLiteral("yes");
    bool SleepResult = true;
    bool PowerResult = true;
    bool InhibitGranted = true;

    // "Sleep(suspend)", "Sleep(hibernate)", "PowerOff", "Reboot", "TerminateSession(id)",
    // "LockSession(id)", "Inhibit(what|who|why|mode)".
    QStringList Calls;

    // Whether the descriptor of the Index-th granted inhibitor is still open.
    bool InhibitorHeld(int index) const;

    bool ListSessions(QList<TLoginSession>& sessions) override;
    QString SessionOfProcess(quint32 pid) override;
    bool ListProcessSessions(QSet<QString>& ids) override;
    QString CanSleep(bool hibernate) override;
    bool Sleep(bool hibernate) override;
    bool PowerOff(bool reboot) override;
    bool TerminateSession(const QString& id) override;
    bool LockSession(const QString& id) override;
    int Inhibit(const QString& what, const QString& who, const QString& why,
                const QString& mode) override;

private:
    QList<int> FInhibitorEnds; // read ends of the pipes whose write ends were handed out
};

} // namespace qv::test
