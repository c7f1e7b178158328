// The windows of the task-file operations: the open and save dialogs of task files, the
// new-password prompt and the tick list of sources, and the editor's recent-task list over a
// history list; the new-task wizard connected to the task-file operations.
#pragma once

#include "task/TaskFiles.h"

class QWidget;

namespace qv {

class THistoryList;

class TWindowTaskFileDialogs : public TTaskFileDialogs
{
public:
    // The dialogs open over Parent (the active window when none).
    explicit TWindowTaskFileDialogs(QWidget* parent = nullptr);

    bool OpenFile(const TFileRequest& request, QString& fileName) override;
    bool SaveFile(const TFileRequest& request, QString& fileName) override;
    bool NewPassword(QPoint pos, const QString& title, int minLen, QString& pwd) override;
    bool SelectListEntries(QPoint pos, const QString& title, const QString& desc,
                           const QString& name, const QStringList& items,
                           QList<bool>& ticked) override;

private:
    QWidget* FParent;
};

class THistoryRecentTasks : public TRecentTaskList
{
public:
    explicit THistoryRecentTasks(THistoryList& list);
    void AddString(const QString& s) override;
    void RemString(const QString& s) override;

private:
    THistoryList& FList;
};

// Lets the task-file operations open the new-task wizard: while it is shown, its task-name page
// uses the save dialog of Files and its slot choice the first free slot of Host.
void ConnectWizard(TTaskFiles& files, TTaskFileHost& host);

} // namespace qv
