/*
 * Converts a run's time to and from its stored bytes and moves them to or from a local folder or
 * the current directory of an FTP connection. StampBytes and StampValue are the one pair of
 * conversions behind both routes, so a local and an uploaded stamp have the same content. Local
 * replacing is two steps, RemoveOld and then WriteNew: WriteTimeStamp joins their codes into one,
 * while WriteTimeStampLogged calls them itself to name the failed step in its warning. When the
 * old file is gone and the new one cannot be created, the folder has no stamp and ReadTimeStamp
 * gives 0.
 */
#include "engine/TimeStampFile.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "engine/EngineServices.h"
#include "engine/RunFtp.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int StampSize = 8;

// The bit pattern is copied, not the number converted, so no precision is lost. A time of 1.0 has
// the bits 3FF0000000000000 (hex) and is stored as six zero bytes, then F0 and 3F.
QByteArray StampBytes(TDateTime time)
{
    quint64 bits = 0;
    std::memcpy(&bits, &time, sizeof bits);
    QByteArray data(StampSize, '\0');
    qToLittleEndian(bits, data.data());
    return data;
}

// A short file fills only the low-order bytes of the value.
TDateTime StampValue(const QByteArray& data)
{
    // Empty data leaves all eight bytes at zero, which decodes to 0, the same answer as for a
    // missing file.
    char bytes[StampSize] = {};
    std::memcpy(bytes, data.constData(), std::min<qsizetype>(data.size(), StampSize));
    const quint64 bits = qFromLittleEndian<quint64>(bytes);
    TDateTime value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The old file goes as an entry of its own: a link in its place is removed, never followed.
int RemoveOld(const QString& path)
{
    return XlRemoveFileIfExists(ExtendedPath(path), false);
}

int WriteNew(const QString& path, TDateTime time)
{
    const QByteArray data = StampBytes(time);
    try {
        // The stream lives only inside this block, so it is gone before the last-write time is set
        // by name further down.
        TExtFileStream stream(ExtendedPath(path), fmCreate);
        qint64 written = 0;
        const int rc = stream.Write(data.constData(), data.size(), written);
        if (rc != 0)
            return rc;
        // A write can report success and still store fewer bytes; that counts as a full disk, so a
        // cut-off stamp is not returned as written.
        if (written != data.size())
            return ERROR_DISK_FULL;
    } catch (const EExtFileStreamError& e) {
        return e.ErrorCode();
    }
    // The moment is stored as local time, so the file system keeps its UTC equivalent.
    (void)XlSetFileWriteTime(ExtendedPath(path), DateTimeToFileTime(time), true);
    return 0;
}

void Warn(TRunLog& log, int& warnings, const QString& text)
{
    log.WriteToLog(1 + LogWarningFlag, u"  *** "_s + text);
    ++warnings;
}

QString WithSystemText(const QString& text, int code)
{
    return text + u" ("_s + SystemErrorText(quint32(code)) + u')';
}

} // namespace

QString TimeStampPath(const QString& dir)
{
    return AddTrailingDelimiter(dir) + TimeStampFileName;
}

int WriteTimeStamp(const QString& dir, TDateTime time)
{
    const QString path = TimeStampPath(dir);
    const int rc = RemoveOld(path);
    return rc != 0 ? rc : WriteNew(path, time);
}

TDateTime ReadTimeStamp(const QString& dir)
{
    const QString path = TimeStampPath(dir);
    if (!XlFileExists(ExtendedPath(path), true))
        return 0;
    TExtFileStream stream(ExtendedPath(path), fmOpenRead | fmShareDenyNone);
    char buffer[StampSize] = {};
    qint64 total = 0;
    // One Read may deliver less than asked, say 5 bytes and then 3, so the loop goes on to the
    // eighth. A read error ends it like the end of the file, and what arrived until then is
    // decoded.
    while (total < StampSize) {
        qint64 got = 0;
        if (stream.Read(buffer + total, StampSize - total, got) != 0 || got <= 0)
            break;
        total += got;
    }
    return StampValue(QByteArray(buffer, int(total)));
}

int WriteFtpTimeStamp(TRunFtp& ftp, TDateTime time)
{
    return ftp.Flush(StampBytes(time), TimeStampFileName, false);
}

TDateTime ReadFtpTimeStamp(TRunFtp& ftp)
{
    if (!ftp.FtpFileExists(TimeStampFileName))
        return 0;
    QByteArray data;
    if (ftp.Fill(TimeStampFileName, data) != rcOK)
        return 0;
    return StampValue(data);
}

bool IsDestDirEmpty(const QString& dir)
{
    TSearchRec f;
    int rc = FindFirst(AddTrailingDelimiter(ExtendedPath(dir)) + u"*.*"_s, faAnyFile, f);
    bool empty = true;
    while (rc == 0) {
        // The comparison is exact, so a stamp name in other letter case counts as content of the
        // folder.
        if (NotDotDir(f.Name) && f.Name != TimeStampFileName) {
            empty = false;
            // Leaving the loop instead of returning keeps FindClose on the way out.
            break;
        }
        rc = FindNext(f);
    }
    // An entry whose name cannot be shown is still something the folder holds.
    if (!f.InvalidEntries.isEmpty())
        empty = false;
    FindClose(f);
    return empty;
}

void WriteTimeStampLogged(const QString& dir, TDateTime time, TRunLog& log, int& warnings)
{
    const QString path = TimeStampPath(dir);
    int rc = RemoveOld(path);
    if (rc != 0) {
        Warn(log, warnings,
             WithSystemText(
                 SafeFormat(_("Warning: Could not delete time-stamp file \"%s\""), {path}), rc));
        // With the old file still in place no write is tried, so one failure adds one warning, not
        // two.
        return;
    }
    rc = WriteNew(path, time);
    if (rc != 0)
        Warn(log, warnings,
             WithSystemText(
                 SafeFormat(_("Warning: Could not write time-stamp file \"%s\""), {path}), rc));
}

void WriteFtpTimeStampLogged(TRunFtp& ftp, TDateTime time, TRunLog& log, int& warnings)
{
    // The code is a file-operation code, not a Windows error, so its text comes from FileErrorText
    // instead of WithSystemText.
    const int rc = WriteFtpTimeStamp(ftp, time);
    if (rc != rcOK)
        Warn(log, warnings,
             SafeFormat(_("Warning: Could not upload time-stamp file \"%s\""), {TimeStampFileName})
                 + u" ("_s + FileErrorText(rc) + u')');
}

void DeleteTimeStampLogged(const QString& dir, TRunLog& log, int& warnings)
{
    const QString path = TimeStampPath(dir);
    const int rc = RemoveOld(path);
    if (rc != 0)
        Warn(log, warnings,
             WithSystemText(
                 SafeFormat(_("Warning: Could not delete time-stamp file \"%s\""), {path}), rc));
}

} // namespace qv
