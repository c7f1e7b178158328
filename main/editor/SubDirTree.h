// The subfolder tree of the selected source with its tags, and the directory filters.
#pragma once

#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

class TSubDirTree
{
public:
    explicit TSubDirTree(TBackupEditor& editor);

    void ShowDirFilters(TExtensionList& aList, bool refresh);
    void RefreshDirTree();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
