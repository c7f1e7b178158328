#include "editor/OptionPages.h"

namespace qv {

TOptionPages::TOptionPages(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TOptionPages::ShowOptionPage(int index)
{
    FPage = index;
}
void TOptionPages::ShowLogOptions(int /*tpm*/) { }
void TOptionPages::SetNameCase(TTextChange mode)
{
    if (FEditor.Task().BuFtp)
        FEditor.Task().FtpPar.CaseMode = mode;
    else
        FEditor.Task().FnMode = mode;
}

} // namespace qv
