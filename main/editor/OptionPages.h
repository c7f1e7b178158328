// The options page's logic: the fifteen option sub-pages loaded from the task and applied back
// one at a time, the task password, the mail report and the programs before and after a
// backup.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TOptionPages
{
public:
    explicit TOptionPages(TBackupEditor& editor);
    TOptionPages(const TOptionPages&) = delete;
    TOptionPages& operator=(const TOptionPages&) = delete;

    // Shows sub-page Index (0 to 14) loaded from the task.
    void ShowOptionPage(int index);
    // The sub-page shown.
    int OptionPage() const { return FPage; }
    // The log options Tpm (bits of TaskProtMode) on the sub-page "Log settings".
    void ShowLogOptions(int tpm);
    // The file-name case of the task (FTP or local destination).
    void SetNameCase(TTextChange mode);

private:
    TBackupEditor& FEditor;
    int FPage = 0;
};

} // namespace qv
