/*
 * Open creates the temporary file, Write fills it through FFd, and Commit syncs, closes and
 * renames it. FFd and FTempName show what is still held, and each is reset once given up. Discard
 * can therefore run at any stage, from Open or the destructor, and releases just what remains.
 */
#include "platform/ReplacingFile.h"

#include "platform/WinError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

TReplacingFile::TReplacingFile(QString fileName)
    : FFileName(std::move(fileName))
{
}

TReplacingFile::~TReplacingFile()
{
    Discard();
}

void TReplacingFile::Discard()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (!FTempName.isEmpty())
        ::unlink(FTempName.constData());
    FTempName.clear();
}

quint32 TReplacingFile::Open(mode_t mode)
{
    Discard();
    const QFileInfo info(FFileName);
    // For /a/log.txt a random 35 gives /a/.log.txt.z; staying in the target's folder lets rename
    // replace it atomically.
    const QString prefix = info.absolutePath() + u"/."_s + info.fileName() + u'.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = QFile::encodeName(
            prefix + QString::number(QRandomGenerator::global()->generate(), 36));
        FFd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (FFd >= 0) {
            FTempName = name;
            return ERROR_SUCCESS;
        }
        if (errno != EEXIST)
            break;
    }
    return LastWinError(FFileName);
}

QString TReplacingFile::TempFileName() const
{
    return QFile::decodeName(FTempName);
}

quint32 TReplacingFile::Write(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(FFd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastWinError(FFileName);
        }
        // A short write is no error: if 4 of 10 bytes are taken, the next pass writes the other 6.
        data += n;
        size -= n;
    }
    return ERROR_SUCCESS;
}

quint32 TReplacingFile::Commit()
{
    if (FFd < 0)
        return ERROR_INVALID_HANDLE;
    if (::fsync(FFd) != 0)
        return LastWinError(FFileName);
    const int fd = FFd;
    // Reset before close, so Discard cannot close the number again after a failure.
    FFd = -1;
    if (::close(fd) != 0)
        return LastWinError(FFileName);
    if (::rename(FTempName.constData(), QFile::encodeName(FFileName).constData()) != 0)
        return LastWinError(FFileName);
    // Kept until the rename succeeds, so that after an earlier failure Discard still unlinks the
    // file.
    FTempName.clear();
    return ERROR_SUCCESS;
}

} // namespace qv
