// The backup copy workers: plain copy with options, gzip and encrypted single files.
#pragma once

#include "files/CopyThread.h"

#include <QIODevice>
#include <QString>

#include <initializer_list>

namespace qv {

enum TCopyOption : int {
    coCompress, // gzip form, or deflate inside the zip form
    coZipCompress, // single-file zip form
    coVerify, // re-read and check what was written
    coOverwrite,
    coStorage, // document summary
    coAltStreams,
    coPermissions,
    coAttributes,
    coTimeStamp,
    coCreationTime, // all three time stamps instead of the last-write time only
    coCheckTime, // replace invalid or future time stamps
    coNoCache, // write-through destination
    coResetArchive,
};

// A set of TCopyOption, stored as 16 bits.
struct TCopyOptions
{
    quint16 Bits = 0;

    TCopyOptions() = default;
    TCopyOptions(std::initializer_list<TCopyOption> options)
    {
        for (TCopyOption o : options)
            Bits |= quint16(1u << o);
    }
    bool Contains(TCopyOption o) const { return Bits & (1u << o); }
};

// The action of a backup worker's results by the form it stores: zip, gzip, encrypted or copy.
TFileErrorAction StoredFormAction(TCopyOptions options, bool encrypted);

// Passes every write on to Dest and keeps the first one Dest refused. An encryption writing
// through it fails for reasons of its own too; a full or failing medium must be told from those,
// since it ends the run or fails the archive where a failed cipher fails one file. Only a file
// stream is such a medium: a staging stream in the temporary folder that refused is no reason to
// give up the destination.
class TWriteWatch : public QIODevice
{
public:
    explicit TWriteWatch(QIODevice* dest);
    // For a write the file refused rcDiskFull (a full disk or a short write) or rcWrite, with the
    // system text in sysErrorMsg. Otherwise otherResult, with the text of a staging stream that
    // refused in sysErrorMsg (else unchanged).
    [[nodiscard]] int Result(int otherResult, QString& sysErrorMsg) const;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QIODevice* FDest;
    bool FRefused = false; // by the file
    int FCode = 0; // the Windows code the file named, 0 for none
    QString FOtherText; // of another device that refused
};

// The gzip writer: ".gz", or ".gze" with an encryption object. Also writes the data of zip
// entries (CompressStream) for the zip workers.
class TGZipThread : public TCopyThread
{
    Q_OBJECT
public:
    // AEncryption is borrowed and may be null. Workers are always created not started, so
    // ASuspend changes nothing.
    TGZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                bool ASuspend, int ABufSize, TThreadPriority APriority = QThread::NormalPriority);

    // The name stored in the gzip header (the source's name without folder by default).
    const QString& Filename() const { return FName; }
    void SetFilename(const QString& name) { FName = name; }
    TZCompressionLevel CompressionLevel() const { return FCompLevel; }
    void SetCompressionLevel(TZCompressionLevel level) { FCompLevel = level; }
    quint32 Crc() const { return FCrc; }

    void Execute() override;

protected:
    [[nodiscard]] int GZipFile();
    // Writes Stream from its position at the destination's position: deflated with Compress,
    // encrypted with an encryption object. CTotal receives the bytes written.
    [[nodiscard]] int CompressStream(QIODevice* Stream, bool Compress);
    [[nodiscard]] int WriteSingleZip(bool Compress);
    [[nodiscard]] int VerifyGzFile();
    [[nodiscard]] int VerifySingleZip();
    // The ".enc" form.
    [[nodiscard]] int CopyEncrypted();
    // The ".enc" form of the open source into the open destination, which it finishes.
    [[nodiscard]] int EncryptToDest();
    [[nodiscard]] int VerifyEncrypted();

    QString FName;

private:
    // The stream encrypted compressed data are staged in; rcCreate when it cannot be created.
    [[nodiscard]] int CreateStaging(qint64 size, std::unique_ptr<QIODevice>& staging);
    [[nodiscard]] int EncryptResult(QIODevice* source);
};

// The backup worker of one file: plain copy, ".gz", ".gze", ".enc" or a single-file zip,
// optionally verified.
class TWinCopyThread : public TGZipThread
{
    Q_OBJECT
public:
    TWinCopyThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                   TCopyOptions AOptions, bool ASuspend, int ABufSize,
                   TThreadPriority APriority = QThread::NormalPriority);

    void Execute() override;

protected:
    bool FZipCompress = false;
};

} // namespace qv
