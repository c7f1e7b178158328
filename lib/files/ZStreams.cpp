#include "files/ZStreams.h"

#include "files/ExtFileTools.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"

#include <QFileDevice>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace qv {

namespace {

constexpr qint64 BufferSize = 65536;
// Largest count handed to zlib at once (its counts are 32 bits wide).
constexpr qint64 MaxZChunk = qint64(1) << 30;

QString InvalidOperation()
{
    return _("Invalid ZStream operation!");
}

QString ZErrorText(int code, const z_stream& z)
{
    QString text = QString::fromLatin1(zError(code));
    if (z.msg)
        text += QStringLiteral(": ") + QString::fromLatin1(z.msg);
    return text;
}

// The Windows code of a refused write. Errno is the value right after the call; a device that
// set none is judged by its own error state.
quint32 WriteErrorCode(const QIODevice* device, int err)
{
    const auto* ext = dynamic_cast<const TExtFileStream*>(device);
    if (ext && ext->LastError() != 0)
        return quint32(ext->LastError());
    if (err != 0)
        return WinErrorFromErrno(err);
    const auto* file = qobject_cast<const QFileDevice*>(device);
    if (file && file->error() == QFileDevice::ResourceError)
        return ERROR_DISK_FULL;
    return ERROR_WRITE_FAULT;
}

} // namespace

TCustomZStream::TCustomZStream(QIODevice* stream)
    : FStream(stream)
    , FStreamStartPos(stream->isSequential() ? 0 : stream->pos())
    , FStreamPos(FStreamStartPos)
    , FBuffer(BufferSize)
{
}

void TCustomZStream::RestorePosition()
{
    if (!FStream->isSequential() && FStream->pos() != FStreamPos)
        FStream->seek(FStreamPos);
}

void TCustomZStream::Progress()
{
    if (OnProgress)
        OnProgress(this);
}

// ---- compression ----

TZCompressionStream::TZCompressionStream(QIODevice* dest, TZCompressionLevel compressionLevel,
                                         int windowBits)
    : TCustomZStream(dest)
{
    static const int levels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
    const int r = deflateInit2(&FZStream, levels[compressionLevel], Z_DEFLATED, windowBits, 8,
                               Z_DEFAULT_STRATEGY);
    if (r < 0)
        throw EZCompressionError(ZErrorText(r, FZStream));
    FZStream.next_out = FBuffer.data();
    FZStream.avail_out = uInt(FBuffer.size());
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TZCompressionStream::TZCompressionStream(TZCompressionLevel compressionLevel, QIODevice* dest)
    : TZCompressionStream(dest, compressionLevel, 15)
{
}

TZCompressionStream::~TZCompressionStream()
{
    deflateEnd(&FZStream);
}

qint64 TZCompressionStream::Write(const void* buffer, qint64 count)
{
    if (FFinished)
        throw EZCompressionError(InvalidOperation());
    auto* in = static_cast<const Bytef*>(buffer);
    qint64 left = std::max<qint64>(count, 0);
    while (left > 0 || FZStream.avail_in > 0) {
        if (FZStream.avail_in == 0) {
            const qint64 chunk = std::min(left, MaxZChunk);
            FZStream.next_in = const_cast<Bytef*>(in);
            FZStream.avail_in = uInt(chunk);
            in += chunk;
            left -= chunk;
        }
        // There is always room for output here, so every result but Z_OK is a failure.
        const int r = deflate(&FZStream, Z_NO_FLUSH);
        if (r != Z_OK)
            throw EZCompressionError(ZErrorText(r, FZStream));
        if (FZStream.avail_out == 0)
            FlushBuffer();
    }
    return count;
}

void TZCompressionStream::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    FZStream.next_in = nullptr;
    FZStream.avail_in = 0;
    for (;;) {
        const int r = deflate(&FZStream, Z_FINISH);
        if (r == Z_STREAM_END)
            break;
        if (r != Z_OK)
            throw EZCompressionError(ZErrorText(r, FZStream));
        if (FZStream.avail_out == 0)
            FlushBuffer();
    }
    FlushBuffer();
    // A buffered file holds the last bytes back; their failure must show here.
    if (auto* file = qobject_cast<QFileDevice*>(FStream)) {
        errno = 0;
        if (!file->flush())
            throw EWriteFileStreamError(WriteErrorCode(file, errno));
    }
}

qint64 TZCompressionStream::Seek(qint64 offset, TSeekOrigin origin)
{
    if (offset != 0 || origin != soCurrent)
        throw EZCompressionError(InvalidOperation());
    return qint64(FZStream.total_in);
}

double TZCompressionStream::CompressionRate() const
{
    if (FZStream.total_in == 0)
        return 0;
    return (1.0 - double(FZStream.total_out) / double(FZStream.total_in)) * 100.0;
}

void TZCompressionStream::WriteBuffer(const void* buffer, qint64 count)
{
    if (count <= 0)
        return;
    RestorePosition();
    errno = 0;
    const qint64 written = FStream->write(static_cast<const char*>(buffer), count);
    const int err = errno;
    if (written != count)
        throw EWriteFileStreamError(WriteErrorCode(FStream, err));
    if (!FStream->isSequential())
        FStreamPos = FStream->pos();
}

void TZCompressionStream::FlushBuffer()
{
    const qint64 count = qint64(FBuffer.size()) - FZStream.avail_out;
    if (count == 0)
        return;
    WriteBuffer(FBuffer.data(), count);
    FZStream.next_out = FBuffer.data();
    FZStream.avail_out = uInt(FBuffer.size());
    Progress();
}

