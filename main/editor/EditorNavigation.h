// How the user moves about the editor: its keys, the helper menu of every page and group, the
// page switches with what each refreshes, and the help topics.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TEditorNavigation
{
public:
    explicit TEditorNavigation(TBackupEditor& editor);
    TEditorNavigation(const TEditorNavigation&) = delete;
    TEditorNavigation& operator=(const TEditorNavigation&) = delete;


private:
    TBackupEditor& FEditor;
};

} // namespace qv
