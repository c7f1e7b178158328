// The time-stamp file "$TimeStamp.qvu" in the base directory of a destination: 8 bytes, the
// start time of the run that wrote it as a little-endian double of the suite's day-number time.
// The run reads it after connecting and replaces it at its end, locally and on FTP servers.
#pragma once

#include "platform/DateTime.h"

#include <QString>

namespace qv {

class TRunFtp;
class TRunLog;

// Exactly this letter case.
inline const QString TimeStampFileName = QStringLiteral("$TimeStamp.qvu");

// Dir + "/" + TimeStampFileName.
QString TimeStampPath(const QString& dir);

// Replaces the file in Dir by one holding Time, whose last-write time becomes Time too (that
// result is not checked). 0, or the Windows error of deleting the old file (which then keeps
// its value) or of creating and writing the new one.
[[nodiscard]] int WriteTimeStamp(const QString& dir, TDateTime time);
// The value of the file in Dir; 0 when there is none. A file shorter than 8 bytes fills only
// the low-order bytes, bytes behind the eighth are ignored. An existing file that cannot be
// opened raises EExtFileStreamError: the run must not go on as if the destination had never
// been written to.
TDateTime ReadTimeStamp(const QString& dir);
// Uploads the file into the current remote directory, replacing one there; 0 or the
// file-operation code of the upload.
[[nodiscard]] int WriteFtpTimeStamp(TRunFtp& ftp, TDateTime time);
// The value of the file in the current remote directory; 0 when it is not listed or cannot be
// downloaded.
TDateTime ReadFtpTimeStamp(TRunFtp& ftp);
// True when Dir holds nothing but, at most, the time-stamp file (compared exactly); also for a
// folder that cannot be listed.
bool IsDestDirEmpty(const QString& dir);

// The forms the run uses at its end: a time-stamp file that cannot be deleted, written or
// uploaded writes one warning line "  *** …" and adds one to Warnings; the run goes on.
void WriteTimeStampLogged(const QString& dir, TDateTime time, TRunLog& log, int& warnings);
void WriteFtpTimeStampLogged(TRunFtp& ftp, TDateTime time, TRunLog& log, int& warnings);
// Deletes the file in Dir when it is there (a destination left empty by its run).
void DeleteTimeStampLogged(const QString& dir, TRunLog& log, int& warnings);

} // namespace qv
