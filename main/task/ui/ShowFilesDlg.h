// A read-only view of the files of a folder, into which the user can move down and back up to
// the folder again, never above it.
#pragma once

#include "controls/ProgramDialog.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TShowFilesDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TShowFilesDialog(QWidget* parent = nullptr);

    // Shows the contents of Dir modally under ATitle ("Show files" when empty); a folder that
    // does not exist is an error message and no window.
    void Show(const QString& ATitle, const QString& Dir);
    // The steps of Show before the window opens; false (with the message) when Dir is missing.
    bool Prepare(const QString& aTitle, const QString& dir);
    // Lists Dir and shows where the list is.
    void ShowFolder(const QString& dir);
    QString CurrentDir() const { return FCurrentDir; }

    QLabel* pnTop;
    QTreeWidget* lvFiles;
    TNvButton* btnDirUp;
    TNvButton* btnClose;

    // The folder given to Show, with a trailing delimiter.
    QString RootName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FileDoubleClick(QTreeWidgetItem* item);
    void DirUpClick();
    void FitNameColumn();

    QString FCurrentDir;
};

void ShowDirectoryFiles(const QString& ATitle, const QString& Dir);

} // namespace qv
