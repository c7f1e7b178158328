// The editor's keys in the program settings file: window layout, folder field, destination
// history, last log, named type lists and recently opened tasks; and the arithmetic of the
// editor's layout (the tools area beside the pages, the selections below the source list) kept
// as ratios of the window.
#pragma once

#include "base/BuConsts.h"
#include "base/TimePeriod.h"
#include "base/WinUtils.h"
#include "task/ExtList.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qv {

class TUnicodeIniFile;

// The window states as the settings file stores them.
enum TEditorWindowState : int { ewsNormal = 0, ewsMinimized = 1, ewsMaximized = 2 };

// The design client size of the editor at 96 pixels per inch.
inline constexpr int EditorDesignWidth = 876;
inline constexpr int EditorDesignHeight = 591;

// Sections "Filter0" ... "Filter99": the most type lists the file keeps.
inline constexpr int MaxTypeLists = 100;
// "History0" ... of the destination history and of the recently opened tasks.
inline constexpr int MaxDestHistory = 50;
inline constexpr int MaxRecentTasks = 25;

// The remembered layout of the editor.
struct TFormProps
{
    // 50 from the top-left corner until a position is stored.
    TFormPos FormPos {50, 50, 50, 50};
    // Tools-area width in per mille of the client width, selections-area height in per mille of
    // the main pages' height; a value outside the bounds of the layout (0 among them) gives way
    // to the design ratio.
    int CWidth = 0;
    int SHeight = 0;
    int ws = ewsNormal;
    // The design size applies instead of FormPos.
    bool UseDefault = true;
};

// A type list kept under a name; its entry is used only for InclMode and the list of that mode
// (Include for buInclude, Exclude for buExclude).
struct TNamedTypeList
{
    QString Name;
    std::unique_ptr<TExtensionList> List;
};
// Sorted by name without regard to case, each name once.
using TNamedTypeLists = std::vector<TNamedTypeList>;

// The position of the list of that name (ignoring case), -1 when there is none.
int FindTypeList(const TNamedTypeLists& lists, const QString& name);
// Inserts the list at its place by name; -1 (and List dropped) when the name is taken already.
int AddTypeList(TNamedTypeLists& lists, const QString& name, std::unique_ptr<TExtensionList> list);

// What the reading takes where the file holds nothing.
struct TEditorIniDefaults
{
    // The window's current client size and its monitor's density.
    QSize ClientSize {EditorDesignWidth, EditorDesignHeight};
    int Ppi = DefaultPpi;
    // The time filter new type lists start with (TTaskData::DefaultPeriod).
    TTimePeriod NewPeriod;
};

struct TEditorSettings
{
    TFormProps UForm;
    // The design client size at 96 pixels per inch.
    int DefWidth = EditorDesignWidth;
    int DefHeight = EditorDesignHeight;
    // The folder field of the directory tools page, the destination box, the last log shown.
    QString LastDir;
    QString LastDest;
    QString LastLog;
    TNamedTypeLists TypeLists;
    // The destination box's items, most recent first.
    QStringList DestHistory;
    // The recently opened tasks (relative to the task folder), most recent first.
    QStringList TaskList;

    // Reads the editor's keys over the values held: a missing key keeps the value held or takes
    // its default. Leaves UseDefault cleared.
    void LoadFromIni(const TUnicodeIniFile& aIniFile, const TEditorIniDefaults& defaults);
    // Writes the editor's keys; Ppi is the density of the window's monitor. A value that cannot
    // be stored (it holds a line break) ends the writing there, logged, with false: the keys
    // after it keep what the file held, and no group of keys is left half written.
    bool SaveToIni(TUnicodeIniFile& aIniFile, int ppi) const;

    // The first placement again (position 50, 50, normal state), and the design size.
    void SetDefaultPos();
    void SetDefaultSize();
    // The design client size on a monitor of that density.
    QSize DefaultClientSize(int ppi) const;
};

// --- layout arithmetic (sizes in pixels of one density; ratios in per mille)

// Part × 1000 ÷ Whole, rounded half away from zero; 0 when Whole is not positive.
int PerMille(int part, int whole);
// Ratio × Whole ÷ 1000, rounded half away from zero.
int FromPerMille(int ratio, int whole);

// The tools-area width for a client width: CWidth's share, or the design ratio Pcw's when that
// would make the tools area narrower than a fifth or wider than four fifths of the rest.
int ToolsAreaWidth(int cWidth, int pcw, int clientWidth);
// The selections-area height for a height of the main pages: SHeight's share, or the design
// ratio Psh's when that would be below a quarter or above three quarters of it.
int SelectionsAreaHeight(int sHeight, int psh, int pagesHeight);
// The ratios and window state that the layout keeps when the window closes; the position and
// client size are the window's to store (StoreForm) while its state is normal.
void StoreLayoutRatios(TFormProps& form, int ws, int toolsWidth, int clientWidth,
                       int selectionsHeight, int pagesHeight);

} // namespace qv
