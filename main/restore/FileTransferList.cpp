/*
 * Keeps a run's entries in one vector, each item pairing a display name with an entry it owns, so
 * an entry's list index is simply its position. The adding methods end in one append, and the
 * index-taking ones check the index first. Targets are looked up through a hash that is filled on
 * demand and covers only a leading part of the vector. Whatever moves items or sets a new
 * destination through the list throws that hash away, and the next look-up builds it again.
 */
#include "restore/FileTransferList.h"

#include <algorithm>

namespace qv {

namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "a/b.txt" gives "b.txt",
// and a path ending in a slash gives an empty name.
QString NamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// Headings, error lines and ftNone are neither file nor directory entries, so both tests answer
// false for them.
bool IsFileEntry(TFileType FileType)
{
    return FileType == ftFile || FileType == ftLink;
}

bool IsDirEntry(TFileType FileType, bool EmptyDirs)
{
    return FileType == ftDir || (EmptyDirs && FileType == ftEmpty);
}

// An archive entry is stored as ftFile so that IsFileEntry accepts it; FromZip then is the only
// trace of where it came from. FName is cut from the destination, not the source, and is therefore
// empty for an entry without a destination.
TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource,
                                     const QString& ADest, TDateTime ATmSt, int AAttr,
                                     int AIndex, qint64 AUSize, qint64 AFSize, bool AComp,
                                     bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType)
    , IsSelected(ASel)
    , Compressed(AComp)
    , ZipCompressed(AZip)
    , Encrypted(AEnc)
    , FromZip(AType == ftZipFile)
    , FName(NamePart(ADest))
    , FSource(ASource)
    , FDest(ADest)
    , FTimeStamp(ATmSt)
    , DirIndex(AIndex)
    , FAttr(AAttr)
    , USize(AUSize)
    , FSize(AFSize)
{
}

// Size comes before attributes here, the reverse of the long constructor. The restored size and
// DirIndex stay 0.
TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource,
                                     const QString& ADest, TDateTime ATmSt, qint64 AFSize,
                                     int AAttr)
    : TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, 0, 0, AFSize, false, false, false,
                        false)
{
}

// Both sizes and DirIndex stay 0; the entry differs from a plainly added one in being selected
// from the start.
std::unique_ptr<TFileTransferInfo> TFileTransferInfo::CreateAndSelect(TFileType AType,
                                                                      const QString& ASource,
                                                                      const QString& ADest,
                                                                      TDateTime ATmSt, int AAttr,
                                                                      bool AComp)
{
    return std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0,
                                               AComp, false, false, true);
}

TFileTransferList::TFileTransferList()
    : FNoItem(std::make_unique<TFileTransferInfo>(ftNone, QString(), QString(), Now(), 0, 0))
{
}

TFileTransferList::~TFileTransferList() = default;

int TFileTransferList::Append(const QString& name, std::unique_ptr<TFileTransferInfo> info)
{
    // The destination hash needs no reset here: the new item lies beyond FIndexed and is taken in
    // by the next look-up.
    FItems.push_back(TItem {name, std::move(info)});
    return Count() - 1;
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
                               const QString& ADest, TDateTime ATmSt, int AAttr, int AIndex,
                               qint64 AUSize, qint64 AFSize, bool AComp, bool AZip, bool AEnc,
                               bool ASel)
{
    return Append(AName,
                  std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, AAttr, AIndex,
                                                      AUSize, AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
                               const QString& ADest, TDateTime ATmSt, int AAttr)
{
    return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, false, false, false,
                   false);
}

// The fourth argument tells this overload from the other six-argument one: a time stamp here, a
// destination text there.
int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
                               TDateTime ATmSt, qint64 AFSize, int AAttr)
{
    return Append(AName, std::make_unique<TFileTransferInfo>(AType, ASource, QString(), ATmSt,
                                                             AFSize, AAttr));
}

int TFileTransferList::AddError(const QString& AMsg)
{
    return Append(AMsg, std::make_unique<TFileTransferInfo>(ftError, QString(), QString(), 0, 0, 0));
}

int TFileTransferList::AddAndSelectItem(const QString& AName, TFileType AType,
                                        const QString& ASource, const QString& ADest,
                                        TDateTime ATmSt, int AAttr, bool AComp)
{
    return Append(AName,
                  TFileTransferInfo::CreateAndSelect(AType, ASource, ADest, ATmSt, AAttr, AComp));
}

void TFileTransferList::Clear()
{
    FItems.clear();
    // If FIndexed kept its old value, items added after the clearing would count as indexed
    // already and never be found.
    DropDestIndex();
}

void TFileTransferList::UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt, int AAttr,
                                   int AIndex, qint64 AUSize, qint64 AFSize, bool AComp, bool AZip,
                                   bool AEnc)
{
    if (!Valid(FIndex) || !FItems[FIndex].Info)
        return;
    TFileTransferInfo& info = *FItems[FIndex].Info;
    // An equal time stamp changes nothing either, so of two versions with the same time the one
    // added first stays. The caller is not told which way it went.
    if (!(ATmSt > info.FTimeStamp))
        return;
    info.FSource = ASource;
    info.FTimeStamp = ATmSt;
    info.FAttr = AAttr;
    info.DirIndex = AIndex;
    info.USize = AUSize;
    info.FSize = AFSize;
    info.Compressed = AComp;
    info.ZipCompressed = AZip;
    info.Encrypted = AEnc;
}

