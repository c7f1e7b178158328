// The windows of the editor's log and preview commands: the shared text viewer for logs, the
// open-file dialog, the log dialog of the task model and the selection preview; and the place
// of the editor window at which they open.
#pragma once

#include "editor/EditorLogs.h"
#include "editor/EditorPreview.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace qv {

class TBackupForm;

class TWindowEditorLogDialogs : public TEditorLogDialogs
{
public:
    // The open-file dialog opens over Parent.
    explicit TWindowEditorLogDialogs(QWidget* parent = nullptr);

    void ShowLogText(const QString& fileName, bool allowEdit, bool modal) override;
    void CloseLogView() override;
    bool OpenLogFile(const TOpenLogRequest& request, QString& fileName) override;
    bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName) override;

private:
    QPointer<QWidget> FParent;
};

class TWindowEditorPreviewDialogs : public TEditorPreviewDialogs
{
public:
    void ShowSelectionPreview(const QString& title, const QString& base, const QString& hint,
                              TPreviewOptions options, const TPreviewList& list) override;
};

// The log and preview commands of an editor window: the windows above given to the editor's
// logs and previews, the window's places, and the buttons of the window that exist connected.
// A child of the window, which frees it.
class TEditorLogCommands : public QObject, public TEditorLogsView
{
    Q_OBJECT

public:
    explicit TEditorLogCommands(TBackupForm& form);

    // Creates the commands for Form, installs them in its editor and connects "Show log"
    // (ProtBtn) and "Preview" of the Files page.
    static TEditorLogCommands* Install(TBackupForm& form);

    TWindowEditorLogDialogs& LogDialogs() { return FLogDialogs; }
    TWindowEditorPreviewDialogs& PreviewDialogs() { return FPreviewDialogs; }

    // --- TEditorLogsView
    QPoint LogDialogPos() const override;
    QPoint DeletePromptPos() const override;

private:
    TBackupForm& FForm;
    TWindowEditorLogDialogs FLogDialogs;
    TWindowEditorPreviewDialogs FPreviewDialogs;
};

} // namespace qv
