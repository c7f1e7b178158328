// The cleanup dialog "Clean up backup directory": the location cleaned up, what is deleted, the
// types, the name filter and the age of what is deleted, the synchronisation or free-space
// choice, the security copies, the options of deletion, the mail report and the log, the task
// files, the scheduled-task button and the start. Its logic is TCleanupSetup; the window shows
// what it is told and hands every click to it.
#pragma once

#include "controls/InputDialogBase.h"
#include "maintenance/CleanupEntries.h"
#include "maintenance/CleanupSetup.h"
#include "restore/ui/RestoreDialogs.h"
#include "restore/ui/ToolWindowParts.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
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

// The dialogs of cleanup tasks: their task files (".cuj"), their security copies and their log.
TTaskDialogKind CleanupDialogKind();

// The cleanup dialog's own dialogs over the program's windows: the list picker of the types and
// the security-copy dialog of cleanup tasks.
class TWindowCleanupDialogs : public TCleanupDialogs
{
public:
    bool EditTypeList(QPoint pos, QStringList& types, const QStringList& defaults) override;
    bool EditCleanupBakSettings(const QString& title, TSecSettings& bakSec, TSecSettings& syncSec,
                                const QString& buTask) override;
};

class TCleanupDialog : public TInputDialogBase, public TCleanupView
{
    Q_OBJECT

public:
    // Host: the main window (not owned; null: none).
    explicit TCleanupDialog(TRestoreHost* host = nullptr, QWidget* parent = nullptr);
    ~TCleanupDialog() override;

    // The window filled with a sample cleanup task, for the screenshot program.
    static std::unique_ptr<TCleanupDialog> ForScreenshot();

    TCleanupSetup Setup;

    // --- TCleanupView
    void ShowOptions(const TCleanupOptions& options, const TCleanupDisplay& display) override;
    void ApplyControls(const TCleanupControls& controls) override;
    void SetCaption(const QString& caption) override;
    void SetSaveEnabled(bool enabled) override;
    bool IsShown() const override;
    QPoint Corner(TCleanupCorner corner) const override;
    void SetRunning(bool running) override;
    void FocusSizeField() override;
    void ShowModal() override;
    void ResetPosition() override;
    void BringToFront() override;

    // --- controls ("Clean up ")
    QGroupBox* gbSource;
    QRadioButton* rbDir;
    QRadioButton* rbFtp;
    QStackedWidget* pcBuDir;
    TStyledComboBox* cbDir;
    TNvButton* btnTools;
    QLineEdit* edtFtp;
    TNvButton* btnCleanDir;
    QMenu* pmDest;

    // "Delete"
    QGroupBox* gbObject;
    QRadioButton* rbFiles;
    QRadioButton* rbDirs;
    QRadioButton* rbBakFiles;

    // "Types selection"
    QGroupBox* gbTypes;
    QRadioButton* rbAllTypes;
    QRadioButton* cbIncludeTypes;
    QRadioButton* cbExcludeTypes;
    QLineEdit* TypenEdit;
    TNvButton* TypenBtn;
    QCheckBox* UnPackCB;
    QCheckBox* cbHasCrypt;

    // "File filter"
    QGroupBox* gbFilter;
    QLabel* FilterText;
    TNvButton* FilterBtn;

    // "Age of files"
    QGroupBox* gbTimeSlot;
    QRadioButton* rbAll;
    QRadioButton* rbOlder;
    QRadioButton* rbBefore;
    QRadioButton* rbSince;
    QStackedWidget* pcDate;
    TRangeEdit* reCount;
    TNumUpDown* udCount;
    QComboBox* cbTimeUnits;
    QDateEdit* dpDate;

    // The option pages: synchronisation, or the age of security copies.
    QStackedWidget* pcOptions;
    QGroupBox* gbSync;
    QRadioButton* rbSyncOrigin;
    QRadioButton* rbSyncSelect;
    QRadioButton* rbNoSync;
    QStackedWidget* pcDest;
    TNvButton* bbtDriveId;
    TStyledComboBox* cbSyncDir;
    TNvButton* btSyncDir;
    QCheckBox* cbDelVol;
    QLineEdit* edVolSize;
    QGroupBox* gbSecOptions;
    QCheckBox* cxSecOptions;
    TRangeEdit* reSecCount;
    TNumUpDown* udSecCount;
    QRadioButton* rbSecWeeks;
    QRadioButton* rbSecMonths;
    QRadioButton* rbSecYears;

    // Security copies kept or deleted.
    QGroupBox* gbBakFiles;
    QLabel* laBakSec;
    QLabel* lasyncSec;
    TNvButton* btnBakCopies;

    // "Options"
    QGroupBox* gbOptions;
    QCheckBox* cbEmptyDirs;
    QCheckBox* RecycleCB;
    QCheckBox* cbEmptyRoot;

    QGroupBox* gbMail;
    QCheckBox* cbMail;
    TNvButton* MailBtn;

    QGroupBox* gbLog;
    QLabel* lbProt;
    TNvButton* btnLog;
    TNvButton* bbtShowlog;

    QWidget* pnButtons;
    TNvButton* btnBack;
    TNvButton* btnSchedTask;
    TNvButton* LoadBtn;
    TNvButton* SaveBtn;
    TNvButton* SaveAsBtn;
    TNvButton* StartBtn;
    TNvButton* bbtInfo;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void BuildOptionPages();
    void BuildLowerGroups();
    void ConnectHandlers();
    // Runs a handler unless the controls are being filled or a run works; its exception is
    // shown.
    void Handle(const std::function<void()>& handler);
    // The columns keep the largest size they had: a group hidden, or a shorter text, never
    // shrinks the window under the mouse.
    void KeepColumnSizes();
    // The count of the security copies' age goes to the row of the unit Unit.
    void PlaceSecCount(int unit);

    TWindowHost FHost;
    TWindowRestoreDialogs FDialogs;
    TWindowCleanupDialogs FCleanDialogs;
    TAgePages FAgePages;
    QWidget* FLeftColumn = nullptr;
    QWidget* FRightColumn = nullptr;
    QGridLayout* FSecGrid = nullptr;
    QWidget* FSecCount = nullptr; // reSecCount and udSecCount
    int FSecCountRow = -1;
    bool FBusy = false;
    bool FRunning = false; // a run started here works
};

// Makes the program's cleanup dialog on first use (the entries' factory); installed at the
// program's start, before the first entry. Uninstall goes back to the entries without a window.
void InstallCleanupWindow();
void UninstallCleanupWindow();

} // namespace qv
