#include "editor/MethodSettings.h"

#include "base/QvUtils.h"

namespace qv {

TMethodSettings::TMethodSettings(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TMethodSettings::UpdateMethodControls() { }
void TMethodSettings::UpdateOptionControls() { }
void TMethodSettings::UpdateOptionAvailability() { }
void TMethodSettings::UpdateProcessControls() { }
void TMethodSettings::UpdateCryptControls() { }
void TMethodSettings::ShowDestMode() { }
void TMethodSettings::ShowBackupMode() { }
int TMethodSettings::SetSyncMode(int value)
{
    return value;
}
bool TMethodSettings::CheckMethodForSources(const QString& /*aNewDir*/, const QString& /*aVolName*/,
                                            int /*aSkipIndex*/)
{
    return true;
}
bool TMethodSettings::SourcesOnOneDrive()
{
    return true;
}
int TMethodSettings::GetCryptKeyMode(const QByteArray& actPwd) const
{
    return CryptKeyMode(FEditor.Task().Encrypt, actPwd);
}
void TMethodSettings::ShowDriveIdTexts(const QString& /*methodHint*/, const QString& /*panelText*/)
{
}
void TMethodSettings::ShowNoCompTypes() { }
void TMethodSettings::btnAccountClick() { }

} // namespace qv
