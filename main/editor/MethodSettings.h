// The settings page's logic: the destination layout, backup mode and archive bit, compression,
// zip name and size, encryption with its fixed password, the network account and comparison
// settings, synchronisation, security copies, snapshots and the deletion of the sources, with
// the one function that decides which of those controls are enabled, shown or forced.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TMethodSettings
{
public:
    explicit TMethodSettings(TBackupEditor& editor);
    TMethodSettings(const TMethodSettings&) = delete;
    TMethodSettings& operator=(const TMethodSettings&) = delete;

    // The dependent controls after a change of layout (and of "as zip").
    void UpdateMethodControls();
    // Everything that follows from the method, destination, log options and summary box.
    void UpdateOptionControls();
    void UpdateOptionAvailability();
    void UpdateProcessControls();
    void UpdateCryptControls();
    // The layout and the backup mode of the task shown on the page.
    void ShowDestMode();
    void ShowBackupMode();
    // Sets the synchronisation mode and its dependent controls; the mode shown afterwards.
    int SetSyncMode(int value);
    // The layout fits the sources (with ANewDir of volume AVolName added in place of entry
    // ASkipIndex, -1 for none); shows its own message when it does not.
    bool CheckMethodForSources(const QString& aNewDir, const QString& aVolName, int aSkipIndex);
    // Every source lies on the volume of the first; sets the task's SourceType.
    bool SourcesOnOneDrive();
    // The key mode of a run with the password ActPwd: 1 (128 bits) or 3 (256 bits).
    int GetCryptKeyMode(const QByteArray& actPwd) const;
    // The drive identifier in the hints of the two layouts that separate drives and on the
    // panel "Drive identifier" of the group "Miscellaneous".
    void ShowDriveIdTexts(const QString& methodHint, const QString& panelText);
    // The task's types not to compress shown again below "No compression for these types:".
    void ShowNoCompTypes();
    // "Connect to network resource using different credentials".
    void btnAccountClick();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