// The message replaces the display name, while destination and selection flag stay as they were;
// IndexOfDestFile can still return the entry.
void TFileTransferList::SetError(int FIndex, const QString& AMsg)
{
    if (!Valid(FIndex) || !FItems[FIndex].Info)
        return;
    FItems[FIndex].Info->FType = ftError;
    FItems[FIndex].Name = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, int AIndex)
{
    if (Valid(FIndex) && FItems[FIndex].Info)
        FItems[FIndex].Info->DirIndex = AIndex;
}

void TFileTransferList::SetDest(int FIndex, const QString& ADest)
{
    if (!Valid(FIndex) || !FItems[FIndex].Info)
        return;
    FItems[FIndex].Info->FDest = ADest;
    FItems[FIndex].Info->FName = NamePart(ADest);
    // Dropping one key would not do. If items 0 and 1 both go to "a" and item 0 moves to "b", "a"
    // must now lead to item 1, which the hash never recorded.
    DropDestIndex();
}

// Hash and counter must be reset together, since the counter says which items the hash already
// covers. Both are mutable, which lets the const look-up rebuild them.
void TFileTransferList::DropDestIndex() const
{
    FDestIndex.clear();
    FIndexed = 0;
}

int TFileTransferList::IndexOfDestFile(const QString& FileName) const
{
    // The scans look up every target they add, so a walk from the front would make a scan
    // quadratic in the size of the backup: the index remembers the first item of each
    // destination and grows with the list.
    for (; FIndexed < Count(); ++FIndexed) {
        // Testing contains first keeps the lowest index when several items share a destination; a
        // plain insert would leave the last one.
        const TFileTransferInfo* info = FItems[FIndexed].Info.get();
        if (info && !FDestIndex.contains(info->FDest))
            FDestIndex.insert(info->FDest, FIndexed);
    }
    const auto hit = FDestIndex.constFind(FileName);
    if (hit == FDestIndex.constEnd())
        return -1;
    // A destination written into an entry directly leaves the index behind; check the hit.
    if (FItems[*hit].Info && FItems[*hit].Info->FDest == FileName)
        return *hit;
    // The repeat goes one level deep at most: the fresh hash is made from the current
    // destinations, so its hit passes the check.
    DropDestIndex();
    return IndexOfDestFile(FileName);
}

int TFileTransferList::IndexOfSourceFile(const QString& FileName, int MaxCount) const
{
    // With five items, a MaxCount of 3 searches indexes 0 to 2, 0 searches none, and 9 is cut to
    // 5.
    const int last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
    for (int i = 0; i < last; ++i) {
        if (FItems[i].Info && FItems[i].Info->FSource == FileName)
            return i;
    }
    return -1;
}

// Indexes held by callers no longer fit afterwards, and files no longer follow their directory.
// Entries with equal stamps may come out in any order. The comparison reads Info unchecked, which
// relies on the adding methods always creating an entry.
void TFileTransferList::SortByDate()
{
    std::sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) {
        return a.Info->FTimeStamp < b.Info->FTimeStamp;
    });
    DropDestIndex();
}

void TFileTransferList::SortBySize()
{
    std::sort(FItems.begin(), FItems.end(),
              [](const TItem& a, const TItem& b) { return a.Info->FSize > b.Info->FSize; });
    DropDestIndex();
}

void TFileTransferList::RemoveEntry(int Index)
{
    if (!Valid(Index))
        return;
    FItems.erase(FItems.begin() + Index);
    // Every later item has moved down by one, so the remembered positions are wrong.
    DropDestIndex();
}

// The entry lives on the heap apart from the vector, so the reference survives adding and sorting;
// RemoveEntry of that entry or Clear ends it.
TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index)
{
    if (!Valid(Index) || !FItems[Index].Info)
        return *FNoItem;
    return *FItems[Index].Info;
}

const TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index) const
{
    if (!Valid(Index) || !FItems[Index].Info)
        return *FNoItem;
    return *FItems[Index].Info;
}

TFileType TFileTransferList::GetFileType(int Index) const
{
    return Valid(Index) && FItems[Index].Info ? FItems[Index].Info->FType : ftNone;
}

// Stores the kind as given: the constructor's turning of ftZipFile into ftFile does not happen
// here, and FromZip is left alone.
void TFileTransferList::SetFileType(int Index, TFileType ft)
{
    if (Valid(Index) && FItems[Index].Info)
        FItems[Index].Info->FType = ft;
}

bool TFileTransferList::GetSelected(int Index) const
{
    return Valid(Index) && FItems[Index].Info && FItems[Index].Info->IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool sel)
{
    if (Valid(Index) && FItems[Index].Info)
        FItems[Index].Info->IsSelected = sel;
}

QString TFileTransferList::Strings(int Index) const
{
    return Valid(Index) ? FItems[Index].Name : QString();
}

void TFileTransferList::SetStrings(int Index, const QString& AName)
{
    if (Valid(Index))
        FItems[Index].Name = AName;
}

// Walks the list from the front, as display names have no hash, and ignores case, unlike the path
// look-ups.
int TFileTransferList::IndexOf(const QString& AName) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace qv
