/*
 * Keeps the names of a remote listing in a vector, with a hash from each name to its position, and
 * fills such lists from parsed listing entries. The vector owns the entry records and fixes the
 * positions; the hash answers look-ups and holds the first position of a repeated name. Adding,
 * deleting and renaming must therefore change both together. The fill functions split entries by
 * type and key them by local name, while the record keeps the remote name.
 */
#include "services/FtpList.h"

#include "base/StringUtils.h"

namespace qv {

TFtpFileInfo::TFtpFileInfo(const QString& aFilename, qint64 aSize, TDateTime aMd, TDateTime aMdG)
    : FFileName(aFilename)
    , FSize(aSize)
    , FModifiedDate(aMd)
    , FModifiedDateGMT(aMdG)
{
}

TFtpEntryList::~TFtpEntryList()
{
    TFtpEntryList::Clear();
}

void TFtpEntryList::Clear()
{
    for (auto& item : FItems)
        item.second.reset();
    FItems.clear();
    FIndex.clear();
}

int TFtpEntryList::Add(const QString& name, std::unique_ptr<TFtpFileInfo> info)
{
    FItems.emplace_back(name, std::move(info));
    const int index = int(FItems.size()) - 1;
    // A repeated name still gets its own position, but the hash keeps the earlier one, so the hash
    // is then smaller than the vector. Delete and Rename detect repeats by that difference.
    if (!FIndex.contains(name))
        FIndex.insert(name, index);
    return index;
}

int TFtpEntryList::AddObject(const QString& name, TFtpFileInfo* info)
{
    // The list owns the record from here on; the caller must not delete it.
    return Add(name, std::unique_ptr<TFtpFileInfo>(info));
}

int TFtpEntryList::IndexOf(const QString& name) const
{
    return FIndex.value(name, -1);
}

void TFtpEntryList::Reindex()
{
    FIndex.clear();
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!FIndex.contains(FItems[i].first))
            FIndex.insert(FItems[i].first, int(i));
}

void TFtpEntryList::Delete(int index)
{
    // Index must be a valid position. Deleting 1 from a, b, c, d leaves a, d, c, so positions held
    // by a caller may be stale afterwards.
    const size_t i = size_t(index);
    const size_t last = FItems.size() - 1;
    // A list without repeated names is kept in step in constant time; repeated names (a server
    // may list a name twice) rebuild the index.
    const bool unique = FIndex.size() == qsizetype(FItems.size());
    if (i != last)
        std::swap(FItems[i], FItems[last]);
    // The name is taken out before the pop because the hash entry is removed by it below.
    const QString name = std::move(FItems[last].first);
    FItems.pop_back();
    if (!unique) {
        Reindex();
        return;
    }
    FIndex.remove(name);
    if (i != last)
        FIndex[FItems[i].first] = int(i);
}

void TFtpEntryList::Rename(int index, const QString& name)
{
    auto& item = FItems.at(size_t(index));
    if (item.first == name)
        return;
    const bool unique = FIndex.size() == qsizetype(FItems.size());
    const QString old = std::exchange(item.first, name);
    // If the new name is already listed, which of the two comes first depends on their positions,
    // so the hash is rebuilt.
    if (!unique || FIndex.contains(name)) {
        Reindex();
        return;
    }
    FIndex.remove(old);
    FIndex.insert(name, index);
}

QStringList TFtpEntryList::Names() const
{
    QStringList names;
    names.reserve(qsizetype(FItems.size()));
    for (const auto& item : FItems)
        names.append(item.first);
    return names;
}

QString RetrieveName(const QString& fName, const QString& replaceChars)
{
    if (replaceChars.isEmpty())
        return fName;
    return UnescapeChars(fName);
}

namespace {

std::unique_ptr<TFtpFileInfo> InfoOf(const TFtpListEntry& entry)
{
    TDateTime local = 0;
    TDateTime gmt = 0;
    // Without a valid time both values stay 0, which TExtFtp::GetTimeStamp takes as unknown and
    // asks the server.
    if (entry.Modified.isValid()) {
        local = DateTimeFromQDateTime(entry.Modified);
        gmt = UtcDateTimeFromQDateTime(entry.Modified);
    }
    return std::make_unique<TFtpFileInfo>(entry.Name, entry.Size, local, gmt);
}

// A name whose local form could not be one file of the listed directory ("%002F" turning into a
// separator, NUL) is left out: callers join local names to paths.
bool AddEntry(const TFtpListEntry& entry, const QString& replaceChars, TFtpEntryList& list)
{
    const QString name = RetrieveName(entry.Name, replaceChars);
    // The check runs on the restored name, since restoring can produce characters the listed name
    // did not have.
    if (name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) || name == u"."
        || name == u"..")
        return false;
    list.Add(name, InfoOf(entry));
    return true;
}

} // namespace

void FillFileList(const QList<TFtpListEntry>& entries, const QString& replaceChars, TFileList& list)
{
    list.Clear();
    for (const TFtpListEntry& entry : entries)
        if (entry.Type != etDirectory)
            AddEntry(entry, replaceChars, list);
}

void FillDirList(const QList<TFtpListEntry>& entries, const QString& replaceChars,
                 TDirectoryList& list)
{
    list.Clear();
    for (const TFtpListEntry& entry : entries)
        if (entry.Type == etDirectory)
            AddEntry(entry, replaceChars, list);
}

void FillFileList(const QStringList& lines, bool mlsd, const QDateTime& now,
                  const QString& replaceChars, TFileList& list)
{
    FillFileList(ParseListing(lines, mlsd, now), replaceChars, list);
}

void FillDirList(const QStringList& lines, bool mlsd, const QDateTime& now,
                 const QString& replaceChars, TDirectoryList& list)
{
    FillDirList(ParseListing(lines, mlsd, now), replaceChars, list);
}

} // namespace qv
