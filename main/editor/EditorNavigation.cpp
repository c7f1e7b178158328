#include "editor/EditorNavigation.h"

namespace qv {

TEditorNavigation::TEditorNavigation(TBackupEditor& editor)
    : FEditor(editor)
{
}


} // namespace qv
