// The source-directory list of the editor: the line of each source, selection, ticks, order and sorting, availability, the shell tree that follows the selected source.
#pragma once

#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

class TSourceList
{
public:
    explicit TSourceList(TBackupEditor& editor);

    int SelectedIndex() const;
    QString GetDirDisplayText(const TExtensionList& dir, bool fitWidth, bool withCounts) const;
    void RewriteDirText(int index);
    void RefreshSourceAvailability();
    void SyncShellTree();
    void UpdateDirMenu();
    void SelectFirstAvailableDir();
    // A source read from the task file gets its line.
    void ShowSourceEntry(const TExtensionList& entry);
    void ClearDirList();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
