// Single files of a source folder picked into its file filter.
#pragma once

#include "controls/ProgramDialog.h"

#include <QPoint>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace qv {

class TTextFilter;

// "Files to be backed up": the files of a folder on one side, the chosen ones on the other.
class TSelectFilesDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TSelectFilesDialog(QWidget* parent = nullptr);

    // A negative coordinate in APos centres the window on the main window. On OK the chosen
    // names become the filter's masks, including or (with cbInvert) excluding them.
    bool Execute(QPoint APos, const QString& Dir, TTextFilter& AFilter);
    void Prepare(QPoint aPos, const QString& dir, const TTextFilter& aFilter);
    // The filter text of the chosen names: each name as the mask that selects that file alone
    // (a mask taken over from the filter as it was).
    QString SelectedText() const;

    QLineEdit* lePath;
    QListWidget* FileListBox;
    QListWidget* lbFiles;
    TNvButton* btnAdd;
    TNvButton* btnRemove;
    QCheckBox* cbInvert;
    TNvButton* btnOk;
    TNvButton* btnCancel;

public slots:
    void done(int result) override;

private:
    void AddClick();
    void RemoveClick();

    // The caller's filter while the window is open: the names are checked as it will take them.
    const TTextFilter* FFilter = nullptr;
    // The caller's filter widens a mask without extension (a file filter); Execute finds out.
    bool FWidens = true;
};

// Centred on the main window.
bool SelectFilesOfDir(const QString& Dir, TTextFilter& AFilter);
bool SelectFilesOfDirAt(QPoint APos, const QString& Dir, TTextFilter& AFilter);

} // namespace qv
