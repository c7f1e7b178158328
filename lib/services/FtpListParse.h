// Readers of what FTP servers send about remote files: the lines of a directory listing (MLSD
// facts, Unix "ls -l" and DOS/Windows LIST forms), MDTM replies, and the time argument of the
// commands that set a remote modification time.
#pragma once

#include "platform/DateTime.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

enum TFtpEntryType : int {
    etFile,
    etDirectory,
    etLink,
    // Devices, pipes, sockets and whatever else a server lists that is neither of the above.
    etOther,
};

// One entry of a listing as the server described it.
struct TFtpListEntry
{
    QString Name; // remote form, as listed
    TFtpEntryType Type = etFile;
    qint64 Size = 0; // bytes; 0 when not listed
    QDateTime Modified; // invalid when not listed; UTC for MLSD facts, local time for LIST lines
    QString LinkTarget; // the part after " -> " of a Unix symlink line
    QString UnixMode; // MLSD "UNIX.mode" fact
    QString Perm; // MLSD "perm" fact
};

// One line of an MLSD reply (or the fact line of MLST). False for lines without a name, the
// "cdir"/"pdir" entries and lines that are not of the form "fact=value;… name".
bool ParseMlsdLine(const QString& line, TFtpListEntry& entry);

// One "ls -l" line. A date without a year is dated into the half year before Now (the server's
// clock, as local time): a listing shows the time of day only for files of the last six months.
bool ParseUnixListLine(const QString& line, const QDateTime& now, TFtpListEntry& entry);

// One DOS/Windows LIST line: "12-31-24  10:15PM  <DIR>  name" or "… 1,234 name".
bool ParseDosListLine(const QString& line, TFtpListEntry& entry);

// One LIST line of either form; "total" lines, blank lines and lines of no known form give false.
bool ParseListLine(const QString& line, const QDateTime& now, TFtpListEntry& entry);

// Every entry of a listing reply (the lines of MLSD when Mlsd is set, of LIST otherwise), without
// the lines that could not be read and without "." and "..". Names that could not stand for one
// file of the listed directory ("a/b", names with NUL) are left out too: the callers build local
// paths from them.
QList<TFtpListEntry> ParseListing(const QStringList& lines, bool mlsd, const QDateTime& now);

// "YYYYMMDDhhmmss" with an optional "." and fractions of a second, as UTC; nullopt for any other
// text and for dates that do not exist.
std::optional<QDateTime> ParseFtpTime(const QString& text);

// What a client knows of a server for reading its MDTM replies.
struct TFtpTimeFeatures
{
    bool HasMfmt = false; // "MFMT" among the FEAT lines
    bool HasMdtmTz = false; // an "MDTM YYYYMMDDHHMMSS[+-TZ]…" FEAT line
    QString Welcome; // the server's welcome description
    std::optional<int> GmtOffset; // the server's offset from UTC in minutes, when known
};

// True when the feature lines of FEAT announce a server that reports MDTM times in UTC.
bool FeatHasMdtmTz(const QStringList& featLines);
// The record from the FEAT lines and the welcome description of a server.
TFtpTimeFeatures FtpTimeFeatures(const QStringList& featLines, const QString& welcome,
                                 std::optional<int> gmtOffset = std::nullopt);

// The modification time of an MDTM reply: 0 for a reply code other than 213 or a text that is no
// time; with AsGMT the time as UTC, else as local time of this machine (by the offset in force
// at that date), except where the server's own offset is known: then the reading less that
// offset.
TDateTime MdtmReplyToDateTime(int replyCode, const QString& replyText, bool asGmt,
                              const TFtpTimeFeatures& features);

// The day count of a moment as UTC wall-clock reading, and the UTC moment of such a count.
TDateTime UtcDateTimeFromQDateTime(const QDateTime& dt);
QDateTime QDateTimeFromUtcDateTime(TDateTime value);

// The "YYYYMMDDhhmmss" argument of MFMT/MDTM for a time to set: with UseGMT a UTC day count as
// it stands, otherwise a local time shifted by TimeOffset minutes and then taken to UTC by the
// offset in force at that date.
QString FtpSetTimeArgument(TDateTime aTime, bool useGmt, int timeOffset);

} // namespace qv
