/*
 * Holds what one source selects (type lists, tagged subfolders, name filter, period, size and
 * attribute limits) with its counters, and describes that selection in a short display text. Init
 * creates the filter objects that Assign and CopyFilter work through, so both constructors call it
 * first. Assign copies the whole entry, while CopyFilter takes over only the type list in force.
 * The subfolder list stays sorted without regard to case, which its binary searches depend on.
 */
#include "task/ExtList.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/StringUtils.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

QString DateText(TDateTime value)
{
    return QLocale().toString(QDateTimeFromDateTime(value).date(), DispDateFormat);
}

QString DaysText(int days)
{
    return CountWithUnit(_("day"), _("days"), days, true);
}

// Says "all" only when neither a period nor a name filter is set. With a name filter alone the
// period adds no text, and TimePeriodText shows just the filter.
QString DatePart(const TExtensionList& dir)
{
    const TTimePeriod& p = dir.TmPeriod;
    const bool noNameFilter = !dir.FFilter || dir.FFilter->Mode() == fmOff;
    if (noNameFilter && p.Mode == tmAll)
        return _("all");
    QString t;
    switch (p.Mode) {
    case tmNewer:
        t = SafeFormat(_("from %s"), {DateText(p.Dat1)});
        break;
    case tmOlder:
        t = SafeFormat(_("to %s"), {DateText(p.Dat2)});
        break;
    case tmSpan:
        t = SafeFormat(_("from %s to %s"), {DateText(p.Dat1), DateText(p.Dat2)});
        break;
    case tmToday:
        t = SafeFormat(
            _("today from %s"),
            {QLocale().toString(QDateTimeFromDateTime(p.DayTime).time(), DispShortTimeFormat)});
        break;
    case tmLastDays:
        t = SafeFormat(_("not older than %s"), {DaysText(p.Days)});
        break;
    case tmPrevDays:
        t = SafeFormat(_("older than %s"), {DaysText(p.Days)});
        break;
    case tmUpdate:
        t = u"U"_s;
        break;
    default:
        break;
    }
    // Other time references get no mark. The mark is added even without a period, so it can be the
    // only text returned.
    if (p.TmRef == trCreate)
        t += u"[C]"_s;
    else if (p.TmRef == trBoth)
        t += u"[B]"_s;
    return t;
}

// Included attributes get a plus and excluded ones a minus, so archive included and hidden
// excluded reads "[+a-h]". The final trim drops the blank after the bracket when no size limit
// follows.
QString AttrPart(const TExtensionList& dir)
{
    QString a;
    const TAttributes& at = dir.Attributes;
    if (at.Archive != amIgnore || at.ReadOnly != amIgnore || at.Hidden != amIgnore
        || at.System != amIgnore) {
        a = u"["_s;
        const auto add = [&a](TAttrMode mode, QChar letter) {
            if (mode == amInclude)
                a += u'+' + QString(letter);
            else if (mode == amExclude)
                a += u'-' + QString(letter);
        };
        add(at.Archive, u'a');
        add(at.ReadOnly, u'r');
        add(at.Hidden, u'h');
        add(at.System, u's');
        a += u"] "_s;
    }
    const TSizeLimits& sl = dir.SizeLimits;
    switch (sl.Mode) {
    case szSmaller:
        a += u'<' + SizeToStr(sl.MaxSize, false);
        break;
    case szLarger:
        a += u'>' + SizeToStr(sl.MinSize, false);
        break;
    case szBetween:
        a += SizeToStr(sl.MinSize, false) + u".."_s + SizeToStr(sl.MaxSize, false);
        break;
    default:
        break;
    }
    return a.trimmed();
}

} // namespace

// Builds the bracketed main part first, then puts the folder mark in front and the type mark
// behind. Three listed subfolders with IncludeDirs set, no further limits and a filled Exclude
// list give " [+3] [all] [E]" in the untranslated form.
QString TimePeriodText(const TExtensionList& dir, bool shortText)
{
    QString s = u" ["_s + DatePart(dir);
    if (dir.FFilter && dir.FFilter->Mode() != fmOff) {
        // The opening " [" is two characters long, so anything longer means DatePart returned text
        // that needs a comma.
        if (s.size() > 2)
            s += u", "_s;
        QString f = dir.FFilter->Filter();
        if (shortText) {
            // The cut leaves 25 characters and two dots, so a shortened filter is as long as the
            // longest uncut one, 27.
            if (f.size() > 27)
                f = f.left(25) + u".."_s;
        } else if (dir.SubDirMode == sdmFiles) {
            f = f.left(75) + u".."_s;
        }
        if (dir.FFilter->Regular())
            f = u"R:"_s + f;
        s += SafeFormat(dir.FFilter->Mode() == fmInclude ? _("only %s") : _("all except %s"), {f});
    }
    const QString a = AttrPart(dir);
    if (!a.isEmpty())
        s += u' ' + a;
    s += u']';
    // The order matters: single files and portable sources show their letter even if subfolders
    // are listed. A listed count comes next, and " [+0]" tells IncludeDirs without any listed
    // folder from a plain source, which gets no mark.
    if (dir.SubDirMode == sdmFiles)
        s = u" [F]"_s + s;
    else if (dir.SubDirMode == sdmPortable)
        s = u" [P]"_s + s;
    else if (dir.SubDirList.Count() > 0)
        s = (dir.IncludeDirs ? u" [+"_s : u" [-"_s) + QString::number(dir.SubDirList.Count()) + u']'
            + s;
    else if (dir.IncludeDirs)
        s = u" [+0]"_s + s;
    if (dir.InclMode == buInclude)
        s += u" [I]"_s;
    else if (dir.InclMode == buExclude && dir.Exclude.Count() > 0)
        s += u" [E]"_s;
    return s;
}

