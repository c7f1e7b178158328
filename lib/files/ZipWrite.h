// The zip writer: zip64, AES, encrypted names and split volumes.
#pragma once

#include "files/FileErrors.h"
#include "files/ZipBase.h"
#include "files/ZipThreads.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

// The code (without the action bits) of an add refused because the entry's name holds "\": a
// character of a Linux file name, but a folder separator to every zip reader, ours included,
// so the file would come back under another name or not at all. The refusal concerns that one
// file; ErrorFlag stays False.
inline constexpr int ZipBackslashNameError = rcCreate;

// Builds one zip archive: entries for files, directories and streams, optionally encrypted
// (data and names) with AES, optionally cut into parts of at most MaxSize bytes, then the
// central directory and end records, and on request a second reading of every entry.
//
// Used by the thread that created it. Every compression, encryption, verification and part
// copy runs in a worker while this thread waits and keeps its events going, so Suspend, Resume
// and Cancel, called from event handlers meanwhile, reach the running worker.
//
// Failures raise EZipError with a result code of FileErrors.h (zip action bits included). A
// failed add leaves no trace of its entry: the archive is cut back to where the entry began,
// across parts if it had already started new ones, so the directory can still be written unless
// ErrorFlag is set.
class TZipWrite : public TZip
{
public:
    // Creates (or truncates) ZipName; entry names of files are taken relative to BasicDirectory.
    // AMaxSize ≥ 1 makes a split archive, which begins with the spanning signature. A password
    // encrypts every file entry (AKeyMode 1 to 3, or chosen by the password's length). Raises
    // EZipError rcCreate when the file cannot be created.
    TZipWrite(const QString& ZipName, const QString& BasicDirectory, qint64 AMaxSize,
              const QByteArray& Password, int AKeyMode, int ABufSize);
    TZipWrite(const QString& ZipName, const QString& BasicDirectory, const QByteArray& Password,
              int AKeyMode, int ABufSize);
    // Does not write the directory.
    ~TZipWrite() override;

    // ---- Adding ----
    // A file, directory or stream name that holds "\" is refused with ZipBackslashNameError.
    // Without FileName the entry is named by SourceName relative to the base directory; without
    // FileData the source is looked up (rcNotFound when it is missing, rcRead when it cannot be
    // listed). ARatio: compressed size in tenths of a percent of the source's, −1 when nothing
    // shrank.
    void AddFile(const QString& SourceName, bool ACompress);
    void AddFile(const QString& SourceName, int& ARatio, bool ACompress);
    void AddFile(const QString& SourceName, const TWin32FindData& FileData, bool ACompress);
    void AddFile(const QString& SourceName, const QString& FileName, bool ACompress);
    void AddFile(const QString& SourceName, const QString& FileName, int& ARatio, bool ACompress);
    void AddFile(const QString& SourceName, const QString& FileName, const TWin32FindData& FileData,
                 int& ARatio, bool ACompress);
    // The data come from SourceName (a snapshot path); the entry is named by FilePath relative
    // to the base directory.
    void AddFileFrom(const QString& SourceName, const QString& FilePath,
                     const TWin32FindData& FileData, int& ARatio, bool ACompress);
    // Every file of Directory matching one of the ";"-separated masks of Filter (subfolders are
    // not entered), compressed, as SubDir + "/" + name. A failing file does not stop the others;
    // its system message goes into ErrList when given.
    void AddFiles(const QString& Directory, const QString& Filter, const QString& SubDir,
                  int& Count, QStringList* ErrList);
    // The content of ASource from its position, never encrypted and never split; the worker
    // frees the stream.
    void AddStream(std::unique_ptr<QIODevice> ASource, const QString& AName, bool ACompress);
    // A directory entry named relative to the base directory and ending with "/" (an encrypted
    // name's stored number too); nothing when the directory does not exist or is the base
    // directory itself.
    void AddDir(const QString& DirName);
    // Takes the last entry out again when it has no data (a directory that stayed empty) and
    // returns its name; otherwise changes nothing and returns an empty string.
    QString RemLastDir();

    // ---- Parts ----
    // ASpace more bytes would not fit into the current part.
    bool CheckSegment(qint64 ASpace) const;
    // Closes the current part and starts the next one: 0, 7 when OnFullDisk declined or the
    // disk is full, 31 when the part could not be renamed or the new file not created (no part
    // is open then).
    [[nodiscard]] int NewSegment();

