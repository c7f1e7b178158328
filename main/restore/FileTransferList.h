// The transfer list: what a scan of a backup found (root headings, directories with their files,
// zip archives with their entries, error lines) in the order the scan added it, with each entry's
// kind, selection and storage flags. Restore and cleanup runs fill it, the confirmation viewer
// changes its selection, and the runs then work through the selected entries.
#pragma once

#include "platform/DateTime.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace qv {

enum TFileType : quint8 {
    ftRoot = 0, // root heading; FSource the folder below which the listing's paths lie
    ftZipName = 1, // heading of a zip archive; FSource the archive
    ftDir = 2, // a directory; its file entries follow it
    ftFile = 3,
    ftZipFile = 4, // only given to the constructors: stored as ftFile with FromZip
    ftDirUp = 5, // an FTP listing went one level up
    ftEmpty = 6, // a directory in which the scan found no files
    ftTarget = 7, // a heading naming a target folder
    ftLink = 8, // a junction or symbolic link
    ftSubRoot = 9, // a further root heading inside a listing
    ftError = 10, // an error line; the display name is the message
    ftNone = 11, // the placeholder of an invalid index, or a reserved target runs pass over
};

// ftFile and ftLink.
bool IsFileEntry(TFileType FileType);
// ftDir, and ftEmpty when EmptyDirs.
bool IsDirEntry(TFileType FileType, bool EmptyDirs);

// List indexes of rows, as the viewer keeps them.
using TIndexArray = QList<qint32>;

class TFileTransferInfo
{
public:
    TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
                      TDateTime ATmSt, int AAttr, int AIndex, qint64 AUSize, qint64 AFSize,
                      bool AComp, bool AZip, bool AEnc, bool ASel);
    TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
                      TDateTime ATmSt, qint64 AFSize, int AAttr);
    static std::unique_ptr<TFileTransferInfo> CreateAndSelect(TFileType AType,
                                                              const QString& ASource,
                                                              const QString& ADest,
                                                              TDateTime ATmSt, int AAttr,
                                                              bool AComp = false);

    TFileType FType = ftNone;
    bool IsSelected = false;
    bool Compressed = false; // gzip, or a single-file zip together with ZipCompressed
    bool ZipCompressed = false;
    bool Encrypted = false;
    bool FromZip = false; // inside the archive of the nearest ftZipName before it
    QString FName; // file-name part of FDest
    QString FSource; // where it is in the backup (for an archive entry: its name in the archive)
    // Where it is restored to. Change it through TFileTransferList::SetDest, which keeps the
    // list's look-up in step.
    QString FDest;
    TDateTime FTimeStamp = 0; // modification time, local
    qint32 DirIndex = 0; // an archive entry's index in its archive, or a back reference
    qint32 FAttr = 0;
    qint64 USize = 0; // size when restored
    qint64 FSize = 0; // size as stored
};

// The list owns its entries. Bad indexes never raise: readers get the placeholder entry NoItem
// (kind ftNone) and writers change nothing. Look-ups of paths compare them exactly.
class TFileTransferList
{
public:
    TFileTransferList();
    ~TFileTransferList();
    TFileTransferList(const TFileTransferList&) = delete;
    TFileTransferList& operator=(const TFileTransferList&) = delete;

    // Every add appends one item with AName as display name and returns its index.
    int AddItem(const QString& AName, TFileType AType, const QString& ASource,
                const QString& ADest, TDateTime ATmSt, int AAttr, int AIndex, qint64 AUSize,
                qint64 AFSize, bool AComp, bool AZip, bool AEnc, bool ASel);
    int AddItem(const QString& AName, TFileType AType, const QString& ASource,
                const QString& ADest, TDateTime ATmSt, int AAttr);
    // No destination; FSize = AFSize.
    int AddItem(const QString& AName, TFileType AType, const QString& ASource, TDateTime ATmSt,
                qint64 AFSize, int AAttr);
    int AddError(const QString& AMsg);
    int AddAndSelectItem(const QString& AName, TFileType AType, const QString& ASource,
                         const QString& ADest, TDateTime ATmSt, int AAttr, bool AComp = false);

    void Clear();
    // Takes the backup-side data of a newer version: only when ATmSt is later than the stored
    // time stamp. Kind, selection, FromZip, destination and display name stay.
    void UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt, int AAttr, int AIndex,
                    qint64 AUSize, qint64 AFSize, bool AComp, bool AZip, bool AEnc);
    void SetError(int FIndex, const QString& AMsg);
    void UpdateIndex(int FIndex, int AIndex);
    // FDest and FName of an entry.
    void SetDest(int FIndex, const QString& ADest);

    // The first entry whose FDest is FileName; -1 when none. Linear in nothing: an index of
    // the destinations is kept as items are added.
    int IndexOfDestFile(const QString& FileName) const;
    // The first of the first MaxCount items (all when negative) whose FSource is FileName; -1.
    int IndexOfSourceFile(const QString& FileName, int MaxCount) const;

    void SortByDate(); // oldest first
    void SortBySize(); // largest stored size first

    void RemoveEntry(int Index);
    TFileTransferInfo& GetFileTransferInfo(int Index);
    const TFileTransferInfo& GetFileTransferInfo(int Index) const;
    TFileType GetFileType(int Index) const;
    void SetFileType(int Index, TFileType ft);
    bool GetSelected(int Index) const;
    void SetSelected(int Index, bool sel);

    int Count() const { return static_cast<int>(FItems.size()); }
    // The display name; empty outside the list.
    QString Strings(int Index) const;
    void SetStrings(int Index, const QString& AName);
    // The first item with this display name, ignoring case; -1.
    int IndexOf(const QString& AName) const;

    // The placeholder returned for a bad index.
    TFileTransferInfo& NoItem() { return *FNoItem; }

private:
    struct TItem
    {
        QString Name;
        std::unique_ptr<TFileTransferInfo> Info;
    };
    int Append(const QString& name, std::unique_ptr<TFileTransferInfo> info);
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    void DropDestIndex() const;

    std::vector<TItem> FItems;
    std::unique_ptr<TFileTransferInfo> FNoItem;
    // First index of each destination; valid for the first FIndexed items.
    mutable QHash<QString, int> FDestIndex;
    mutable int FIndexed = 0;
};

} // namespace qv
