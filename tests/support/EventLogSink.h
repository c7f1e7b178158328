// The event log of a test program never reaches the machine's syslog: the test main points it at
// a file in the program's private home, and a TEventLogSink at a file of its own while it lives.
// Header-only.
#pragma once

#include "platform/WinApiUtils.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace qv::test {

// The file the test main points the event log at.
inline QString DefaultEventLogFile()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/events.log");
}

class TEventLogSink
{
public:
    TEventLogSink() { SetEventLogFile(FileName()); }
    ~TEventLogSink() { SetEventLogFile(DefaultEventLogFile()); }
    TEventLogSink(const TEventLogSink&) = delete;
    TEventLogSink& operator=(const TEventLogSink&) = delete;

    QString FileName() const { return FDir.filePath(QStringLiteral("events.log")); }
    // The entries written so far, one line each; empty when none was.
    QString Entries() const
    {
        QFile f(FileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir FDir;
};

} // namespace qv::test
