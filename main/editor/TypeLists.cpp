#include "editor/TypeLists.h"

namespace qv {

TTypeLists::TTypeLists(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TTypeLists::FilterListeChange() { }
void TTypeLists::TypBtnClick() { }

} // namespace qv
