#include "editor/SubDirTree.h"

#include "editor/BackupEditor.h"

namespace qv {

TSubDirTree::TSubDirTree(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TSubDirTree::ShowDirFilters(TExtensionList&, bool) { }
void TSubDirTree::RefreshDirTree() { }

} // namespace qv
