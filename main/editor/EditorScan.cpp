#include "editor/EditorScan.h"

#include "editor/BackupEditor.h"

namespace qv {

TEditorScan::TEditorScan(TBackupEditor& editor)
    : FEditor(editor)
{
}

bool TEditorScan::ScanSourceDir(TExtensionList&, bool) { return false; }
void TEditorScan::RescanSourceDirs(bool, bool) { }
void TEditorScan::ShowFileTotals() { }

} // namespace qv
