// The file-type selection of a source and the refresh of the editor's pages for one source.
#pragma once

#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

class TTypeSelection
{
public:
    explicit TTypeSelection(TBackupEditor& editor);

    void UpdateTypeStatistics(int index, bool showStatus, bool rescan, bool buildTree,
                              bool keepSelection);
    void RefreshSelectedDir(bool showStatus, bool rescan, bool buildTree);
    // The rows the views select after their next refill: the first ones.
    void ResetItems();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
