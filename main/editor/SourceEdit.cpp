#include "editor/SourceEdit.h"

#include "editor/BackupEditor.h"

namespace qv {

TSourceEdit::TSourceEdit(TBackupEditor& editor)
    : FEditor(editor)
{
}

int TSourceEdit::AddSourceDir(const QString&, bool) { return -1; }

} // namespace qv
