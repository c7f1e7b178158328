// logind's announcements that the machine is about to sleep or shut down (the Manager's
// PrepareForSleep and PrepareForShutdown) as Qt signals: what stands for the power broadcasts and
// the end of the session where no session manager asks first.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace qv {

// While it lives, logind's two signals on Bus reach PrepareForSleep and PrepareForShutdown from
// the event loop of the thread that made it. Start is true before the machine sleeps or shuts
// down, false after it woke up or when the shutdown was called off. logind waits for the
// program only while it holds a delay inhibitor (LoginService().Inhibit with "delay").
class TLogindSignals : public QObject
{
    Q_OBJECT

public:
    explicit TLogindSignals(const QDBusConnection& bus = QDBusConnection::systemBus(),
                            QObject* parent = nullptr);
    ~TLogindSignals() override;

    // Both signals are subscribed (false without a connection to the bus).
    bool Connected() const { return FConnected; }

signals:
    void PrepareForSleep(bool start);
    void PrepareForShutdown(bool start);

private slots:
    void SleepAnnounced(bool start);
    void ShutdownAnnounced(bool start);

private:
    QDBusConnection FBus;
    bool FConnected = false;
};

} // namespace qv
