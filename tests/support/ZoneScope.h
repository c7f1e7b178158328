// Sets the process's time zone for the life of a test scope.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace qv::test {

// Sets TZ for the life of the object, then puts back what was there.
class TZoneScope
{
public:
    explicit TZoneScope(const char* zone)
        : FHad(qEnvironmentVariableIsSet("TZ"))
        , FOld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TZoneScope()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    TZoneScope(const TZoneScope&) = delete;
    TZoneScope& operator=(const TZoneScope&) = delete;

private:
    bool FHad;
    QByteArray FOld;
};

} // namespace qv::test
