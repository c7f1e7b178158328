// The restore window "Restore files from backup": where the backup lies and how it is laid out,
// where the files go, which versions and files are taken, what is restored besides the
// contents, the log and mail report, the task files, the scheduled-task button and the start.
// Its logic is TRestoreSetup; the window shows what it is told and hands every click to it.
#pragma once

#include "controls/InputDialogBase.h"
#include "restore/RestoreSetup.h"
#include "restore/ui/RestoreDialogs.h"
#include "restore/ui/ToolWindowParts.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QMenu;

namespace qv {

class TCheckGroupBox;
class TNumUpDown;
class TRadioGroup;
class TRangeEdit;
class TStyledComboBox;

// The program's status window as the scans of a run show it.
class TWindowRestoreStatus : public TRestoreStatusView
{
public:
    void Show(const QString& title) override;
    void Close() override;
    void SetStatus(const QString& text) override;
    void SetInfo(const QString& text) override;
    bool Stopped() const override;

private:
    bool FShown = false;
};

class TRestoreDialog : public TInputDialogBase, public TRestoreView
{
    Q_OBJECT

public:
    // Host: the main window (not owned; null: none).
    explicit TRestoreDialog(TRestoreHost* host = nullptr, QWidget* parent = nullptr);
    ~TRestoreDialog() override;

    // The window filled with a sample restore, for the screenshot program.
    static std::unique_ptr<TRestoreDialog> ForScreenshot();

    TRestoreSetup Setup;

    // --- TRestoreView
    void ShowOptions(const TRestoreOptions& options, const TRestoreDisplay& display) override;
    void ApplyControls(const TRestoreControls& controls) override;
    void SetCaption(const QString& caption) override;
    void SetSaveEnabled(bool enabled) override;
    bool IsShown() const override;
    QPoint Corner(TRestoreCorner corner) const override;
    void SetRunning(bool running) override;
    void ShowModal() override;
    void ResetPosition() override;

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

    QGroupBox* gbDest;
    QRadioButton* rbtOrigin;
    QRadioButton* rbtSelect;
    QStackedWidget* pcDest;
    TNvButton* bbtDriveId;
    TStyledComboBox* cbDest;
    TNvButton* btDest;
    QWidget* pnUncompress;
    QCheckBox* GzUnPackCB;
    QCheckBox* ZipUnpackCB;
    QCheckBox* cbDecrypt;
    QCheckBox* cbEmptyDirs;
    QCheckBox* cbResArchive;
    QCheckBox* cbSync;

    QLabel* FilterText;
    TNvButton* FilterBtn;

    TCheckGroupBox* gbBakFiles;
    QLabel* laBakSec;
    QLabel* lasyncSec;
    TNvButton* btnBakCopies;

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

    QCheckBox* cbCreationTime;
    QCheckBox* cbAltStreams;
    QCheckBox* cbPerms;
    QCheckBox* cbSummary;
    QCheckBox* cbJunctions;

    TRadioGroup* OverwriteRG;

    TNvButton* btnTimeSettings;
    TNvButton* bbPassword;
    QLabel* lbProt;
    TNvButton* btnLog;
    TNvButton* bbtShowLog;
    TNvButton* LoadBtn;
    TNvButton* SaveBtn;
    TNvButton* SaveAsBtn;
    TNvButton* btnSchedTask;
    QCheckBox* cbMail;
    TNvButton* MailBtn;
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
    TWindowRestoreStatus FScanStatus;
    TAgeChoice FAge;
    bool FBusy = false;
    bool FRunning = false;
};

// Installs the factory that makes the restore window on the first entry that needs it
// (restore/RestoreEntries.h); Uninstall goes back to the entries without a window.
void InstallRestoreWindow();
void UninstallRestoreWindow();

} // namespace qv
