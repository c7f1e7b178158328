// Deleting task files chosen in a file dialog: never while a backup runs, never a backup task an
// automatic-backup slot uses; each file asked for, deleted as the system deletes it (a read-only
// file is refused), and taken off every list of the program that names it.
#pragma once

#include "shell/MainProgram.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// The file dialog of the deletion; the window implements it, tests script it.
class TDeleteTaskDialogs
{
public:
    struct TFilesRequest
    {
        QString Title;
        QString InitialDir;
        // "Description|*.ext|Description|*.*".
        QString Filter;
        // The type chosen at the start, 1-based in Filter.
        int FilterIndex = 1;
    };

    virtual ~TDeleteTaskDialogs() = default;
    // Several existing files (hidden ones shown, the confirm button "Select"); true with Files
    // holding the chosen ones (full names) in the dialog's order.
    virtual bool SelectFiles(const TFilesRequest& request, QStringList& files) = 0;
};

// The file types of the dialog, in order, and the one chosen at the start for the Tools
// sub-page shown (mpBackup: the Tools page is not the page shown).
QString DeleteTaskFilter();
int DeleteTaskFilterIndex(TMainPage toolsSubPage);

// Asks for task files and deletes those the user confirms. BackupPageShown: the backup page is
// the page shown; RefreshBackupPage then shows its list anew with CurrentTask selected
// (SelectCurrentBackupTask) after a backup task was deleted.
void DeleteTaskFiles(TMainProgram& program, TDeleteTaskDialogs& dialogs, bool backupPageShown,
                     const std::function<void()>& refreshBackupPage);

} // namespace qv
