// "Settings for log": the log mode of a task and, optionally, a log file of its own.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/LogSettings.h"

#include <QPoint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace qv {

class TRadioGroup;

class TLogDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TLogDialog(QWidget* parent = nullptr);

    // True on OK, with the mode word and the name rebuilt from the controls; both unchanged
    // otherwise. Without FileSelect the window has no "Log file" group and the name is never
    // touched.
    bool Execute(QPoint pos, TLogKind kind, bool fileSelect, int& logMode, QString& logName);
    void Prepare(TLogKind kind, bool fileSelect, int logMode, const QString& logName);
    // The mode word; with FileSelect also the log name, relative to the log folder.
    void TakeValues(int& logMode, QString& logName) const;
    // Shows the values as Prepare does, the kind and the file choice kept.
    void ShowValues(int logMode, const QString& logName);

    TRadioGroup* rgMode;
    QGroupBox* gbOptions;
    QCheckBox* cbWarnings;
    QCheckBox* cbPrint;
    QCheckBox* cbSummary;
    QGroupBox* gbLogFile;
    QRadioButton* rbDefault;
    QRadioButton* rbTaskLog;
    QLineEdit* edLogName;
    QCheckBox* cbDelete;
    TNvButton* btnPlaceholder;
    TNvButton* btnTaskName;
    QLabel* laDirCaption;
    QLabel* laDir;
    TNvButton* btnDefaults;
    TNvButton* btnOk;
    TNvButton* btnCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The directory line is shortened anew whenever its room changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ModeClick();
    void WarningsClick(bool checked);
    void LogChoiceClick();
    void TaskNameClick();
    void PlaceholderClick();
    void DefaultsClick();
    void ShowWarningsBox(int level);
    void ShowDirectory();

    TLogKind FKind = lkBackup;
    bool FFileSelect = true;
    QString FLogDir;
};

// With the "Log file" group: the mode word and the task's log name.
bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName);
// The mode word only; the log name stays as it is.
bool EditLogMode(QPoint pos, TLogKind kind, int& logMode);

} // namespace qv
