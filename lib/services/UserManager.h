// The user's own systemd service manager on D-Bus (org.freedesktop.systemd1 on the user bus):
// the calls through which scheduled tasks are loaded, enabled, started, stopped and read back.
// Behind an interface, so that tests drive a stand-in on a bus of their own.
#pragma once

#include "platform/HResult.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qv {

// The outcome of one call: S_OK, or a failure code with the manager's message.
struct TUnitCall
{
    HRESULT Code = S_OK;
    QString Message;
    bool Ok() const { return Succeeded(Code); }
};

class TUserManager
{
public:
    virtual ~TUserManager() = default;

    // The manager answers on its bus.
    virtual bool IsRunning() = 0;
    // Reads the unit files again.
    virtual TUnitCall Reload() = 0;
    virtual TUnitCall EnableUnitFiles(const QStringList& names) = 0;
    virtual TUnitCall DisableUnitFiles(const QStringList& names) = 0;
    virtual TUnitCall StartUnit(const QString& name) = 0;
    virtual TUnitCall StopUnit(const QString& name) = 0;
    // "enabled", "disabled", ...; empty when the manager cannot say.
    virtual QString UnitFileState(const QString& name) = 0;
    // The properties of the unit's interface Iface ("org.freedesktop.systemd1.Unit",
    // "…Service", "…Timer"); empty when the unit cannot be read.
    virtual QVariantMap UnitProperties(const QString& name, const QString& iface) = 0;
};

// A missing unit, as the manager reports it.
inline constexpr const char* NoSuchUnitError = "org.freedesktop.systemd1.NoSuchUnit";

// The systemd manager on a given bus (the user bus unless a test gives its own).
class TSystemdUserManager : public TUserManager
{
public:
    explicit TSystemdUserManager(const QDBusConnection& bus);

    bool IsRunning() override;
    TUnitCall Reload() override;
    TUnitCall EnableUnitFiles(const QStringList& names) override;
    TUnitCall DisableUnitFiles(const QStringList& names) override;
    TUnitCall StartUnit(const QString& name) override;
    TUnitCall StopUnit(const QString& name) override;
    QString UnitFileState(const QString& name) override;
    QVariantMap UnitProperties(const QString& name, const QString& iface) override;

private:
    QDBusConnection FBus;
};

} // namespace qv
