// The question before a source folder leaves a task, optionally with its backup.
#pragma once

#include "controls/ProgramDialog.h"

#include <QPoint>

class QCheckBox;
class QLabel;

namespace qv {

// "Confirmation": the source folder, its backup folder and whether the backup goes as well.
class TConfirmDelDirDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TConfirmDelDirDialog(QWidget* parent = nullptr);

    // mrYes: remove the folder and delete its backup; mrNo: remove the folder only; mrCancel:
    // keep it.
    int Execute(QPoint APos, const QString& SDir, const QString& DDir);
    void Prepare(QPoint aPos, const QString& sDir, const QString& dDir);
    // The answer for the button that ended the window.
    int ResultOf(int modalResult) const;

    QLabel* imgIcon;
    QLabel* laSDir;
    QLabel* laDDir;
    QCheckBox* cbConfirm;
    TNvButton* btnYes;
    TNvButton* btnNo;

public slots:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowDirs();

    QString FSDir;
    QString FDDir;
};

int ConfirmRemoveDir(QPoint APos, const QString& SDir, const QString& DDir);

} // namespace qv
