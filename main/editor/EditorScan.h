// The editor's scans of source directories: files and bytes a backup would take, by type, with the run's own selection rules; the totals text.
#pragma once

#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

class TEditorScan
{
public:
    explicit TEditorScan(TBackupEditor& editor);

    bool ScanSourceDir(TExtensionList& dir, bool showStatus);
    void RescanSourceDirs(bool all, bool showStatus);
    void ShowFileTotals();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
