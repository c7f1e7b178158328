/*
 * Deletes task files picked in a dialog, one at a time and after a question for each.
 * DeleteTaskFiles drives it: it sorts out the tasks that must stay, then KindOf maps the extension
 * of each file to the list, the current task and the page it belongs to. Only once the file itself
 * is gone are the lists and the windows told, so a failed deletion leaves them as they were.
 */
#include "shell/DeleteTasks.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/TaskFiles.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The kinds of task file by extension: the page of their list, the current task and the list of
// recent tasks of the program. A file of no kind (an empty Ext) changes no list.
struct TTaskKind
{
    QString Ext;
    QString KindText;
    TMainPage Page = mpBackup;
    QString* Current = nullptr;
    TTaskList* List = nullptr;
};

TTaskKind KindOf(TMainProgram& program, const QString& fileName)
{
    // Lower case, so that "DAILY.BUJ" is taken as a backup task too; the lower-case form is also
    // what Ext carries on to RemoveTask.
    const QString ext = GetExt(fileName).toLower();
    if (ext == u"buj"_s)
        return {ext, _("Backup task"), mpBackup, &program.CurrentTask, &program.MyBackups};
    if (ext == u"rsj"_s)
        return {ext, _("Restore task"), mpRestore, &program.CurrentRest, &program.MyRestores};
    if (ext == u"cuj"_s)
        return {ext, _("Cleanup task"), mpCleanup, &program.CurrentClean, &program.MyCleanup};
    if (ext == u"vfj"_s)
        return {ext, _("Verify task"), mpVerify, &program.CurrentVerify, &program.MyVerify};
    // Current and List stay null here and Page keeps its default mpBackup, so a caller has to test
    // Ext before it uses any of them.
    return {QString(), _("File")};
}

// Every line that names the file, in whatever form it was listed (with or without the task
// folder, the extension or placeholders).
void RemoveTask(TTaskList& list, const QString& fileName, const QString& ext)
{
    // Each line is expanded to a full name before the comparison, so a bare "daily" and its full
    // path both match. Comment lines are kept whatever they say.
    list.removeIf([&](const TTaskListItem& item) {
        return !item.Comment && ExpandTaskFileName(item.Text, ext) == fileName;
    });
}

// The removal as the system the task files come from performs it: there a read-only file cannot
// be deleted, and a task file the user protected so stays.
int RemoveTaskFile(const QString& fileName)
{
    // A negative value means that no attributes were read; the check is then skipped and
    // XlRemoveFile supplies the result. Directories are left out of the read-only test.
    const int attr = FileGetAttr(fileName, false);
    if (attr >= 0 && (quint32(attr) & faReadOnly) && !(quint32(attr) & faDirectory))
        return ERROR_ACCESS_DENIED;
    return XlRemoveFile(fileName, false);
}

} // namespace

QString DeleteTaskFilter()
{
    // The order of these pairs is tied to the numbers in DeleteTaskFilterIndex: the second pair,
    // restore tasks, is its 2. The extensions are filled in, so a translation cannot change them.
    return SafeFormat(_("Backup tasks|*.%s"), {u"buj"_s}) + u'|'
        + SafeFormat(_("Restore tasks|*.%s"), {u"rsj"_s}) + u'|'
        + SafeFormat(_("Cleanup tasks|*.%s"), {u"cuj"_s}) + u'|'
        + SafeFormat(_("Verify tasks|*.%s"), {u"vfj"_s}) + u'|' + _("all|*.*");
}

int DeleteTaskFilterIndex(TMainPage toolsSubPage)
{
    switch (toolsSubPage) {
    case mpBackup:
        return 1;
    case mpRestore:
        return 2;
    case mpCleanup:
        return 3;
    case mpVerify:
        return 4;
    default:
        return 5;
    }
}

void DeleteTaskFiles(TMainProgram& program, TDeleteTaskDialogs& dialogs, bool backupPageShown,
                     const std::function<void()>& refreshBackupPage)
{
    // Tested before the dialog opens, so the user does not choose files for nothing.
    if (LockFileExists(AddTrailingDelimiter(SettingsDir))) {
        ErrorDialog(_("A backup is currently running.\nDeleting a task is not possible!"));
        return;
    }
    TDeleteTaskDialogs::TFilesRequest request;
    request.Title = _("Delete selected tasks");
    const QString currentDir = QFileInfo(program.CurrentTask).path();
    request.InitialDir = !program.CurrentTask.isEmpty() && QFileInfo(currentDir).isDir()
        ? currentDir
        : ActiveTaskDir;
    request.Filter = DeleteTaskFilter();
    request.FilterIndex = DeleteTaskFilterIndex(program.Services().ToolsSubPage());
    QStringList files;
    if (!dialogs.SelectFiles(request, files))
        return;

    QStringList kept;
    // Runs from the end, because removeAt moves only the entries behind i, which were already
    // visited. Prepending restores the dialog's order: from a, b, c with b and c scheduled, c is
    // taken first, then b goes before it, giving b, c.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        if (GetExt(files[i]).compare(u"buj"_s, Qt::CaseInsensitive) == 0
            && program.AutoTaskIndexOf(files[i], 0) >= 0) {
            kept.prepend(files[i]);
            files.removeAt(i);
        }
    }
    if (!kept.isEmpty())
        ErrorDialog(_("The following selected backup tasks have associated time schedules\nand "
                      "cannot be deleted:\n")
                    + kept.join(u'\n'));

    for (const QString& fileName : std::as_const(files)) {
        const TTaskKind kind = KindOf(program, fileName);
        // Only the wording of the question depends on this. The null test comes first because a
        // file of no kind has no current task to compare with.
        const bool current = kind.Current && *kind.Current == fileName;
        const QString question
            = current ? _("Delete currently opened %s:\n\"%s\"?") : _("Delete %s\n\"%s\"?");
        if (!ConfirmDialogAt(CenterOnMainForm, SafeFormat(question, {kind.KindText, fileName})))
            continue;
        // Zero means deleted. After an error the file's lines stay in the lists and the loop goes
        // on with the next file.
        if (const int err = RemoveTaskFile(fileName)) {
            ErrorDialog(SystemErrorText(quint32(err)));
            continue;
        }
        // Has to stand before the use of kind.List, which is null for a file of no kind.
        if (kind.Ext.isEmpty())
            continue;
        const QString name = MakeRelativePath(ActiveTaskDir, fileName);
        RemoveTask(*kind.List, fileName, kind.Ext);
        if (kind.Page == mpBackup) {
            // The editor and the Tools page are given the name relative to the task folder, unlike
            // RemoveTask, which compares full names.
            program.Services().EditorTaskList().RemString(name);
            if (backupPageShown && refreshBackupPage)
                refreshBackupPage();
        } else {
            program.Services().ToolTaskDeleted(kind.Page, name);
        }
    }
}

} // namespace qv
