#include "editor/EditorPreview.h"

namespace qv {

TEditorPreview::TEditorPreview(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TEditorPreview::ShowPreview(const QString& /*title*/, bool /*invert*/, bool /*checkArchive*/,
                                 bool /*archiveView*/)
{
}
void TEditorPreview::pmiBackupInfoClick() { }

} // namespace qv
