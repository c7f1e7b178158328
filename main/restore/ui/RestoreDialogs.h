// The windows the restore window opens: the FTP settings, the zip and folder pickers, the open
// and save dialogs of restore and verify tasks, and the option dialogs of the task model.
#pragma once

#include "base/BuConsts.h"
#include "restore/RestoreSetup.h"
#include "task/LogSettings.h"

#include <QString>

class QWidget;

namespace qv {

// The kind of task the dialogs serve: the extension and filter name of its task files, and the
// kinds the security-copy and log dialogs are opened for. The default serves restore tasks; the
// verify dialog gives its own.
struct TTaskDialogKind
{
    QString TaskExt; // without the dot
    QString TaskFilter; // translated filter name and pattern, "%s" the extension
    TAction SecCopyAction = taRestore;
    TLogKind LogKind = lkRestore;
};

// The dialogs of restore tasks (".rsj").
TTaskDialogKind RestoreDialogKind();

class TWindowRestoreDialogs : public TRestoreDialogs
{
public:
    // Parent: the window the file dialogs belong to; Host: where the mailer comes from.
    TWindowRestoreDialogs(QWidget* parent, TRestoreHost& host,
                          TTaskDialogKind kind = RestoreDialogKind());

    bool EditFtpSettings(TFtpParams& ftpPar) override;
    bool SelectZipFile(const QString& title, const QString& dir, QString& fileName) override;
    bool BrowseDirectory(const QString& title, const QString& homeDir, QString& dir) override;
    bool OpenTaskFile(const QString& title, const QString& dir, QString& fileName) override;
    bool SaveTaskFile(const QString& title, const QString& dir, QString& fileName) override;
    bool EditAccount(const QString& title, const QString& hint, QString& user,
                     QString& pwd) override;
    bool EditTextFilter(const QString& title, const QString& desc, TTextFilter& filter) override;
    bool EditRestBakSettings(const QString& title, TSecSettings& bakSec, TSecSettings& syncSec,
                             const QString& buTask) override;
    bool EditTimeTolerance(QPoint pos, int& diff, bool& dlSt) override;
    bool EditLogSettings(QPoint pos, int& logMode, QString& logName) override;
    bool EditLogMode(QPoint pos, int& logMode) override;
    bool EditMailSettings(const QString& caption, TMailData& mailData, TMailMode& mode) override;
    bool NewPassword(const QString& title, QString& pwd, int minLen) override;
    bool EnterText(QPoint pos, const QString& title, const QString& desc, QString& text) override;

private:
    QString TaskFilter() const;
    bool RunFileDialog(const QString& title, const QString& dir, const QString& filter,
                       const QString& ext, bool save, QString& fileName);

    QWidget* FParent;
    TRestoreHost& FHost;
    TTaskDialogKind FKind;
};

} // namespace qv