qint64 TZCompressionStream::readData(char*, qint64)
{
    setErrorString(InvalidOperation());
    return -1;
}

qint64 TZCompressionStream::writeData(const char* data, qint64 size)
{
    try {
        return Write(data, size);
    } catch (const EQvError& e) {
        setErrorString(e.Message());
        return -1;
    }
}

// ---- decompression ----

TZDecompressionStream::TZDecompressionStream(QIODevice* source, qint64 ALength, int WindowBits)
    : TCustomZStream(source)
{
    if (ALength > 0)
        FLength = ALength;
    else if (source->isSequential())
        FLength = std::numeric_limits<qint64>::max();
    else
        FLength = source->size();
    SLength = FLength;
    const int r = inflateInit2(&FZStream, WindowBits);
    if (r < 0 && r != Z_BUF_ERROR)
        throw EZDecompressionError(ZErrorText(r, FZStream));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TZDecompressionStream::~TZDecompressionStream()
{
    inflateEnd(&FZStream);
}

void TZDecompressionStream::Refill()
{
    const qint64 n = std::min<qint64>(qint64(FBuffer.size()), SLength);
    qint64 got = 0;
    if (n > 0) {
        auto* buffer = reinterpret_cast<char*>(FBuffer.data());
        if (FStream->isSequential()) {
            // Peeked bytes leave the device only as inflate consumes them, so nothing beyond
            // the end of the deflate stream is taken from a device that cannot seek back.
            got = FStream->peek(buffer, n);
            if (got == 0 && FStream->waitForReadyRead(-1))
                got = FStream->peek(buffer, n);
        } else {
            RestorePosition();
            got = FStream->read(buffer, n);
        }
    }
    if (got < 0)
        throw EZDecompressionError(FStream->errorString());
    if (got == 0) {
        FExhausted = true;
        return;
    }
    SLength -= got;
    if (!FStream->isSequential())
        FStreamPos = FStream->pos();
    FZStream.next_in = FBuffer.data();
    FZStream.avail_in = uInt(got);
    Progress();
}

void TZDecompressionStream::Consumed(uInt count)
{
    if (count > 0 && FStream->isSequential())
        FStream->skip(count);
}

qint64 TZDecompressionStream::Read(void* buffer, qint64 count)
{
    if (count <= 0 || FEnded)
        return 0;
    auto* out = static_cast<Bytef*>(buffer);
    qint64 left = count;
    while (left > 0) {
        if (FZStream.avail_in == 0 && !FExhausted)
            Refill();
        const uInt room = uInt(std::min(left, MaxZChunk));
        const uInt before = FZStream.avail_in;
        FZStream.next_out = out;
        FZStream.avail_out = room;
        int r = inflate(&FZStream, Z_NO_FLUSH);
        const uInt produced = room - FZStream.avail_out;
        out += produced;
        left -= produced;
        Consumed(before - FZStream.avail_in);
        if (r == Z_STREAM_END) {
            // Hand back what was read beyond the deflate stream.
            if (FZStream.avail_in > 0 && !FStream->isSequential()) {
                FStreamPos -= FZStream.avail_in;
                FStream->seek(FStreamPos);
            }
            SLength += FZStream.avail_in;
            FZStream.avail_in = 0;
            FEnded = true;
            break;
        }
        if (r == Z_BUF_ERROR) {
            // No input at all is an empty stream (an empty file stored without deflate data);
            // input that stops inside the deflate stream is an error.
            if (FExhausted && FZStream.total_in == 0 && FZStream.avail_in == 0) {
                FEnded = true;
                break;
            }
            // No progress: more input is needed, and there is none.
            if (FExhausted || FZStream.avail_in > 0)
                throw EZDecompressionError(_("Unexpected end of compressed data"));
            continue;
        }
        if (r == Z_NEED_DICT)
            r = Z_DATA_ERROR;
        if (r < 0)
            throw EZDecompressionError(ZErrorText(r, FZStream));
    }
    return count - left;
}

void TZDecompressionStream::Discard(qint64 count)
{
    char scrap[8192];
    while (count != 0) {
        const qint64 want
            = count < 0 ? qint64(sizeof scrap) : std::min<qint64>(sizeof scrap, count);
        const qint64 got = Read(scrap, want);
        if (got == 0)
            break;
        if (count > 0)
            count -= got;
    }
}

qint64 TZDecompressionStream::Seek(qint64 offset, TSeekOrigin origin)
{
    const qint64 delivered = qint64(FZStream.total_out);
    if (offset == 0 && origin == soBeginning) {
        if (FStream->isSequential())
            throw EZDecompressionError(InvalidOperation());
        const int r = inflateReset(&FZStream);
        if (r != Z_OK)
            throw EZDecompressionError(ZErrorText(r, FZStream));
        FZStream.avail_in = 0;
        FStreamPos = FStreamStartPos;
        FStream->seek(FStreamPos);
        SLength = FLength;
        FExhausted = false;
        FEnded = false;
    } else if (origin == soCurrent && offset >= 0) {
        Discard(offset);
    } else if (origin == soBeginning && offset > delivered) {
        Discard(offset - delivered);
    } else if (origin == soEnd && offset == 0) {
        Discard(-1);
    } else {
        throw EZDecompressionError(InvalidOperation());
    }
    return qint64(FZStream.total_out);
}

qint64 TZDecompressionStream::readData(char* data, qint64 maxSize)
{
    try {
        return Read(data, maxSize);
    } catch (const EQvError& e) {
        setErrorString(e.Message());
        return -1;
    }
}

qint64 TZDecompressionStream::writeData(const char*, qint64)
{
    setErrorString(InvalidOperation());
    return -1;
}

} // namespace qv
