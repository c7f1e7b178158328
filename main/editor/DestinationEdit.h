// The destination panel's logic: a local or network folder (also in the volume-label form) or
// an FTP server, the folder picker, placeholders, the destination history and its text menu,
// the destination information and the drive identifier.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TDestinationEdit
{
public:
    explicit TDestinationEdit(TBackupEditor& editor);
    TDestinationEdit(const TDestinationEdit&) = delete;
    TDestinationEdit& operator=(const TDestinationEdit&) = delete;

    // Switches between the folder (FtpPage false) and the FTP page; false when the FTP
    // settings were cancelled.
    bool SwitchDestinationPage(bool ftpPage, bool askFtp);
    // The page that fits the destination kind, the dependent options and the destination hint.
    void UpdateDestInfo();
    // The drive identifier in the hints and on its panel.
    void ShowDriveId();
    // The task reader's destination and FTP address.
    void AddDestinationHistory(const QString& dest);
    void ShowFtpAddress(const QString& url);
    // Edits the drive identifier.
    void paDriveIdClick();
    // The log summary label of the destination panel ("Log: " and the log options' text).
    void ShowLogSummary(const QString& text);

private:
    TBackupEditor& FEditor;
};

} // namespace qv
