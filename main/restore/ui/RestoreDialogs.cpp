/*
 * Answers the dialog requests of the restore task model with real windows. Choices of task files
 * and zip archives run through one shared QFileDialog routine; the other requests go to free
 * functions, with the fixed arguments filled in here. The task kind given at construction supplies
 * the extension, the file filter and the kinds for the security-copy and log dialogs. Values
 * travel in and out through the reference parameters.
 */
#include "restore/ui/RestoreDialogs.h"

#include "base/ExtSysUtils.h"
#include "base/WinUtils.h"
#include "controls/NewPwdDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/TextEingabeDlg.h"
#include "platform/Gettext.h"
#include "restore/RestoreSettings.h"
#include "task/ui/AccountDlg.h"
#include "task/ui/FilterDlg.h"
#include "task/ui/FtpDlg.h"
#include "task/ui/LogDlg.h"
#include "task/ui/MailDlg.h"
#include "task/ui/RestBakDlg.h"
#include "task/ui/TimeCompareDlg.h"

#include <QApplication>
#include <QFileDialog>

using namespace Qt::StringLiterals;

namespace qv {

TTaskDialogKind RestoreDialogKind()
{
    return {QString::fromLatin1(RestoreTaskExt), _("Restore tasks|*.%s"), taRestore, lkRestore};
}

TWindowRestoreDialogs::TWindowRestoreDialogs(QWidget* parent, TRestoreHost& host,
                                             TTaskDialogKind kind)
    : FParent(parent)
    , FHost(host)
    , FKind(std::move(kind))
{
}

// Fills the extension into the kind's filter text and appends a catch-all entry. With "rsj" and
// untranslated texts the result is "Restore tasks|*.rsj|all|*.*", name and pattern alternating.
QString TWindowRestoreDialogs::TaskFilter() const
{
    return SafeFormat(FKind.TaskFilter, {FKind.TaskExt}) + u'|' + _("all") + u"|*.*"_s;
}

// fileName is both input and output: a name that is not empty is preselected, and it is
// overwritten only when the user accepts, so after a cancel the caller still has its old value.
bool TWindowRestoreDialogs::RunFileDialog(const QString& title, const QString& dir,
                                          const QString& filter, const QString& ext, bool save,
                                          QString& fileName)
{
    // Without a parent the active window takes its place, so that the dialog still belongs to a
    // window on screen.
    QFileDialog dialog(FParent ? FParent : QApplication::activeWindow(), title, dir);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Open dialogs take existing files only; the save dialog asks before overwriting.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt appends this suffix to a name typed without one. The zip picker passes an empty ext and
    // so gets no suffix.
    if (!ext.isEmpty())
        dialog.setDefaultSuffix(ext);
    QStringList filters;
    SetFileTypes(filters, filter);
    dialog.setNameFilters(filters);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    // The empty check comes before first(), which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    return true;
}

bool TWindowRestoreDialogs::EditFtpSettings(TFtpParams& ftpPar)
{
    // The qv:: prefix is needed here and in the methods below: inside the class the member of the
    // same name hides the free function.
    return qv::EditFtpSettings(ftpPar, false, 0);
}

bool TWindowRestoreDialogs::SelectZipFile(const QString& title, const QString& dir,
                                          QString& fileName)
{
    return RunFileDialog(title, dir, _("Zip archives") + u"|*.zip|"_s + _("all") + u"|*.*"_s,
                         QString(), false, fileName);
}

bool TWindowRestoreDialogs::BrowseDirectory(const QString& title, const QString& homeDir,
                                            QString& dir)
{
    return qv::BrowseDirectory(title, true, true, homeDir, dir);
}

bool TWindowRestoreDialogs::OpenTaskFile(const QString& title, const QString& dir,
                                         QString& fileName)
{
    return RunFileDialog(title, dir, TaskFilter(), FKind.TaskExt, false, fileName);
}

bool TWindowRestoreDialogs::SaveTaskFile(const QString& title, const QString& dir,
                                         QString& fileName)
{
    // Differs from OpenTaskFile only in the save flag, which also allows names of files that do
    // not exist yet.
    return RunFileDialog(title, dir, TaskFilter(), FKind.TaskExt, true, fileName);
}

bool TWindowRestoreDialogs::EditAccount(const QString& title, const QString& hint, QString& user,
                                        QString& pwd)
{
    // No confirmation field, the password hidden, no minimum length.
    return qv::EditAccount(title, hint, user, pwd, false, false, 0);
}

bool TWindowRestoreDialogs::EditTextFilter(const QString& title, const QString& desc,
                                           TTextFilter& filter)
{
    return qv::EditTextFilter(title, desc, true, true, filter);
}

bool TWindowRestoreDialogs::EditRestBakSettings(const QString& title, TSecSettings& bakSec,
                                                TSecSettings& syncSec, const QString& buTask)
{
    return qv::EditRestBakSettings(FKind.SecCopyAction, title, bakSec, syncSec, buTask);
}

bool TWindowRestoreDialogs::EditTimeTolerance(QPoint pos, int& diff, bool& dlSt)
{
    // The parameters match those of the member exactly, so without qv:: this would compile and
    // call itself without end.
    return qv::EditTimeTolerance(pos, diff, dlSt);
}

bool TWindowRestoreDialogs::EditLogSettings(QPoint pos, int& logMode, QString& logName)
{
    return qv::EditLogSettings(pos, FKind.LogKind, logMode, logName);
}

bool TWindowRestoreDialogs::EditLogMode(QPoint pos, int& logMode)
{
    return qv::EditLogMode(pos, FKind.LogKind, logMode);
}

bool TWindowRestoreDialogs::EditMailSettings(const QString& caption, TMailData& mailData,
                                             TMailMode& mode)
{
    // The host may have no mailer. The request then ends like a cancelled dialog, with mailData
    // and mode untouched; the pointer is dereferenced only after this test.
    TmMailer* mailer = FHost.Mailer();
    if (!mailer)
        return false;
    return qv::EditMailSettings(*mailer, caption, mailData, mode);
}

bool TWindowRestoreDialogs::NewPassword(const QString& title, QString& pwd, int minLen)
{
    // With confirmation field, the input hidden.
    return NewUnicodePassword(title, pwd, true, false, minLen);
}

bool TWindowRestoreDialogs::EnterText(QPoint pos, const QString& title, const QString& desc,
                                      QString& text)
{
    return qv::EnterText(pos, title, desc, text);
}

} // namespace qv
