// The zip reader: directory, extraction and comparison of entries through workers.
#pragma once

#include "files/FileErrors.h"
#include "files/ZipBase.h"
#include "files/ZipThreads.h"

#include <QIODevice>
#include <QString>

#include <functional>

namespace qv {

// Per-entry callback of ReadDirectory: the entry's index (from 0) and its list name.
using TDirStat = std::function<void(int n, const QString& s)>;
// Status handler while the directory is read: the entry's index and its list name.
using TGetNumStrProc = std::function<void(int Value, const QString& s)>;

// Kept in TPkHeader::ErrCode of an entry whose name would leave the destination folder (a ".."
// step, nothing but separators, a NUL): extraction refuses it with this code.
inline constexpr quint32 ZipUnsafeNameError = rcExtract;

// Reads an existing archive, unsplit or split into parts: lists its central directory, and
// extracts entries into files or streams or compares them with files, decrypting AES entries
// and encrypted names with the password given. Every extraction and comparison runs in one
// worker while the calling thread waits with its event loop going and asks OnTimeout after
// each round. Used by the thread that created it; one operation at a time.
//
// List names use "/" between their steps and never begin with a separator or a drive; an
// entry whose name keeps a ".." step is listed as it is, marked with ZipUnsafeNameError and
// never extracted to a file. A caller turns a list name into a path only through
// ZipEntryTarget, which confirms that the path lies inside the chosen folder.
class TZipRead : public TZip
{
public:
    // Opens the archive (the last part of a split archive) for reading. Raises EZipError rcOpen
    // "Error opening" when it cannot be opened.
    TZipRead(const QString& ZipName, const QByteArray& Password = QByteArray(), int AKeyMode = 0,
             int ABufSize = 0);
    ~TZipRead() override;

    void ClearFileList() { FileList.Clear(); }

    // Reads the whole directory, clearing the list first (once the end records were found).
    // Raises EZipError "Error reading from": rcZipSignature wrong signature, rcZipFormat the
    // directory does not end where the end record begins, rcUnsupported unknown method,
    // rcNextSegment a part is missing, rcRead a record cannot be read, rcDecrypt an encrypted name
    // did not decrypt (after the whole directory was read, with the stored names in the list). The
    // entries read before a failure stay listed.
    void ReadDirectory(const TDirStat& Callback = {});

    // One entry per central entry, in directory order, under its list name (the decrypted name
    // of an encrypted name that could be decrypted, else the stored one).
    const TZipEntryList& Directory() const { return FileList; }
    // Offset of the central directory within its part, from the end records.
    qint64 DirectoryOffset() const { return bod; }
    const TGetNumStrProc& OnReadDirStatus() const { return FOnReadDirStatus; }
    void SetOnReadDirStatus(const TGetNumStrProc& handler) { FOnReadDirStatus = handler; }

    // The list name; empty outside the list.
    QString Filename(int Index) const;
    // Flag bit 0 of the entry; False outside the list.
    bool IsEncrypted(int Index) const;

    // Extracts the entry into DestFilename, written under a temporary name beside it that
    // replaces an existing file (untouched until then, read-only or not) only once the entry
    // was decoded and checked completely; then sets its time (none for an entry whose time is
    // 0 or invalid) and attributes (without the archive bit with ResetArchiveBit). Raises
    // EZipError: "Error reading from" rcRead index outside the list, rcDecrypt encrypted without
    // password, ZipUnsafeNameError an unsafe name, rcCreate cannot be created, rcNextSegment a part
    // is missing, or the worker's code in error severity (rcRead CRC or read error, rcWrite write
    // error, rcDiskFull disk full, rcDecrypt decryption failed, rcTimeout time-out, rcSizeDiffers
    // the decoded size is not the declared one, rcRename cannot be put in place,
    // FileResult(fsError, feCancelled) cancelled); "Error setting timestamps of"
    // rcTimeStampWarning; "Error setting attributes of" 518.
    void ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit);
    void ExtractToFile(const TPkHeader& pkHeader, const QString& DestFilename,
                       bool ResetArchiveBit);

    // Decodes an entry of the archive file (not of an earlier part), reading its local header
    // itself and without decryption, into Dest from its position; Dest is at 0 afterwards.
    // False for an index outside the list; True on success; a failure raises EZipError "Error
    // extracting from" with the worker's code in error severity (rcRead for an entry in an earlier
    // part or one whose sizes follow its data, rcDecrypt for an encrypted one).
    bool ExtractToStream(int Index, QIODevice* sDest);
    // The entry of exactly this list name; False when there is none.
    bool ExtractToStream(const QString& Filename, QIODevice* sDest);

    // Compares the entry with the file; returns normally when they are equal. Nothing happens
    // for an index outside the list. Raises EZipError: "Error reading from" rcDecrypt encrypted
    // without password; "Error comparing file from … to …" rcNotFound reference missing, rcCreate
    // it cannot be opened, rcNextSegment a part is missing, or the code in error severity
    // (rcSizeDiffers sizes differ, rcDiffers contents differ, rcRead, rcDecrypt, rcTimeout,
    // FileResult(fsError, feCancelled)).
    void CompareToFile(int Index, const QString& DestFilename);
    void CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename);

    // Asks the running worker to cancel; the operation then fails with 384. For a handler that
    // runs while an extraction or comparison waits.
    void Cancel();

    // The worker that currently extracts or compares; null when none runs.
    TUnZipThread* ZipThread = nullptr;

private:
    // Where an entry's data can be read: a part (or the archive stream) positioned at the
    // data, or the gathered data of an entry that runs over part boundaries.
    struct TEntrySource;

    enum TRunKind { rkExtract, rkCompare };

    // Positions stream at the entry's local header and reads it; 0 or 4.
    [[nodiscard]] int ReadEntryHeader(QIODevice* stream, const TPkHeader& pkHeader,
                                      TZipFileInfo& info);
    // Finds the entry's data and runs the worker on them: the low byte of the result
    // (1 create, 4 read, 36 part missing, or the worker's), msg its system text.
    [[nodiscard]] int RunEntry(const TPkHeader& pkHeader, TRunKind kind, const QString& destName,
                               std::unique_ptr<QIODevice> ref, QString& msg);
    [[nodiscard]] int GatherEntry(TZipSegment& part, const TZipFileInfo& info,
                                  std::unique_ptr<QIODevice>& gathered, QString& msg);
    // Runs worker until it is done or OnTimeout gives up (17); the low byte of its code.
    int RunWorker(std::unique_ptr<TZipReadThread> worker, QString& msg);

    TGetNumStrProc FOnReadDirStatus;
    qint64 bod = 0;
};

} // namespace qv
