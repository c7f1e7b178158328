// The restore and compare workers: decrypt, gunzip, unzip single files, compare a backup with its
// source.
#pragma once

#include "files/CopyThread.h"
#include "files/GzFormat.h"

#include <QIODevice>
#include <QString>

namespace qv {

// Restores an ".enc" file with an encryption object, else copies the file as it is.
class TDecryptThread : public TCopyThread
{
    Q_OBJECT
public:
    TDecryptThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                   bool ASuspend, int ABufSize,
                   TThreadPriority APriority = QThread::NormalPriority);

    void Execute() override;

protected:
    [[nodiscard]] int DecryptToDest();
};

// Restores a ".gz" or ".gze" file. Every restore writes under a temporary name beside the
// target and replaces the target only once the restored file is complete.
class TGUnZipThread : public TCopyThread
{
    Q_OBJECT
public:
    TGUnZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                  bool ASuspend, int ABufSize, TThreadPriority APriority = QThread::NormalPriority);

    quint32 Crc() const { return FCrc; }

    void Execute() override;

protected:
    // 0; feRead when the header cannot be read. A stored key mode other than 0 goes to the
    // encryption object.
    [[nodiscard]] int ReadEncHeader(QIODevice* Stream, TEncFileHeader& Header);
    [[nodiscard]] int CheckEncHeader(QIODevice* Stream);
    // Source positioned at the local header. feHeader for an invalid header, rcRead for a CRC
    // that differs, rcDecrypt for encrypted data without encryption object or that do not
    // decrypt, rcSizeDiffers for data that do not decode to the declared size (nothing past it
    // is written).
    [[nodiscard]] int ExtractSingleZip(QIODevice* Source, QIODevice* Dest, quint32& UnixTime);
    [[nodiscard]] int ExtractSingleZipData(QIODevice* Source, QIODevice* Dest);
    // Decodes length stored bytes of an entry from source into dest, inflated (deflated) or
    // copied, counting UTotal and FCrc on. The declared size uSize bounds what is written: data
    // that decode to any other size fail with rcSizeDiffers, and nothing past uSize reaches dest.
    [[nodiscard]] int DecodeData(QIODevice* source, QIODevice* dest, qint64 length, bool deflated,
                                 qint64 uSize, bool speedLimit);
    // The trailer against FCrc and UTotal: rcOK, rcRead or rcCorrupt.
    [[nodiscard]] int CheckGzTrailer(QIODevice* Stream, qint64 USize);
    [[nodiscard]] int ReadGzHeader(QIODevice* Stream, QString& Name, quint32& UnixTime,
                                   int& KeyMode, qint64& CSize, qint64& USize);
    [[nodiscard]] int ReadGzSizes(QIODevice* Stream, int& KeyMode, qint64& CSize, qint64& USize);
    // Inflates the plain member whose header was just read and every member that follows it
    // (as "cat a.gz b.gz" makes), each checked by its own trailer: the file must end with the
    // last trailer. uSize and sizesStored are what the first header said. FCrc ends as the CRC
    // of all the data. rcOK, rcCancelled, rcRead, rcWrite, rcDiskFull or rcCorrupt (also for
    // bytes after a trailer that are not a plain gzip member).
    [[nodiscard]] int InflateGzMembers(QIODevice* source, QIODevice* dest, qint64 uSize,
                                       bool sizesStored);
    // Decrypts length bytes of source into a new staging stream; rcOK, rcCancelled, rcCreate or
    // rcDecrypt.
    [[nodiscard]] int DecryptToStaging(QIODevice* source, qint64 length, bool inMemory,
                                       std::unique_ptr<QIODevice>& staging);
    [[nodiscard]] int GUnzipFile();
};

// Restores a single-file zip archive.
class TUnZipThread : public TGUnZipThread
{
    Q_OBJECT
public:
    TUnZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                 bool ASuspend, int ABufSize, TThreadPriority APriority = QThread::NormalPriority);

    void Execute() override;

protected:
    [[nodiscard]] int UnzipFile();
};

// Compares a stored file (plain, ".gz", ".gze", ".enc" or single-file zip) with the reference
// file it was made from.
class TCompareThread : public TGUnZipThread
{
    Q_OBJECT
public:
    TCompareThread(const QString& AVerifyName, const QString& ARefName, TEncryption* AEncryption,
                   bool ACompress, bool AZipCompress, bool ASuspend, int ABufSize,
                   TThreadPriority APriority = QThread::NormalPriority);

    void Execute() override;

    // The most bytes an expanded stored file may take: one more than the reference.
    qint64 StagingBound() const { return FRefSize + 1; }
    // The largest staging stream the last comparison wrote.
    qint64 StagedBytes() const { return FStaged; }

private:
    [[nodiscard]] int Compare();
    [[nodiscard]] int CompareExpanded(const QString& stagingName,
                                      int (TCompareThread::*expand)(QIODevice*));
    [[nodiscard]] int ExpandZip(QIODevice* staging);
    [[nodiscard]] int ExpandEncrypted(QIODevice* staging);
    [[nodiscard]] int ExpandGz(QIODevice* staging);

    bool FGzCompress;
    bool FZipCompress;
    qint64 FRefSize = 0;
    qint64 FStaged = 0;
};

} // namespace qv
