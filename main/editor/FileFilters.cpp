#include "editor/FileFilters.h"

#include "editor/BackupEditor.h"

namespace qv {

TFileFilters::TFileFilters(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TFileFilters::ShowFilterMask(const TTextFilter*) { }
void TFileFilters::ShowFileFilters() { }

} // namespace qv
