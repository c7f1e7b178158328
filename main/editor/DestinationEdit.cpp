#include "editor/DestinationEdit.h"

namespace qv {

TDestinationEdit::TDestinationEdit(TBackupEditor& editor)
    : FEditor(editor)
{
}

bool TDestinationEdit::SwitchDestinationPage(bool /*ftpPage*/, bool /*askFtp*/)
{
    return true;
}
void TDestinationEdit::UpdateDestInfo() { }
void TDestinationEdit::ShowDriveId() { }
void TDestinationEdit::AddDestinationHistory(const QString& /*dest*/) { }
void TDestinationEdit::ShowFtpAddress(const QString& /*url*/) { }
void TDestinationEdit::paDriveIdClick() { }
void TDestinationEdit::ShowLogSummary(const QString& /*text*/) { }

} // namespace qv