// Returns the position of the new name, or -1 for one already there in whatever case. Names, data
// and index grow together, and the index stores positions, so changing one of the three alone
// would pair names with the wrong data. The data stays null until it is set.
int TTypeList::Add(const QString& name)
{
    const int i = int(FNames.size());
    TCaseFoldedKey key {name};
    if (FIndex.contains(key))
        return -1;
    FIndex.insert(std::move(key), i);
    FNames.append(name);
    FData.push_back(nullptr);
    return i;
}

int TTypeList::IndexOf(const QString& name) const
{
    return FIndex.value(TCaseFoldedKey {name}, -1);
}

void TTypeList::Clear()
{
    FNames.clear();
    FData.clear();
    FIndex.clear();
}

namespace {

bool PathLess(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

// Inserts at the sorted position. A path already there keeps its spelling and its ByFilter mark,
// and the result is false.
bool TSubDirList::Add(const QString& path, bool byFilter)
{
    const auto it = std::lower_bound(
        FItems.begin(), FItems.end(), path,
        [](const TItem& item, const QString& p) { return PathLess(item.Path, p); });
    if (it != FItems.end() && it->Path.compare(path, Qt::CaseInsensitive) == 0)
        return false;
    FItems.insert(it, TItem {path, byFilter});
    return true;
}

// Sorts only the new paths and merges them in one pass, which spares moving the tail for each
// insertion. With A and C listed, adding b and a merges to A, a, b, C and leaves A, b, C; A then
// counts as tagged by a filter if the added paths were.
void TSubDirList::AddPaths(const QStringList& paths, bool byFilter)
{
    if (paths.isEmpty())
        return;
    std::vector<TItem> items = std::move(FItems);
    const size_t old = items.size();
    items.reserve(old + size_t(paths.size()));
    for (const QString& path : paths)
        items.push_back({path, byFilter});
    // Stable, so that of equal paths the one there already comes first and keeps its spelling.
    std::stable_sort(items.begin() + qsizetype(old), items.end(),
                     [](const TItem& a, const TItem& b) { return PathLess(a.Path, b.Path); });
    std::inplace_merge(items.begin(), items.begin() + qsizetype(old), items.end(),
                       [](const TItem& a, const TItem& b) { return PathLess(a.Path, b.Path); });
    // A vector that was moved from has no defined content, so it is emptied before it is filled
    // again.
    FItems.clear();
    FItems.reserve(items.size());
    for (TItem& item : items) {
        // In sorted order, not less than the previous path means equal to it.
        if (!FItems.empty() && !PathLess(FItems.back().Path, item.Path)) {
            FItems.back().ByFilter = FItems.back().ByFilter || item.ByFilter;
            continue;
        }
        FItems.push_back(std::move(item));
    }
}

bool TSubDirList::Remove(const QString& path)
{
    const int i = IndexOf(path);
    if (i < 0)
        return false;
    FItems.erase(FItems.begin() + i);
    return true;
}

int TSubDirList::IndexOf(const QString& path) const
{
    const auto it = std::lower_bound(
        FItems.begin(), FItems.end(), path,
        [](const TItem& item, const QString& p) { return PathLess(item.Path, p); });
    if (it == FItems.end() || it->Path.compare(path, Qt::CaseInsensitive) != 0)
        return -1;
    return int(it - FItems.begin());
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
    // Assign writes through both filters, so they must exist first; passing the other's SubDirMode
    // creates the name filter of the same kind.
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
    // The period passed in gives only preset values: a new entry starts unrestricted, with a day
    // count of 1. Include and Exclude are not touched here.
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
    // Clear would otherwise empty the very lists about to be copied.
    if (&aListe == this)
        return;
    Clear();
    for (const auto* lists : {&aListe.Include, &aListe.Exclude}) {
        TTypeList& target = lists == &aListe.Include ? Include : Exclude;
        for (int i = 0; i < lists->Count(); ++i) {
            const int j = target.Add((*lists)[i]);
            // Each entry gets its own copy of the data, so the counters of the two lists do not
            // run together; an entry without data stays without.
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

// Drops the type names along with their data and goes back to exclusion. SCount, SBytes, the sync
// counters and the filters keep their values.
void TExtensionList::Clear()
{
    InclMode = buExclude;
    Include.Clear();
    Exclude.Clear();
    ICount = ECount = TCount = 0;
    IBytes = EBytes = 0;
}

// Unlike Clear, this keeps the type names and InclMode and resets only the data behind the names
// and the same totals.
void TExtensionList::Reset()
{
    for (TTypeList* list : {&Include, &Exclude})
        for (int i = 0; i < list->Count(); ++i)
            if (TExtListData* data = list->Data(i))
                data->Reset();
    ICount = ECount = TCount = 0;
    IBytes = EBytes = 0;
}

// Takes over the mode and the names of the one list that mode uses, with fresh data instead of the
// other entry's counters. Period, size limits, attributes and subfolders of this entry stay as
// they are.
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
    // Switched off so that this entry's own name filter does not narrow the selection taken over.
    FFilter->SetMode(fmOff);
}

} // namespace qv
