// The previews of what a task would back up: of the selected source (selected, excluded, to
// be backed up, not to be backed up) and of every ticked source.
#pragma once

#include "editor/BackupEditor.h"

#include <QString>

namespace qv {

class TEditorPreview
{
public:
    explicit TEditorPreview(TBackupEditor& editor);
    TEditorPreview(const TEditorPreview&) = delete;
    TEditorPreview& operator=(const TEditorPreview&) = delete;

    void ShowPreview(const QString& title, bool invert, bool checkArchive, bool archiveView);
    void pmiBackupInfoClick();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
