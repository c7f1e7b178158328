// The window "Backup wizard": five steps from a destination to a new backup task (destination,
// source directories, layout and processing, automatic start), filling a TBackupTask.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/WizardTask.h"

#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;

namespace qv {

class TCheckComboBox;
class TRadioGroup;

// What the wizard asks of the backup-task window and the main window, installed by them.
class TWizardServices
{
public:
    virtual ~TWizardServices() = default;
    // The save dialog of the backup-task window for a new task file: true with the chosen full
    // name in AFilename (the proposal on entry), false when cancelled.
    virtual bool SelectSaveName(QString& AFilename) = 0;
    // The index of the first of the sixteen automatic-backup slots without a task, -1 when all
    // are used.
    virtual int GetFreeAutoTask() = 0;
};

// The services the wizard uses; without installed ones the save dialog counts as cancelled and
// no slot is free.
TWizardServices& WizardServices();
// Installs Services (not owned); nullptr goes back to the built-in answers.
void SetWizardServices(TWizardServices* services);

// The user folders the wizard offers, in the order of their check boxes; the bit of a folder in
// the folder mask is its index. Favorites, saved games, contacts, links and searches have no
// folder here and are not offered.
enum TUserFolder : int {
    ufDocuments = 0,
    ufAppData = 1,
    ufMusic = 2,
    ufPictures = 3,
    ufVideos = 4,
    ufDesktop = 5,
    ufDownloads = 6,
};
inline constexpr int UserFolderCount = 7;
// The folder of a user folder, empty when it does not exist.
QString UserFolderPath(TUserFolder folder);

// True for the root directory of a drive: the root, a share, or the folder where the file
// system holding it is mounted.
bool IsDriveRootDir(const QString& path);

class TWizardDialog : public TProgramDialog
{
    Q_OBJECT

public:
    // The pages in the order of the steps.
    enum TStep { stStart = 0, stDestination = 1, stDirectories = 2, stMethod = 3, stSchedule = 4 };
    // The results besides Cancel.
    static constexpr int mrDone = 6;
    static constexpr int mrConfigure = 7;

    explicit TWizardDialog(QWidget* parent = nullptr);

    // 6 "Done" with the record filled, 7 "Configure task" with only NewTaskName cleared,
    // anything else cancelled with the record unchanged.
    int Execute(TBackupTask& BuTa);

    int Step() const;

    QStackedWidget* pcPages;
    // Start
    QWidget* tsStart;
    QLabel* lblTitle;
    TNvButton* btnStartWizard;
    TNvButton* btnConfigure;
    // Destination
    QWidget* tsDestination;
    QRadioButton* rbLocal;
    QRadioButton* rbFtp;
    QStackedWidget* pcDestKind;
    QLineEdit* edDestDir;
    TNvButton* btnSelectDir;
    TNvButton* btnDestPlaceholder;
    TNvButton* btnVolume;
    QLineEdit* edFtp;
    TNvButton* btnFtpSettings;
    // Directories
    QWidget* tsDirectories;
    QListWidget* lbDirs;
    TNvButton* btnAddDir;
    TNvButton* btnAddProgramData;
    TNvButton* btnAddUserDirs;
    TNvButton* btnRemove;
    // One box per entry of TUserFolder.
    QList<QCheckBox*> cbFolders;
    // Backup method
    QWidget* tsMethod;
    QRadioButton* rbFiles;
    QRadioButton* rbZip;
    QStackedWidget* pcLayout;
    TRadioGroup* rgFileMode;
    TRadioGroup* rgProcessing;
    TRadioGroup* rgZipMode;
    QLineEdit* edZipName;
    TNvButton* btnZipPlaceholder;
    QCheckBox* cbVerify;
    QCheckBox* cbEncrypt;
    // Schedule
    QWidget* tsSchedule;
    QRadioButton* rbNoSchedule;
    QRadioButton* rbSchedule;
    QWidget* gbSchedule;
    QComboBox* cbAutoMode;
    QLabel* lblTime;
    QTimeEdit* tpTime;
    QLabel* lblWeekdays;
    TCheckComboBox* cbWeekdays;
    QCheckBox* cbResume;
    TNvButton* btnDone;

    // The reactions, also for the tests.
    void ShowStep(int step);
    void DestKindClick();
    void SelectTargetDir();
    void InsertDestPlaceholder();
    void ToggleVolume();
    void EditFtp();
    void AddDirClick(bool programData);
    void AddUserDirsClick();
    void RemoveClick();
    void LayoutClick();
    void ZipModeClick();
    void ScheduleClick();
    void ShowAutoStartMode(TAutoStart mode);
    // The checks of the Next button of a step; true when the next step was shown.
    bool NextClick();
    void DoneClick();

    // The comma text of the directory list.
    QString DirListText() const;
    // The layout chosen, 0 to 7.
    int TargetMode() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool CheckDestination();
    bool CheckDirectories();
    bool CheckMethod();
    // An empty folder field gets a message and the folder picker; false when it stays empty.
    bool EnsureDestDir();
    void ShowFtpAddress();
    void AddDir(const QString& dir);
    QStringList Dirs() const;
    void SetLayoutAfterError();

    // The button that leads on from each step, in the order of the steps.
    QList<TNvButton*> FForwardButtons;
    QString LastPath;
    QString FName;
    TFtpParams FtpPar;
    TAutoStart FAutoMode = asNone;
    int AtNr = -1;
    QString Pwd;
};

// Creates the window for one run, calls Execute, frees it; the result of Execute.
int RunWizard(TBackupTask& BuTa);

} // namespace qv
