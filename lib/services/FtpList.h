// The lists of a remote directory that the FTP client fills from one listing: one entry record
// per file (name, size, local and UTC modification time), the file and directory lists that own
// them, and the filling of both from the lines of a listing reply.
#pragma once

#include "platform/DateTime.h"
#include "services/FtpListParse.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace qv {

// One entry of a listing: the name in remote form, as the server listed it.
class TFtpFileInfo
{
public:
    TFtpFileInfo(const QString& aFilename, qint64 aSize, TDateTime aMd, TDateTime aMdG);

    QString FFileName;
    qint64 FSize = 0;
    TDateTime FModifiedDate = 0; // local time
    TDateTime FModifiedDateGMT = 0; // UTC
};

// Names in local form (case-sensitive, in listing order until an entry is deleted), each with
// the entry it owns or none. Look-ups are hashed: a run asks for every file of a folder.
class TFtpEntryList
{
public:
    TFtpEntryList() = default;
    TFtpEntryList(const TFtpEntryList&) = delete;
    TFtpEntryList& operator=(const TFtpEntryList&) = delete;
    virtual ~TFtpEntryList();

    // Frees every entry, then drops the names.
    virtual void Clear();
    // Position of the new name (0-based); Info may be null for a plain list of names.
    int Add(const QString& name, std::unique_ptr<TFtpFileInfo> info = nullptr);
    int AddObject(const QString& name, TFtpFileInfo* info);
    int Count() const { return int(FItems.size()); }
    const QString& Strings(int index) const { return FItems.at(size_t(index)).first; }
    TFtpFileInfo* Objects(int index) const { return FItems.at(size_t(index)).second.get(); }
    // Position of exactly this spelling (the first of equal names), -1 when it is not listed.
    int IndexOf(const QString& name) const;
    QStringList Names() const;
    // Removes the entry at Index; the last entry takes its place.
    void Delete(int index);
    // Gives the entry at Index another name.
    void Rename(int index, const QString& name);

private:
    void Reindex();

    std::vector<std::pair<QString, std::unique_ptr<TFtpFileInfo>>> FItems;
    QHash<QString, int> FIndex;
};

// The non-directory entries of a listing: files, links and the rest.
class TFileList : public TFtpEntryList
{
};

// The sub-directories of a listing.
class TDirectoryList : public TFtpEntryList
{
};

// Remote to local form of a listed name: with a non-empty ReplaceChars every "%" and four hex
// digits becomes that character again; otherwise the name stays as it is.
QString RetrieveName(const QString& fName, const QString& replaceChars);

// Clears List and adds the non-directory entries of Entries, keyed by their local-form names.
void FillFileList(const QList<TFtpListEntry>& entries, const QString& replaceChars,
                  TFileList& list);
// Clears List and adds the directory entries of Entries without "." and "..".
void FillDirList(const QList<TFtpListEntry>& entries, const QString& replaceChars,
                 TDirectoryList& list);

// The same from the lines of a listing reply (MLSD when Mlsd is set, LIST otherwise); Now is the
// local time that dates LIST lines without a year.
void FillFileList(const QStringList& lines, bool mlsd, const QDateTime& now,
                  const QString& replaceChars, TFileList& list);
void FillDirList(const QStringList& lines, bool mlsd, const QDateTime& now,
                 const QString& replaceChars, TDirectoryList& list);

} // namespace qv
