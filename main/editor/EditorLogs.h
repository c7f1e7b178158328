// The editor's logs: showing the task's log or the last run's, choosing another, deleting one,
// and the way to the log settings.
#pragma once

#include "editor/BackupEditor.h"
#include "shell/LogFiles.h"
#include "task/LogSettings.h"

#include <QPoint>
#include <QString>

namespace qv {

// The places of the editor window at which the log commands open their windows.
class TEditorLogsView
{
public:
    virtual ~TEditorLogsView() = default;
    // The top-right corner of the button "Time schedule": the log dialog of "Show log".
    virtual QPoint LogDialogPos() const = 0;
    // 250 pixels right of and 50 below the editor's top-left corner: the boxes of "Delete ...".
    virtual QPoint DeletePromptPos() const = 0;
};

// The windows the log commands open; the window library implements them, tests script them.
class TEditorLogDialogs
{
public:
    virtual ~TEditorLogDialogs() = default;
    // The shared text viewer with FileName as a task log (section and error navigation, at its
    // first line), with its delete button when AllowEdit is set; Modal: the viewer waits, else
    // it stays open beside the editor.
    virtual void ShowLogText(const QString& fileName, bool allowEdit, bool modal) = 0;
    // Closes the shared viewer when it is shown.
    virtual void CloseLogView() = 0;
    // The open-file dialog: true and the chosen file when the user confirmed.
    virtual bool OpenLogFile(const TOpenLogRequest& request, QString& fileName) = 0;
    // The log dialog of a backup task at Pos over the mode word and the task's log name; true on
    // OK (only then are both changed).
    virtual bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName) = 0;
};

class TEditorLogs
{
public:
    explicit TEditorLogs(TBackupEditor& editor);
    TEditorLogs(const TEditorLogs&) = delete;
    TEditorLogs& operator=(const TEditorLogs&) = delete;

    // Not owned; without them nothing is shown and every dialog counts as cancelled.
    void SetView(TEditorLogsView* view) { FView = view; }
    void SetDialogs(TEditorLogDialogs* dialogs) { FDialogs = dialogs; }

    // Shows LogName (empty: the default log) in the text viewer; false when it does not exist.
    bool ShowProt(const QString& logName, bool allowEdit);
    // The log of the task or of the last run; asks for another when it is missing.
    void ProtView(bool checkMode, bool allowEdit);
    // A click on the log summary label of the destination panel: the sub-page "Log settings".
    void laTaskLogClick();
    // The log mode of the log the last run opened; 0 when it wrote none.
    int ActMode = 0;

    // --- the handlers of the buttons and menu items
    // "Show log" (button and "Logs" > "Current log" > "Show ..."); with logging off it offers
    // the log settings first.
    void ProtViewClick();
    // "Logs" > "Current log" > "Delete ...".
    void ProtDelClick();
    // "Logs" > "Show other ...".
    void ViewLogFileItemClick();
    // "Log settings" of the task menu: as laTaskLogClick.
    void pmiLogfileItemClick();

    // The open-file dialog titled "Load log" in the folder of AName (the log folder when it is
    // empty or missing); true and the chosen file in AName when the user confirmed.
    bool SelectLogFile(QString& AName);

private:
    QPoint DeletePos() const;

    TBackupEditor& FEditor;
    TEditorLogsView* FView = nullptr;
    TEditorLogDialogs* FDialogs = nullptr;
};

} // namespace qv
