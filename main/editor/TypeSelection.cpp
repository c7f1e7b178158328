#include "editor/TypeSelection.h"

#include "editor/BackupEditor.h"

namespace qv {

TTypeSelection::TTypeSelection(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TTypeSelection::UpdateTypeStatistics(int, bool, bool, bool, bool) { }
void TTypeSelection::RefreshSelectedDir(bool, bool, bool) { }
void TTypeSelection::ResetItems() { }

} // namespace qv
