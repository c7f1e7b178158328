// The program-wide folders of whole runs pointed into a scratch folder for one test, and put
// back afterwards. Header-only.
#pragma once

#include "base/BuConsts.h"

#include <QDir>
#include <QString>

namespace qv::test {

// The logs, the temporary files, the settings and the task files of the runs below Base (in
// "logs", "tmp", "settings" and "tasks", made here), the program's log "logs/Qarvon.log"; the
// settings and folders as they were come back with the end of the object.
class TRunFolders
{
public:
    explicit TRunFolders(const QString& base)
        : FSettings(ProgramSettings)
        , FSettingsDir(SettingsDir)
        , FTempDir(ActiveTempDir)
        , FDefaultTempDir(DefaultTempDir)
        , FTaskDir(ActiveTaskDir)
        , FProgramLog(ProgramLogName)
    {
        for (const char* sub : {"logs", "tmp", "settings", "tasks"})
            QDir().mkpath(base + u'/' + QString::fromLatin1(sub));
        ProgramSettings.Directories.LogDir = base + QStringLiteral("/logs");
        ProgramSettings.Directories.TempDir = base + QStringLiteral("/tmp");
        ProgramSettings.Directories.TaskDir = base + QStringLiteral("/tasks");
        SettingsDir = base + QStringLiteral("/settings/");
        ActiveTempDir = DefaultTempDir = base + QStringLiteral("/tmp/");
        ActiveTaskDir = base + QStringLiteral("/tasks/");
        ProgramLogName = base + QStringLiteral("/logs/Qarvon.log");
    }
    ~TRunFolders()
    {
        ProgramSettings = FSettings;
        SettingsDir = FSettingsDir;
        ActiveTempDir = FTempDir;
        DefaultTempDir = FDefaultTempDir;
        ActiveTaskDir = FTaskDir;
        ProgramLogName = FProgramLog;
    }
    TRunFolders(const TRunFolders&) = delete;
    TRunFolders& operator=(const TRunFolders&) = delete;

private:
    TQvSettings FSettings;
    QString FSettingsDir, FTempDir, FDefaultTempDir, FTaskDir, FProgramLog;
};

} // namespace qv::test
