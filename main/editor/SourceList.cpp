#include "editor/SourceList.h"

#include "editor/BackupEditor.h"

namespace qv {

TSourceList::TSourceList(TBackupEditor& editor)
    : FEditor(editor)
{
}

int TSourceList::SelectedIndex() const { return -1; }
QString TSourceList::GetDirDisplayText(const TExtensionList& dir, bool, bool) const { return dir.VPath; }
void TSourceList::RewriteDirText(int) { }
void TSourceList::RefreshSourceAvailability() { }
void TSourceList::SyncShellTree() { }
void TSourceList::UpdateDirMenu() { }
void TSourceList::SelectFirstAvailableDir() { }
void TSourceList::ShowSourceEntry(const TExtensionList&) { }
void TSourceList::ClearDirList() { }

} // namespace qv
