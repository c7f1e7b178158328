// One source directory of a task: file types, filters, limits, subdirectory selection.
#pragma once

#include "base/BuConsts.h"
#include "base/StringUtils.h"
#include "base/TextFilter.h"
#include "base/TimePeriod.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qv {

// The ordinals below are stored in task files: values are fixed.

// Kind of a source entry.
enum TSubDirMode : int {
    sdmNormal = 0, // a folder tree with subfolder selection
    sdmFiles = 1, // single files of one folder, named by the name filter
    sdmPortable = 2,
};

// Filter on one file attribute.
enum TAttrMode : int {
    amIgnore = 0,
    amInclude = 1,
    amExclude = 2,
};

struct TSizeLimits
{
    TSizeMode Mode = szAll;
    qint64 MinSize = 0;
    qint64 MaxSize = 0;

    friend bool operator==(const TSizeLimits&, const TSizeLimits&) = default;
};

struct TAttributes
{
    TAttrMode Archive = amIgnore;
    TAttrMode ReadOnly = amIgnore;
    TAttrMode Hidden = amIgnore;
    TAttrMode System = amIgnore;

    friend bool operator==(const TAttributes&, const TAttributes&) = default;
};

// The largest file a new source entry takes: 16 GiB.
inline constexpr qint64 DefaultMaxFileSize = 17179869184LL;
// The file type of files without extension.
inline constexpr QStringView NoExtensionType = u"<ohne>";

// What the last scan found of one file type.
struct TExtListData
{
    int Index = 0;
    int FileCount = 0;
    qint64 SizeCount = 0;

    void Reset()
    {
        FileCount = 0;
        SizeCount = 0;
    }
    friend bool operator==(const TExtListData&, const TExtListData&) = default;
};

// A list of file types, each with its statistics; entries are unique without regard to case.
class TTypeList
{
public:
    int Count() const { return int(FNames.size()); }
    const QString& operator[](int i) const { return FNames[i]; }
    const QStringList& Names() const { return FNames; }
    TExtListData* Data(int i) { return FData[i].get(); }
    const TExtListData* Data(int i) const { return FData[i].get(); }
    // The position of the entry; -1 when it was there already (duplicates are ignored).
    int Add(const QString& name);
    int IndexOf(const QString& name) const;
    void SetData(int i, std::unique_ptr<TExtListData> data) { FData[i] = std::move(data); }
    void Clear();

private:
    QStringList FNames;
    std::vector<std::unique_ptr<TExtListData>> FData;
    // Name (without regard to case, sharing the text of FNames) -> position, so that a long
    // list is filled in linear time.
    QHash<TCaseFoldedKey, int> FIndex;
};

// One folder of the editor's tree.
struct TNodeData
{
    QString Directory;
    QString LinkName;
    bool Locked = false;
};

// The tagged subfolders of a source: full paths with trailing delimiter, sorted and unique
// without regard to case; an entry tagged by a folder filter of DirMask is marked (only the
// others are stored in the task file).
class TSubDirList
{
public:
    int Count() const { return int(FItems.size()); }
    const QString& operator[](int i) const { return FItems[i].Path; }
    bool ByFilter(int i) const { return FItems[i].ByFilter; }
    // False when the path was there already.
    bool Add(const QString& path, bool byFilter = false);
    // Many paths at once, in n log n: the ones not there yet are added, and with ByFilter the
    // ones already there are marked as tagged by a folder filter too.
    void AddPaths(const QStringList& paths, bool byFilter);
    // False when the path was not there.
    bool Remove(const QString& path);
    int IndexOf(const QString& path) const;
    void Clear() { FItems.clear(); }
    QStringList Paths() const;

private:
    struct TItem
    {
        QString Path;
        bool ByFilter = false;
    };
    std::vector<TItem> FItems;
};

// One source folder of a backup task.
class TExtensionList
{
public:
    TExtensionList(const TTimePeriod& newPeriod, TSubDirMode aSubDirMode);
    // A deep copy of another entry.
    explicit TExtensionList(const TExtensionList& other);
    TExtensionList& operator=(const TExtensionList&) = delete;

    void Assign(const TExtensionList& aListe);
    // Empties both type lists and zeroes the scan counters (the saved ones stay).
    void Clear();
    // Zeroes the statistics, keeps the lists.
    void Reset();
    // Takes over the type selection of another entry and switches the name filter off.
    void CopyFilter(const TExtensionList& aList);

    TTypeList Include;
    TTypeList Exclude;
    TIncludeMode InclMode = buExclude;
    TSubDirMode SubDirMode = sdmNormal;
    int SCount = 0;
    int TCount = 0;
    int ICount = 0;
    int ECount = 0;
    qint64 SBytes = 0;
    qint64 IBytes = 0;
    qint64 EBytes = 0;
    quint32 SSyncCount = 0;
    quint32 SyncCount = 0;
    bool IsAvailable = false;
    bool Selected = true;
    bool IncludeDirs = false;
    bool DoUpdate = false;
    QString VName;
    QString VPath;
    QString SPath;
    std::unique_ptr<TTextFilter> EFilter;
    std::unique_ptr<TTextFilter> FFilter;
    TTimePeriod TmPeriod;
    TSizeLimits SizeLimits;
    TAttributes Attributes;
    QStringList DirMask;
    TSubDirList SubDirList;

private:
    void Init(const TTimePeriod& newPeriod, TSubDirMode aSubDirMode);
};

// The summary of an entry's selections that follows its path in lists and logs: subfolder
// selection, date filter, name filter, attribute and size limits, type mode, e.g.
// " [-2] [from 2024-02-01, only *.doc [+a-h] >1 MB] [E]". Short cuts a long name filter.
QString TimePeriodText(const TExtensionList& dir, bool shortText);

} // namespace qv
