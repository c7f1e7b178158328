// The naming of security copies for backups and for synchronisation.
#pragma once

#include "base/BuConsts.h"
#include "controls/ProgramDialog.h"
#include "task/SecCopies.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qv {

// "Security copies during backups".
class TSuffixDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TSuffixDialog(QWidget* parent = nullptr);

    // Shows BakSec, corrected for the destination (those corrections stay in BakSec also on
    // Cancel); on OK takes the choice and gives true.
    bool Execute(TBakOptions options, bool sepDrives, TSecSettings& bakSec);
    // The steps of Execute before and after the window is shown.
    void Prepare(TBakOptions options, bool sepDrives, TSecSettings& bakSec);
    // False (with the message) when the suffix cannot be used.
    bool Validate();
    void TakeValues(TSecSettings& bakSec) const;

    QGroupBox* gbFiles;
    QLineEdit* edtSuffix;
    QPushButton* btnFileDate;
    QPushButton* btnBuDate;
    QPushButton* btnBuTime;
    QGroupBox* gbLocation;
    QRadioButton* rbOrg;
    QRadioButton* rbDir;
    QRadioButton* rbSepDir;
    QRadioButton* rbRoot;
    QCheckBox* cbUseBuDate;
    QCheckBox* cbSepDrives;
    QLabel* laDir;
    QLineEdit* edPrefix;
    QLineEdit* edtDir;
    QGroupBox* gbAge;
    QSpinBox* udAge;
    QGroupBox* gbHistory;
    QSpinBox* udMaxCounter;
    QSpinBox* udMinCounter;
    QLabel* laMaxCounter;
    QLabel* laMinCounter;
    TNvButton* btnOk;
    TNvButton* btnCancel;

public slots:
    void done(int result) override;

private:
    void LocationClick();
    void UseBuDateClick();
    void UpdateCounters();
    void SuffixChange();

    bool FSepDrives = false;
    bool FPreparing = false;
};

// "Security copies during synchronization".
class TSyncSuffixDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TSyncSuffixDialog(QWidget* parent = nullptr);

    bool Execute(bool isFtp, bool sepDrives, TSecSettings& syncSec);
    void Prepare(bool isFtp, bool sepDrives, TSecSettings& syncSec);
    void TakeValues(TSecSettings& syncSec) const;
    void UpdateView();

    QGroupBox* gbDirs;
    QLineEdit* edPrefix1;
    QLabel* laPrefix;
    QLineEdit* edDirSuffix;
    QPushButton* btnDirDate;
    QPushButton* btnBuDirDate;
    QPushButton* btnBuDirTime;
    QGroupBox* gbFiles;
    QLineEdit* edtSuffix;
    QPushButton* btnFileDate;
    QPushButton* btnBuDate;
    QPushButton* btnBuTime;
    QGroupBox* gbLocation;
    QRadioButton* rbOrg;
    QRadioButton* rbDir;
    QRadioButton* rbSepDir;
    QRadioButton* rbRoot;
    QCheckBox* cbSepDrives;
    QLabel* laDirPrefix;
    QLineEdit* edPrefix;
    QLineEdit* edtDir;
    TNvButton* btnOk;
    TNvButton* btnCancel;

private:
    bool FSepDrives = false;
};

bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings& bakSec);
bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings& syncSec);

} // namespace qv
