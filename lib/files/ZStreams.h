// Raw deflate and inflate streams over zlib.
#pragma once

#include "platform/QvErrors.h"

#include <QIODevice>

#include <functional>
#include <vector>
#include <zlib.h>

namespace qv {

enum TZCompressionLevel : int { zcNone, zcFastest, zcDefault, zcMax };

enum TSeekOrigin : int { soBeginning, soCurrent, soEnd };

class EZLibError : public EQvError
{
public:
    using EQvError::EQvError;
};

class EZCompressionError : public EZLibError
{
public:
    using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError
{
public:
    using EZLibError::EZLibError;
};

// A zlib stream over a borrowed device. The raising operations (Write, Read, Seek, Finish)
// are the ones the engine calls; through the QIODevice interface a failure shows as -1 with
// errorString().
class TCustomZStream : public QIODevice
{
public:
    TCustomZStream(const TCustomZStream&) = delete;
    TCustomZStream& operator=(const TCustomZStream&) = delete;

    bool isSequential() const override { return true; }

    // Called after every buffer written to or read from the underlying device.
    std::function<void(TCustomZStream*)> OnProgress;

protected:
    explicit TCustomZStream(QIODevice* stream);
    // Puts the underlying device back where this stream left it, in case its owner moved it.
    void RestorePosition();
    void Progress();

    QIODevice* FStream;
    qint64 FStreamStartPos;
    qint64 FStreamPos;
    z_stream FZStream {};
    std::vector<Bytef> FBuffer;
};

// Deflates what is written to it into the underlying device.
class TZCompressionStream : public TCustomZStream
{
public:
    // Window bits -15 give raw deflate, 15 a zlib stream, 31 a gzip stream.
    explicit TZCompressionStream(QIODevice* dest, TZCompressionLevel compressionLevel = zcDefault,
                                 int windowBits = 15);
    TZCompressionStream(TZCompressionLevel compressionLevel, QIODevice* dest);
    // Does not write the end of the stream: an output without Finish is incomplete.
    ~TZCompressionStream() override;

    // Feeds Count bytes; full buffers go to the device. Raises EZCompressionError, or
    // EWriteFileStreamError when the device refuses the bytes.
    qint64 Write(const void* buffer, qint64 count);
    // Writes the end of the deflate stream and flushes the device; raises like Write.
    void Finish();
    // Only (0, soCurrent) is allowed: the number of bytes fed so far.
    qint64 Seek(qint64 offset, TSeekOrigin origin);
    // Saving in percent of the bytes fed, 0 when nothing was fed.
    double CompressionRate() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void WriteBuffer(const void* buffer, qint64 count);
    void FlushBuffer();

    bool FFinished = false;
};

// Inflates from the underlying device, reading at most SLength compressed bytes. At the end of
// the deflate stream the device is left right after the compressed data.
class TZDecompressionStream : public TCustomZStream
{
public:
    // ALength 0 or less: up to the whole device. The window bits always come third: a raw
    // deflate stream is (source, 0, -15).
    explicit TZDecompressionStream(QIODevice* source, qint64 ALength = 0, int WindowBits = 15);
    ~TZDecompressionStream() override;

    // Fills the buffer with inflated bytes; fewer only at the end of the deflate stream. A source
    // without any byte is an empty stream. Corrupt data, and compressed data that end before
    // the deflate stream does, raise EZDecompressionError.
    qint64 Read(void* buffer, qint64 count);
    // (0, soBeginning) starts again; forward moves read and discard; (0, soEnd) skips the rest.
    // Returns the number of bytes delivered so far.
    qint64 Seek(qint64 offset, TSeekOrigin origin);

    // Compressed bytes still allowed to be read from the device; at the end of the deflate
    // stream, the bound less the compressed bytes it used.
    qint64 SLength;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void Refill();
    void Consumed(uInt count);
    void Discard(qint64 count);

    qint64 FLength;
    bool FExhausted = false;
    bool FEnded = false;
};

} // namespace qv
