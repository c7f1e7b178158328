// The verify dialog "Verify backed-up files": the layout and location of the backup, what it is
// compared with, the security copies left out, the age of the files, the file filter, the mail
// report and the log, the fixed password, the task files, the scheduled-task button and the
// start. Its logic is TVerifySetup; the window shows what it is told and hands every click to it.
#pragma once

#include "controls/InputDialogBase.h"
#include "maintenance/VerifySetup.h"
#include "restore/ui/RestoreDialogs.h"
#include "restore/ui/ToolWindowParts.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QStackedWidget;

namespace qv {

class TNumUpDown;
class TRangeEdit;
class TStyledComboBox;

// The dialogs of verify tasks: their task files (".vfj"), their security copies and their log.
TTaskDialogKind VerifyDialogKind();

class TVerifyDialog : public TInputDialogBase, public TVerifyView
{
    Q_OBJECT

public:
    // Host: the main window (not owned; null: none).
    explicit TVerifyDialog(TRestoreHost* host = nullptr, QWidget* parent = nullptr);
    ~TVerifyDialog() override;

    // The window filled with a sample verify task, for the screenshot program.
    static std::unique_ptr<TVerifyDialog> ForScreenshot();

    TVerifySetup Setup;

    // --- TVerifyView
    void ShowOptions(const TVerifyOptions& options, const TVerifyDisplay& display) override;
    void ApplyControls(const TVerifyControls& controls) override;
    void SetCaption(const QString& caption) override;
    void SetSaveEnabled(bool enabled) override;
    bool IsShown() const override;
    QPoint Corner(TVerifyCorner corner) const override;
    void SetRunning(bool running) override;
    void ShowModal() override;
    void ResetPosition() override;
    void BringToFront() override;

    // --- controls
    QGroupBox* gbSource;
    QRadioButton* rbSingle;
    QRadioButton* rbFolderZip;
    QRadioButton* rbZip;
    QRadioButton* rbLocal;
    QRadioButton* rbFtp;
    QStackedWidget* pcSource;
    TStyledComboBox* cbSource;
    TNvButton* btnTools;
    QLineEdit* edtFtp;
    TNvButton* btSource;
    QMenu* pmDest;

    QGroupBox* gbxDest;
    QRadioButton* rbtOrigin;
    QRadioButton* rbtSelect;
    QStackedWidget* pcDest;
    TNvButton* bbtDriveId;
    TStyledComboBox* cbDest;
    TNvButton* btDest;
    QCheckBox* UnpackCB;
    QCheckBox* cbDecrypt;

    QGroupBox* gbBakFiles;
    QLabel* laBakSec;
    QLabel* lasyncSec;
    TNvButton* btnBakCopies;

    QGroupBox* gbTimeSlot;
    QRadioButton* rbAll;
    QRadioButton* rbNewer;
    QRadioButton* rbSince;
    QRadioButton* rbOlder;
    QRadioButton* rbBefore;
    QRadioButton* rbDate;
    QStackedWidget* pcDate;
    TRangeEdit* reCount;
    TNumUpDown* udCount;
    QComboBox* cbTimeUnits;
    QDateEdit* dpDate;

    QLabel* FilterText;
    TNvButton* FilterBtn;

    QGroupBox* gbMail;
    QCheckBox* cbMail;
    TNvButton* MailBtn;

    QLabel* lbProt;
    TNvButton* btnLog;
    TNvButton* bbtShowLog;

    TNvButton* bbPassword;
    TNvButton* LoadBtn;
    TNvButton* SaveBtn;
    TNvButton* SaveAsBtn;
    TNvButton* btnSchedTask;
    TNvButton* bbtStart;
    TNvButton* bbtInfo;
    TNvButton* bbtBack;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    // Runs a handler unless the controls are being filled; its exception is shown.
    void Handle(const std::function<void()>& handler);

    TWindowHost FHost;
    TWindowRestoreDialogs FDialogs;
    TAgeChoice FAge;
    bool FBusy = false;
    bool FRunning = false; // a run started here works
};

// Installs the factory that makes the verify dialog on the first entry that needs it
// (maintenance/VerifyEntries.h); Uninstall goes back to the entries without a window.
void InstallVerifyWindow();
void UninstallVerifyWindow();

} // namespace qv
