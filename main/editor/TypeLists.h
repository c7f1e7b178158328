// The named type lists of the tools area (kept in the program settings, exchanged as ".but"
// files) and the task's types not to compress.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TTypeLists
{
public:
    explicit TTypeLists(TBackupEditor& editor);
    TTypeLists(const TTypeLists&) = delete;
    TTypeLists& operator=(const TTypeLists&) = delete;

    // The chosen list shown again.
    void FilterListeChange();
    // "Select file types not to be compressed" (the button beside the list on the settings page).
    void TypBtnClick();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
