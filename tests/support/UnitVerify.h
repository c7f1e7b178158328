// Unit files checked by systemd's own offline verifier, in a runtime folder of the test's own
// so that no service manager is asked.
#pragma once

#include "TestUtils.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace qv::test {

inline bool HaveUnitVerifier()
{
    return !QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty();
}

// What systemd-analyze says about the user units Files (empty when it accepts them without a
// word): every warning counts, since the verifier ignores bad settings with a warning only.
inline QString VerifyUserUnits(const QStringList& files)
{
    QTemporaryDir runtime;
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), runtime.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("SYSTEMD_LOG_LEVEL"), QStringLiteral("warning"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("systemd-analyze"),
            QStringList {QStringLiteral("--user"), QStringLiteral("verify")} + files);
    if (!p.waitForFinished(120000))
        return QStringLiteral("systemd-analyze did not finish");
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("exit code %1: %2").arg(p.exitCode()).arg(out);
    return out;
}

} // namespace qv::test
