// The editor's logs: showing the task's log or the last run's, choosing another, deleting one,
// and the way to the log settings.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TEditorLogs
{
public:
    explicit TEditorLogs(TBackupEditor& editor);
    TEditorLogs(const TEditorLogs&) = delete;
    TEditorLogs& operator=(const TEditorLogs&) = delete;

    // Shows LogName (empty: the default log) in the text viewer; false when it does not exist.
    bool ShowProt(const QString& logName, bool allowEdit);
    // The log of the task or of the last run; asks for another when it is missing.
    void ProtView(bool checkMode, bool allowEdit);
    // A click on the log summary label of the destination panel: the sub-page "Log settings".
    void laTaskLogClick();
    // The log mode of the log the last run opened; 0 when it wrote none.
    int ActMode = 0;

private:
    TBackupEditor& FEditor;
};

} // namespace qv
