// Sessions, power actions and sleep inhibitors over logind on D-Bus, behind an interface that tests
// replace.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace qv {

// One login session as logind describes it.
struct TLoginSession
{
    QString Id;
    quint32 Uid = 0;
    QString UserName;
    QString Class; // "user", "greeter", "lock-screen", "background", "manager", ...
    QString Type; // "x11", "wayland", "mir", "tty", "unspecified"
    QString State; // "active", "online", "closing"
    bool Remote = false;
    quint64 Timestamp = 0; // start of the session, microseconds since 1970 (UTC)
};

// The machine's login sessions and power management. Everything that could suspend the machine
// or hold up its shutdown goes through here, so tests replace it with a recording double.
class TLoginService
{
public:
    virtual ~TLoginService() = default;

    // Every session with its properties; false when the service cannot be reached.
    virtual bool ListSessions(QList<TLoginSession>& sessions) = 0;
    // The session a process belongs to; empty when none or when the service cannot be reached.
    virtual QString SessionOfProcess(quint32 pid) = 0;
    // The sessions that processes other than this one belong to; false when the processes
    // cannot be listed.
    virtual bool ListProcessSessions(QSet<QString>& ids) = 0;
    // "yes", "no", "challenge" or "na"; empty when the service cannot be reached.
    virtual QString CanSleep(bool hibernate) = 0;
    // Asks for suspend to RAM or hibernation, without an interactive authorisation.
    virtual bool Sleep(bool hibernate) = 0;
    // Powers the machine off, or restarts it, without an interactive authorisation.
    virtual bool PowerOff(bool reboot) = 0;
    // Ends a login session and its processes.
    virtual bool TerminateSession(const QString& id) = 0;
    // Asks the session's screen locker to lock the screen.
    virtual bool LockSession(const QString& id) = 0;
    // Takes an inhibitor lock and returns the descriptor that holds it until closed; -1 when
    // refused or unreachable.
    virtual int Inhibit(const QString& what, const QString& who, const QString& why,
                        const QString& mode)
        = 0;
};

// The login service of the process: logind on the system bus unless replaced.
TLoginService& LoginService();
// Replaces the process's login service (tests); nullptr restores logind. The caller keeps
// ownership. Not for use while other threads use the service.
void SetLoginService(TLoginService* service);

// logind (org.freedesktop.login1) on a given bus.
class TLogindService : public TLoginService
{
public:
    explicit TLogindService(const QDBusConnection& bus);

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
    QDBusConnection FBus;
};

// The login session named in a process's cgroup file ("0::/user.slice/user-1000.slice/
// session-3.scope" gives "3"); empty when the process belongs to no session.
QString SessionIdFromCgroup(const QByteArray& cgroup);

} // namespace qv
