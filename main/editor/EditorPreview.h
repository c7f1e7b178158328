// The previews of what a task would back up: of the selected source (selected, excluded, to
// be backed up, not to be backed up) and of every ticked source.
#pragma once

#include "editor/BackupEditor.h"
#include "task/SelectionPreview.h"

#include <QString>

namespace qv {

struct TPreviewWalk;

// The preview window; the window library implements it, tests record what it was given.
class TEditorPreviewDialogs
{
public:
    virtual ~TEditorPreviewDialogs() = default;
    // Shows List modally with Title, the folder Base, the summary Hint and Options.
    virtual void ShowSelectionPreview(const QString& title, const QString& base,
                                      const QString& hint, TPreviewOptions options,
                                      const TPreviewList& list)
        = 0;
};

class TEditorPreview
{
public:
    explicit TEditorPreview(TBackupEditor& editor);
    TEditorPreview(const TEditorPreview&) = delete;
    TEditorPreview& operator=(const TEditorPreview&) = delete;

    // Not owned; without it the lists are made and nothing is shown.
    void SetDialogs(TEditorPreviewDialogs* dialogs) { FDialogs = dialogs; }

    void ShowPreview(const QString& title, bool invert, bool checkArchive, bool archiveView);
    void pmiBackupInfoClick();

    // --- the handlers of the button and menu items
    // "Preview" of the Files page and "Show all selected files ...".
    void PreviewBtnClick();
    // "Show all excluded files ...".
    void pmiExludePreviewClick();
    // "Show all files to be backed up ..." of the source menus.
    void pmiBackupPreviewClick();
    // "Show all files not to be backed up ...".
    void pmiNoBackupPreviewClick();

    // The summary under the preview: "No files", "1 file totaling %s", "%u files totaling %s".
    static QString SummaryText(int count, qint64 size);

private:
    // The walk of a preview over Dir; CheckArchive: the command asks for the archive rule.
    TPreviewWalk Walk(const TExtensionList& dir, bool invert, bool fullPath,
                      bool checkArchive) const;

    TBackupEditor& FEditor;
    TEditorPreviewDialogs* FDialogs = nullptr;
};

} // namespace qv
