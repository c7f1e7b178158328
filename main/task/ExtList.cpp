#include "task/ExtList.h"

#include <algorithm>

namespace qv {

int TTypeList::Add(const QString& name)
{
    if (IndexOf(name) >= 0)
        return -1;
    FNames.append(name);
    FData.push_back(nullptr);
    return int(FNames.size()) - 1;
}

int TTypeList::IndexOf(const QString& name) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i)
        if (FNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TTypeList::Clear()
{
    FNames.clear();
    FData.clear();
}

bool TSubDirList::Add(const QString& path, bool byFilter)
{
    const auto less = [](const TItem& item, const QString& p) {
        return item.Path.compare(p, Qt::CaseInsensitive) < 0;
    };
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), path, less);
    if (it != FItems.end() && it->Path.compare(path, Qt::CaseInsensitive) == 0)
        return false;
    FItems.insert(it, TItem {path, byFilter});
    return true;
}

int TSubDirList::IndexOf(const QString& path) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Path.compare(path, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QStringList TSubDirList::Paths() const
{
    QStringList r;
    for (const TItem& item : FItems)
        r.append(item.Path);
    return r;
}

TExtensionList::TExtensionList(const TTimePeriod& newPeriod, TSubDirMode aSubDirMode)
{
    Init(newPeriod, aSubDirMode);
}

TExtensionList::TExtensionList(const TExtensionList& other)
{
    Init(other.TmPeriod, other.SubDirMode);
    Assign(other);
}

void TExtensionList::Init(const TTimePeriod& newPeriod, TSubDirMode aSubDirMode)
{
    Selected = true;
    IsAvailable = false;
    SubDirMode = aSubDirMode;
    InclMode = buExclude;
    ICount = SCount = ECount = TCount = 0;
    IBytes = SBytes = EBytes = 0;
    SyncCount = SSyncCount = 0;
    SPath.clear();
    VPath.clear();
    VName.clear();
    DoUpdate = false;
    // Only a folder tree widens a mask without extension to every extension; a set of single
    // files names them exactly.
    FFilter = std::make_unique<TTextFilter>(aSubDirMode == sdmNormal, true);
    EFilter = std::make_unique<TTextFilter>(false, true);
    TmPeriod = newPeriod;
    TmPeriod.Mode = tmAll;
    TmPeriod.Days = 1;
    SizeLimits = {szAll, 0, DefaultMaxFileSize};
    Attributes = {};
    IncludeDirs = false;
    SubDirList.Clear();
    DirMask.clear();
}

void TExtensionList::Assign(const TExtensionList& aListe)
{
    if (&aListe == this)
        return;
    Clear();
    for (const auto* lists : {&aListe.Include, &aListe.Exclude}) {
        TTypeList& target = lists == &aListe.Include ? Include : Exclude;
        for (int i = 0; i < lists->Count(); ++i) {
            const int j = target.Add((*lists)[i]);
            if (j >= 0 && lists->Data(i))
                target.SetData(j, std::make_unique<TExtListData>(*lists->Data(i)));
        }
    }
    Selected = aListe.Selected;
    IsAvailable = aListe.IsAvailable;
    SubDirMode = aListe.SubDirMode;
    InclMode = aListe.InclMode;
    SCount = aListe.SCount;
    TCount = aListe.TCount;
    ICount = aListe.ICount;
    ECount = aListe.ECount;
    SBytes = aListe.SBytes;
    IBytes = aListe.IBytes;
    EBytes = aListe.EBytes;
    SSyncCount = aListe.SSyncCount;
    SyncCount = aListe.SyncCount;
    IncludeDirs = aListe.IncludeDirs;
    DoUpdate = aListe.DoUpdate;
    VName = aListe.VName;
    VPath = aListe.VPath;
    SPath = aListe.SPath;
    EFilter->Assign(*aListe.EFilter);
    FFilter->Assign(*aListe.FFilter);
    TmPeriod = aListe.TmPeriod;
    SizeLimits = aListe.SizeLimits;
    Attributes = aListe.Attributes;
    DirMask = aListe.DirMask;
    SubDirList = aListe.SubDirList;
}

void TExtensionList::Clear()
{
    InclMode = buExclude;
    Include.Clear();
    Exclude.Clear();
    ICount = ECount = TCount = 0;
    IBytes = EBytes = 0;
}

void TExtensionList::Reset()
{
    for (TTypeList* list : {&Include, &Exclude})
        for (int i = 0; i < list->Count(); ++i)
            if (TExtListData* data = list->Data(i))
                data->Reset();
    ICount = ECount = TCount = 0;
    IBytes = EBytes = 0;
}

void TExtensionList::CopyFilter(const TExtensionList& aList)
{
    Clear();
    InclMode = aList.InclMode;
    const TTypeList& source = InclMode == buExclude ? aList.Exclude : aList.Include;
    TTypeList& target = InclMode == buExclude ? Exclude : Include;
    for (int i = 0; i < source.Count(); ++i) {
        const int j = target.Add(source[i]);
        if (j >= 0) {
            auto data = std::make_unique<TExtListData>();
            data->Index = j;
            target.SetData(j, std::move(data));
        }
    }
    FFilter->SetMode(fmOff);
}

} // namespace qv
