// The security-copy settings of restore, verify and cleanup.
#pragma once

#include "base/BuConsts.h"
#include "controls/ProgramDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TRadioGroup;

// "Take security copies into account on restore", also opened by the verify and cleanup tools.
class TRestBakDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TRestBakDialog(QWidget* parent = nullptr);

    bool Execute(TAction aAction, const QString& aTitle, TSecSettings& bakSec,
                 TSecSettings& syncSec, const QString& buTask);
    void Prepare(TAction aAction, const QString& aTitle, const TSecSettings& bakSec,
                 const TSecSettings& syncSec, const QString& buTask);
    void TakeValues(TSecSettings& bakSec, TSecSettings& syncSec) const;
    // The four edits from a backup task file, as the tools read its settings.
    void ImportFrom(const QString& taskFile);

    QGroupBox* gbBak;
    TRadioGroup* rgBakDir;
    TRadioGroup* rgBakFile;
    QLineEdit* edtBakPrefix;
    QLineEdit* edtBakSuffix;
    QGroupBox* gbSync;
    TRadioGroup* rgSyncDir;
    TRadioGroup* rgSyncFile;
    QLineEdit* edtSyncPrefix;
    QLineEdit* edtSyncSuffix;
    QLabel* laHint;
    QPushButton* btnImport;
    TNvButton* btnOk;
    TNvButton* btnCancel;
    QString BuJobName;

private:
    void ImportClick();
};

bool EditRestBakSettings(TAction aAction, const QString& aTitle, TSecSettings& bakSec,
                         TSecSettings& syncSec, const QString& buTask);

} // namespace qv
