#include "editor/EditorLogs.h"

namespace qv {

TEditorLogs::TEditorLogs(TBackupEditor& editor)
    : FEditor(editor)
{
}

bool TEditorLogs::ShowProt(const QString& /*logName*/, bool /*allowEdit*/)
{
    return false;
}
void TEditorLogs::ProtView(bool /*checkMode*/, bool /*allowEdit*/) { }
void TEditorLogs::laTaskLogClick() { }

} // namespace qv
