// The start dialog of a backup task: a summary of the task (comment, status icons, destination,
// method, backup mode, last backup) and the choice to start it, edit it, cancel or go to the
// main window.
#pragma once

#include "base/Prompts.h"
#include "controls/InputDialogBase.h"
#include "shell/StartDialogInfo.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace qv {

class TStartDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TStartDialog(QWidget* parent = nullptr);

    // The task file TaskName in the dialog captioned Title: mrOk start, mrYes edit, mrCancel
    // cancel, mrNo the main window. A missing file shows an error box and gives mrCancel. The
    // slot of the task comes from AutoTasks when given, else from the program's settings file.
    int Execute(const QString& title, const QString& taskName, const TAutoTaskList* autoTasks);
    // The steps of Execute before the dialog is shown: false when the file does not exist.
    bool Prepare(const QString& title, const QString& taskName, const TAutoTaskList* autoTasks);

    const TStartDialogInfo& Info() const { return FInfo; }

    QWidget* paTop;
    QLabel* laTask;
    QLabel* lblTaskName;
    QLabel* imgMode;
    QLabel* imgSec;
    QLabel* imgMail;
    QLabel* imgSched;
    QLabel* imgAuto;
    QLabel* imgExec;
    QPlainTextEdit* memNote;
    QWidget* paInfo;
    QLabel* laBuDest;
    QLineEdit* edBuDest;
    QLabel* laBuMethod;
    QLabel* laBuSync;
    QLabel* laLastBuTime;
    QWidget* paBottom;
    TNvButton* btnStart;
    TNvButton* btnEdit;
    TNvButton* btnCancel;
    TNvButton* btnPanel;

public slots:
    // Esc and the window's close button cancel as the Cancel button does.
    void reject() override { done(mrCancel); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowIcons();
    void FitHeight();
    void ShowTaskName();
    void MonitorChanged();

    TSvgImageList* imlMode;
    TStartDialogInfo FInfo;
    QString FTaskName;
};

// Creates the dialog, runs it and frees it: 1 start, 6 edit, 2 cancel, 7 main window.
int ShowStartDialog(const QString& title, const QString& taskName,
                    const TAutoTaskList* autoTasks = nullptr);

} // namespace qv
