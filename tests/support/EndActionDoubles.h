// Doubles of the main window's side of the end actions: a host that records what is asked of it
// and answers the session-end backups with a scripted result, and a display that keeps its boxes.
// Header-only.
#pragma once

#include "shell/EndActions.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qv::test {

class TRecordingEndHost : public TEndActionHost
{
public:
    TBuResult BackupResult = brOK;
    // Called while the backups run (a stop signal arriving meanwhile, say).
    std::function<void()> DuringBackups;
    // "CloseBackupForm", "SaveToIni", "RunSessionEndBackups(priority|interaction)",
    // "EndProgram(standby)".
    QStringList Calls;

    void CloseBackupForm() override { Calls.append(QStringLiteral("CloseBackupForm")); }
    void SaveToIni() override { Calls.append(QStringLiteral("SaveToIni")); }
    TBuResult RunSessionEndBackups(TThreadPriority priority, TInteraction interAct) override
    {
        Calls.append(
            QStringLiteral("RunSessionEndBackups(%1|%2)").arg(int(priority)).arg(int(interAct)));
        if (DuringBackups)
            DuringBackups();
        return BackupResult;
    }
    void EndProgram(bool standby) override
    {
        Calls.append(QStringLiteral("EndProgram(%1)").arg(standby ? "true" : "false"));
    }
};

class TRecordingEndDisplay : public TEndActionDisplay
{
public:
    QStringList Errors;

    void ShowError(const QString& msg) override { Errors.append(msg); }
};

} // namespace qv::test