    // ---- Finishing ----
    // The central directory and end records; the last write. A directory that fits into one part
    // is never split: it starts a new part when the current one has no room for it.
    void WriteDirectory();
    // Reads every entry back: AES entries are checked by their authentication code, the others
    // by their CRC. Raises EZipError "Error verifying" for the first entry that fails.
    void Verify();
    // Close the archive and delete or rename every part; the object is of no further use.
    void DeleteZipFile();
    void RenameZipFile(const QString& NewName);

    // ---- Control of the running worker ----
    void Cancel();
    void Suspend();
    void Resume();

    // ---- Properties ----
    qint64 MaxSize() const { return fMaxSize; }
    TZipEntryList& Directory() { return FileList; }
    bool EncryptNames() const { return FEncNames; }
    // Stays False for an archive without password.
    void SetEncryptNames(bool value) { FEncNames = value && FEncrypt; }
    // The folder for staging files, with a trailing delimiter.
    const QString& TempDir() const { return fZipTmpDir; }
    // An existing folder, else the user's temporary folder.
    void SetTempDir(const QString& Dir);
    const TFileProgressEvent& OnVerifyProgress() const { return FOnVerifyProgress; }
    void SetOnVerifyProgress(const TFileProgressEvent& handler) { FOnVerifyProgress = handler; }
    // Asked before a new part is started when the archive's file system has no more free room
    // than one part (or cannot tell); True ends the write.
    const TConfirmEvent& OnFullDisk() const { return FOnFullDisk; }
    void SetOnFullDisk(const TConfirmEvent& handler) { FOnFullDisk = handler; }

protected:
    // The free bytes on the file system of the archive's folder, −1 when unknown.
    virtual qint64 SegmentDiskFree() const;
    // The most bytes of compressed or encrypted data a split archive stages in memory before
    // it moves them to a file (50 MiB).
    virtual qint64 MemoryStageLimit() const;

private:
    // Raises the refusal of a name that holds "\"; pattern names the kind of entry.
    void CheckEntryName(const QString& pattern, const QString& name);
    void AddFileCore(const QString& sourceName, const QString& fileName,
                     const TWin32FindData& fileData, int& aRatio, bool aCompress);
    // Writes the entry's local header and its data; 0 or a failure code (low byte).
    [[nodiscard]] int WriteFileEntry(const QString& sourceName, TZipEntryHeader& entry, qint64 size,
                                     bool compress, qint64& offset, quint16& segment, QString& msg);
    TWin32FindData LookUp(const QString& sourceName);
    // The stored name and name flags of a file or directory, encrypted when asked.
    [[nodiscard]] int SetEntryName(TZipEntryHeader& entry, const QString& name);
    // Fills in CRC and sizes of the local header at offset of the current part.
    void CompleteLocalHeader(const TZipEntryHeader& entry, qint64 offset, quint32 crc, qint64 uSize,
                             qint64 cSize);
    // Copies length bytes from source into the parts, starting new ones as they fill up.
    [[nodiscard]] int CopyIntoParts(QIODevice* source, qint64 length, QString& msg);
    // One copy in a worker into the current part (or dest); the copy's result (4, 5, 7).
    [[nodiscard]] int CopyPart(QIODevice* source, qint64 length, bool speedLimit, QString& msg,
                               QIODevice* dest = nullptr);
    // Starts worker and waits for it; with the time-out question a worker given up on is
    // cancelled and waited for (it borrows our streams), and timedOut is set.
    void RunWorker(TWorkerThread& worker, bool askTimeout, bool& timedOut);
    // Removes everything from part segment, position offset, on; parts started after it go and
    // it becomes the open part again. False when that fails (no part is open then).
    bool CutBack(quint16 segment, qint64 offset);
    // After a failed add: cut back, ErrorFlag, and the exception.
    [[noreturn]] void FailAdd(const QString& pattern, int code, const QString& msg, quint16 segment,
                              qint64 offset, bool headerWritten);
    [[nodiscard]] int VerifyEntry(int index, QString& msg);
    [[nodiscard]] int CheckEntry(QIODevice* stream, const TPkHeader& header, QString& msg);
    // Writes all bytes to the open part; raises EWriteFileStreamError.
    void WriteArchive(const QByteArray& bytes);
    TZipStream& Archive();

    TFileProgressEvent FOnVerifyProgress;
    TConfirmEvent FOnFullDisk;
    TWorkerThread* ZipThread = nullptr;
    bool FCanceled = false;
    qint64 fMaxSize;
    QString FSegmentMsg; // system text of the last failed NewSegment
};

} // namespace qv
