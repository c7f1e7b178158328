// The options of a desktop shortcut that runs backups: its name, description and the switches
// of the main program's command line it carries.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/ShortcutOptions.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace qv {

class TRadioGroup;

class TDesktopIconDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TDesktopIconDialog(QWidget* parent = nullptr);

    // ATasks: the task names, blank-separated, each possibly in double quotes; AAutoTasks: the
    // automatic-backup slots that hold a task, comma-separated entries "n: name" in double
    // quotes; RunAsStat below 0 hides "Run as administrator". On OK true with every var
    // argument set; Cancel changes nothing.
    bool Execute(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                 QString& Shortcut, QString& Description, QString& Options, qint32& RunAsStat,
                 qint32& AutoTask);
    // The steps of Execute before and after the window is shown.
    void Prepare(const QString& aCaption, const QString& aTasks, const QString& aAutoTasks,
                 const QString& shortcut, const QString& description, const QString& options,
                 qint32 runAsStat);
    void TakeValues(QString& shortcut, QString& description, QString& options, qint32& runAsStat,
                    qint32& autoTask) const;

    // The choices shown, as the option text takes them.
    TShortcutOptions Choices() const;

    QLineEdit* edShortcut;
    QLineEdit* edDescription;
    QLineEdit* edTasks;
    TNvButton* btAutoTask;
    QComboBox* cbAutoTask;
    TRadioGroup* rgStatus;
    QGroupBox* gbAction;
    QRadioButton* rbNone;
    QRadioButton* rbStandby;
    QRadioButton* rbHibernate;
    QRadioButton* rbLogoff;
    QRadioButton* rbRestart;
    QRadioButton* rbShutdown;
    QRadioButton* rbLockDown;
    QRadioButton* rbHybridDown;
    TNvButton* bbErrorAction;
    QCheckBox* cbSplash;
    QCheckBox* cbAction;
    QCheckBox* cbParallel;
    QCheckBox* cbRunAs;
    TNvButton* btnOk;
    TNvButton* btnCancel;

    // -1 no automatic backup chosen, 0 all automatic backups "By request", n slot n.
    qint32 AutoTaskNr = -1;
    qint32 ActErr = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowTasks(bool hasAutoTasks);
    void ReadOptions(const QString& options);
    void AutoTaskBtnClick();
    void AutoTaskChosen(int index);
    void ActionClick(QRadioButton* button);
    void ErrorActionClick();
    void ParallelClick();
    QRadioButton* ActionButton(TShortcutAction action) const;

    QString FOpt;
    QString FTask;
    QString FAct;
    QString FDesc;
};

// Creates the dialog, runs Execute and frees it.
bool ShortcutOptionsDialog(const QString& ACaption, const QString& ATasks,
                           const QString& AAutoTasks, QString& Shortcut, QString& Description,
                           QString& Options, qint32& RunAsStat, qint32& AutoTask);
// The same with the run-as state as one byte, written back only on OK.
bool EditShortcutOptions(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                         QString& Shortcut, QString& Description, QString& Options, quint8& RunAs,
                         qint32& AutoTask);

} // namespace qv
