// The named type lists of the tools area (kept in the program settings, exchanged as ".but"
// files) and the task's types not to compress.
#pragma once

#include "editor/BackupEditor.h"
#include "editor/EditorSettings.h"
#include "task/TaskFiles.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

// The extension of type-list files.
inline constexpr QStringView TypeListExt = u"but";

// What a type-list file holds; a key the file lacks is empty here.
struct TTypeListFile
{
    QString Name;
    std::optional<TIncludeMode> Mode;
    std::optional<QStringList> Include;
    std::optional<QStringList> Exclude;
};

// Reads a type-list file in any encoding the ini class knows by its mark; a missing file reads
// as one without keys.
TTypeListFile ReadTypeListFile(const QString& fileName);
// Writes the list as a new file: its name, its mode and the types of that mode. Raises
// EWriteError when the file cannot be written; the file on disk then stays as it was.
void WriteTypeListFile(const QString& fileName, const QString& name, const TExtensionList& list);

// The places of the page at which its questions appear.
enum TTypeListAnchor : int {
    tlaNewButton, // just below "New"
    tlaDeleteButton, // just below "Remove"
};

// The controls of the "File types" page of the tools area.
class TTypeListsView
{
public:
    virtual ~TTypeListsView() = default;
    // FilterListe refilled with the names in their order, the one at Chosen selected (-1 none),
    // without a change event.
    virtual void ShowListNames(const QStringList& names, int chosen) = 0;
    // The position chosen in FilterListe, -1 for none.
    virtual int ChosenList() const = 0;
    // FilterTyp's caption and TypenListe's items.
    virtual void ShowListTypes(const QString& caption, const QStringList& types) = 0;
    virtual void EnableApply(bool enabled) = 0;
    // The editor's caption, the title of the name prompt.
    virtual QString EditorCaption() const = 0;
    virtual QPoint AnchorPos(TTypeListAnchor anchor) const = 0;
};

// The dialogs of the page and of the types not to compress.
class TTypeListDialogs
{
public:
    virtual ~TTypeListDialogs() = default;
    // The text prompt; true on OK with Text what was entered.
    virtual bool EnterText(QPoint pos, const QString& titel, const QString& desc, QString& text)
        = 0;
    // One existing file; true with FileName the chosen one.
    virtual bool OpenFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) = 0;
    // Asks before an existing file is overwritten; true with FileName the chosen one.
    virtual bool SaveFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) = 0;
    // The list dialog over List with editing, multiple selection and no confirmations, in two
    // columns, offering Defaults (comma text) as its default list; true on OK with List as
    // edited.
    virtual bool SelectTypes(QPoint pos, const QString& titel, const QString& desc,
                             const QString& defaults, QStringList& list)
        = 0;
};

class TTypeLists
{
public:
    explicit TTypeLists(TBackupEditor& editor);
    TTypeLists(const TTypeLists&) = delete;
    TTypeLists& operator=(const TTypeLists&) = delete;

    // Not owned; null for none.
    void SetView(TTypeListsView* view) { FView = view; }
    void SetDialogs(TTypeListDialogs* dialogs) { FDialogs = dialogs; }
    // The lists worked on (not owned: the window's settings record); null gives the part a
    // record of its own. The names are shown anew, none chosen.
    void SetTypeLists(TNamedTypeLists* lists);
    const TNamedTypeLists& Lists() const { return *FLists; }
    // The chosen list, -1 for none.
    int Chosen() const { return FChosen; }
    // FilterListe filled anew from the lists, the one at Index chosen (-1 none), and shown.
    void ShowLists(int index);

    // The chosen list shown again.
    void FilterListeChange();
    void NeuFilterBtnClick();
    void UpdateFilterBtnClick();
    void UseFilterClick();
    void DelFilterClick();
    void LoadFilterBtnClick();
    void SaveFilterBtnClick();
    // A double click in TypenListe: the types page's "exclude".
    void TypenListeDblClick();
    // The list at Index takes the selected source's type selection.
    void UpdateTypeList(int index);
    // "Apply" is offered: the selected source's types are not set by its extension filter.
    bool ApplyAllowed() const;
    // The types page's controls were enabled or disabled (its extension filter): "Apply" too.
    void TypeControlsEnabled(bool enabled);

    // "Select file types not to be compressed" (the button beside the list on the settings page).
    void TypBtnClick();
    // As above with the dialog at Pos.
    void TypBtnClick(QPoint pos);
    // Where the dialog of TypBtnClick() opens: 20 pixels right of TypBtn's top-right corner.
    // Set by the window; without it the dialog is centred on the editor.
    std::function<QPoint()> TypBtnPos;

private:
    void ShowChosen();
    QStringList Names() const;
    TTaskFileDialogs::TFileRequest FileRequest(const QString& title) const;
    QPoint Anchor(TTypeListAnchor anchor) const;

    TBackupEditor& FEditor;
    TTypeListsView* FView = nullptr;
    TTypeListDialogs* FDialogs = nullptr;
    TNamedTypeLists FOwnLists;
    TNamedTypeLists* FLists = &FOwnLists;
    int FChosen = -1;
};

} // namespace qv
