/*
 * Carries out the task file code's requests to the user with real windows: choosing a file,
 * entering a password and ticking list entries. It also passes recent task names on to a history
 * list and lets the wizard call back into the task files and their host while it runs. Results go
 * into the caller's reference arguments.
 */
#include "task/ui/TaskFileDialogs.h"

#include "base/WinUtils.h"
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/NewPwdDlg.h"
#include "task/ui/Wizard.h"

#include <QApplication>
#include <QFileDialog>

namespace qv {

namespace {

bool RunFileDialog(QWidget* parent, const TTaskFileDialogs::TFileRequest& request, bool save,
                   QString& fileName)
{
    // Without a parent the active window is used, so that the dialog still belongs to a window of
    // the program.
    QFileDialog dialog(parent ? parent : QApplication::activeWindow(), request.Title,
                       request.InitialDir);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The dialog asks before a file is overwritten unless told otherwise.
    dialog.setDefaultSuffix(request.DefaultExt);
    QStringList filters;
    SetFileTypes(filters, request.Filter);
    dialog.setNameFilters(filters);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
    // On Cancel fileName keeps its old value; the test for an empty list protects first() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    return true;
}

} // namespace

TWindowTaskFileDialogs::TWindowTaskFileDialogs(QWidget* parent)
    : FParent(parent)
{
}

bool TWindowTaskFileDialogs::OpenFile(const TFileRequest& request, QString& fileName)
{
    return RunFileDialog(FParent, request, false, fileName);
}

bool TWindowTaskFileDialogs::SaveFile(const TFileRequest& request, QString& fileName)
{
    return RunFileDialog(FParent, request, true, fileName);
}

bool TWindowTaskFileDialogs::NewPassword(QPoint pos, const QString& title, int minLen, QString& pwd)
{
    return NewUnicodePasswordAt(pos, title, pwd, true, false, minLen);
}

bool TWindowTaskFileDialogs::SelectListEntries(QPoint pos, const QString& title,
                                               const QString& desc, const QString& name,
                                               const QStringList& items, QList<bool>& ticked)
{
    QList<TListEntry> list;
    // ticked may be shorter than items, and entries beyond its end start unticked: three items
    // with one true give 1, 0, 0.
    for (qsizetype i = 0; i < items.size(); ++i)
        list.append({items[i], i < ticked.size() && ticked[i] ? 1 : 0});
    // The qv:: is needed because the method's own name hides the free function.
    if (!qv::SelectListEntries(pos, title, desc, name, list))
        return false;
    // Rebuilt only after OK, with one flag per entry taken from the lowest bit of Value.
    ticked.clear();
    for (const TListEntry& entry : std::as_const(list))
        ticked.append((entry.Value & 1) != 0);
    return true;
}

// Only a reference is kept, so the list must outlive this object.
THistoryRecentTasks::THistoryRecentTasks(THistoryList& list)
    : FList(list)
{
}

void THistoryRecentTasks::AddString(const QString& s)
{
    FList.AddString(s);
}

void THistoryRecentTasks::RemString(const QString& s)
{
    FList.RemString(s);
}

namespace {

// Registers itself for exactly its own lifetime. A copy is forbidden because its destructor would
// unregister the services while the first object is still in use.
class TTaskFileWizardServices : public TWizardServices
{
public:
    TTaskFileWizardServices(TTaskFiles& files, TTaskFileHost& host) : FFiles(files), FHost(host)
    {
        SetWizardServices(this);
    }
    ~TTaskFileWizardServices() override { SetWizardServices(nullptr); }
    TTaskFileWizardServices(const TTaskFileWizardServices&) = delete;
    TTaskFileWizardServices& operator=(const TTaskFileWizardServices&) = delete;

    bool SelectSaveName(QString& AFilename) override { return FFiles.SelectSaveName(AFilename); }
    int GetFreeAutoTask() override { return FHost.GetFreeAutoTask(); }

private:
    TTaskFiles& FFiles;
    TTaskFileHost& FHost;
};

} // namespace

void ConnectWizard(TTaskFiles& files, TTaskFileHost& host)
{
    // Both references are captured, so files and host must live as long as RunWizard can be
    // called. The services object stays registered until the wizard has returned.
    files.RunWizard = [&files, &host](TBackupTask& task) {
        TTaskFileWizardServices services(files, host);
        return RunWizard(task);
    };
}

} // namespace qv
