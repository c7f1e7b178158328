/*
 * Carries restore options between TRestoreOptions and two ini forms, the program settings and a
 * task file, and copies the window's own options into and out of a TROptions record. Both ini
 * forms use section "Restore" and go through the same helpers for the filter, unpack and
 * security-copy keys, so a change in a helper affects both. Readers check modes, counts and dates
 * as they take them in, and replace a bad value by a default instead of failing. The order of
 * reading matters in places: histories and the source come before the restore mode, which is
 * checked against the source. Passwords stand in task files in encrypted form.
 */
#include "restore/RestoreSettings.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/DateTime.h"
#include "restore/ToolTaskKeys.h"
#include "task/Crypt.h"
#include "task/FtpParams.h"
#include "task/MailData.h"
#include "task/TaskData.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString RestoreSection = u"Restore"_s;
const QString SourceHistorySection = u"RSource"_s;
const QString DestHistorySection = u"RDestination"_s;
const QString FtpSection = u"Ftp"_s;
const QString MailSection = u"Mail"_s;
const QString UserSection = u"User"_s;

// Used both when key "Timespan" is missing and when its value is below 1.
constexpr int DefaultDeltaTime = 2;

// The whole part of a TDateTime is the day and the fraction the time, so 45000.75 becomes 45000.0,
// the start of the same day.
TDateTime Today()
{
    return std::floor(Now());
}

// The zip restore modes take a ".zip" file as their location; any other location is restored
// file by file.
int CheckedRestoreMode(int mode, const QString& location)
{
    // The mode goes on as a plain number, so the build stops here if the constants ever stop being
    // 0, 1 and 2.
    static_assert(rmSingle == 0 && rmFolderZip == 1 && rmZip == 2);
    return CheckedZipLayout(mode, location);
}

int CheckedDeltaTime(int value)
{
    return value < 1 ? DefaultDeltaTime : value;
}

// A missing or unreadable date gives today. A date in the future passes through unchanged;
// ReadTaskKeys caps it itself.
TDateTime ReadDateKey(const TMemIniFile& ini)
{
    TDateTime value = 0;
    if (!ReadRestoreDate(ini.ReadString(RestoreSection, u"Date"_s, QString()), value))
        return Today();
    return value;
}

void ReadFilterKeys(const TMemIniFile& ini, TRestoreOptions& options, QString& filterError)
{
    ReadTaskFilterKeys(ini, RestoreSection, options.FilterRegular, options.FilterMode,
                       options.Filter, filterError);
}

void WriteFilterKeys(TMemIniFile& ini, const TRestoreOptions& options)
{
    WriteTaskFilterKeys(ini, RestoreSection, options.FilterRegular, options.FilterMode,
                        options.Filter);
}

// Key "UnCompress" holds two bits: 1 for GzUnpack and 2 for ZipUnpack, so 3 switches both on. A
// missing key reads as 1, which means gz only.
void ReadUnCompress(const TMemIniFile& ini, TRestoreOptions& options)
{
    const int bits = ini.ReadInteger(RestoreSection, u"UnCompress"_s, 1);
    options.GzUnpack = (bits & 1) != 0;
    options.ZipUnpack = (bits & 2) != 0;
}

// The inverse of ReadUnCompress. With both switches off it gives 0, and that 0 has to be written,
// because a missing key would come back as 1.
int UnCompressBits(const TRestoreOptions& options)
{
    return (options.GzUnpack ? 1 : 0) | (options.ZipUnpack ? 2 : 0);
}

// The eight switches that only a task file sets.
void ClearTaskSwitches(TRestoreOptions& options)
{
    // RestoreOptions clears the same switches with lines of its own, except ResArchive, which it
    // takes from the saved record. A further switch of this kind has to be considered in both
    // places.
    options.CreationTime = false;
    options.Perms = false;
    options.Summary = false;
    options.AltStreams = false;
    options.Junctions = false;
    options.EmptyDirs = false;
    options.ResArchive = false;
    options.Sync = false;
}

// The keys are built from kind, so "Bak" gives BakDirs, BakFiles, BakPrefix and BakSuffix. The two
// Boolean keys say "ignore", the opposite of Selection: BakDirs=0 with BakFiles=1 gives a
// Selection of ssDirs alone, and with both keys missing it stays empty.
void ReadSecRecord(const TMemIniFile& ini, const QString& kind, const QString& defPrefix,
                   const QString& defSuffix, TSecSettings& sec)
{
    // Include only adds to the set, so without this reset the parts selected before the read would
    // survive it.
    sec.DirMode = sdNone;
    sec.Selection = {};
    if (!ini.ReadBool(RestoreSection, kind + u"Dirs"_s, true))
        sec.Selection.Include(ssDirs);
    if (!ini.ReadBool(RestoreSection, kind + u"Files"_s, true))
        sec.Selection.Include(ssFiles);
    sec.DirPrefix = ini.ReadString(RestoreSection, kind + u"Prefix"_s, defPrefix);
    sec.FileSuffix = ini.ReadString(RestoreSection, kind + u"Suffix"_s, defSuffix);
    sec.SetBDateSeparator();
}

// Writes the negated form that ReadSecRecord expects; the two negations must stay in step, or a
// saved selection comes back reversed.
void WriteSecRecord(TMemIniFile& ini, const QString& kind, const TSecSettings& sec)
{
    ini.WriteBool(RestoreSection, kind + u"Dirs"_s, !sec.Selection.Contains(ssDirs));
    ini.WriteBool(RestoreSection, kind + u"Files"_s, !sec.Selection.Contains(ssFiles));
    ini.WriteString(RestoreSection, kind + u"Prefix"_s, sec.DirPrefix);
    ini.WriteString(RestoreSection, kind + u"Suffix"_s, sec.FileSuffix);
}

// Fills options from a task file on top of what they already hold. Where a default is the option's
// current value, as for the log mode and the drive identifier, a missing key leaves something of
// the earlier state in place.
void ReadTaskKeys(const TMemIniFile& ini, TRestoreOptions& options, QString& filterError)
{
    const QString& r = RestoreSection;
    options.RsFtp = false;

    // An empty "Source" leads to the second key just as a missing one does. The local copy is kept
    // because options.Source may become a history entry, while the test below asks whether the
    // file itself named a location.
    QString source = ini.ReadString(r, u"Source"_s, QString());
    if (source.isEmpty())
        source = ini.ReadString(r, u"SourceDir"_s, QString());
    options.Source = PutOnHistoryTop(options.SourceHistory, source);
    if (!source.isEmpty())
        options.Dest
            = PutOnHistoryTop(options.DestHistory, ini.ReadString(r, u"DestDir"_s, QString()));
    options.Origin = ini.ReadBool(r, u"Origin"_s, false);
    // A number outside orAll to orNone is treated like a missing key and becomes orNone.
    options.Overwrite
        = InRangeOr(ini.ReadInteger(r, u"Overwrite"_s, orNone), orAll, orNone, orNone);
    // Modes run from 0 to 11; a stored 12 or -1 becomes 0.
    options.AgeMode = InRangeOr(ini.ReadInteger(r, u"Mode"_s, 0), 0, 11, 0);
    options.TimeCount = ClampedCount(ini.ReadInteger(r, u"TimeCount"_s, 0));
    // The date field allows no day after today.
    options.Date = std::min(ReadDateKey(ini), Today());
    const int restMode = ini.ReadInteger(r, u"RestoreMode"_s, rmSingle);
    options.ClearDest = ini.ReadBool(r, u"ClearDest"_s, false);
    options.TaskLogName = ini.ReadString(r, u"LogName"_s, QString());
    // Without the key only the low three bits of the current log mode stay: a current value of 18
    // becomes 2.
    options.ProtMode = ini.ReadInteger(r, u"LogFile"_s, options.ProtMode & 7);
    // The check waits until here because it needs options.Source in its final form. That may be an
    // entry of the history when the file names no location.
    options.RestMode = CheckedRestoreMode(restMode, options.Source);
    ReadUnCompress(ini, options);
    options.NoDecrypt = ini.ReadBool(r, u"NoDecrypt"_s, false);
    options.DefPwd = DecryptStoredPassword(ini.ReadString(r, u"Password"_s, QString()));
    // The one switch in this group that is on when its key is missing.
    options.CreationTime = ini.ReadBool(r, u"CreationTime"_s, true);
    options.Perms = ini.ReadBool(r, u"CopyPermissions"_s, false);
    options.Junctions = ini.ReadBool(r, u"AllowJunctions"_s, false);
    options.Summary = ini.ReadBool(r, u"CopySummary"_s, false);
    options.AltStreams = ini.ReadBool(r, u"CopyAltStreams"_s, false);
    options.EmptyDirs = ini.ReadBool(r, u"EmptyDirs"_s, false);
    options.ResArchive = ini.ReadBool(r, u"ArchBit"_s, false);
    options.Sync = ini.ReadBool(r, u"SyncMode"_s, false);
    options.SecurityCopies = ini.ReadBool(r, u"SecurityCopies"_s, false);
    ReadSecSettings(ini, options.BakSec, options.SyncSec);
    ReadFilterKeys(ini, options, filterError);
    options.DriveIdent = ini.ReadString(r, u"DriveId"_s, options.DriveIdent);
    options.DeltaTime = CheckedDeltaTime(ini.ReadInteger(r, u"Timespan"_s, DefaultDeltaTime));
    options.DstIgnore = ini.ReadBool(r, u"IgnoreDst"_s, false);
    options.RsFtp = ini.ReadBool(r, u"FtpBackup"_s, false);
    ReadFtpParams(ini, FtpSection, options.FtpPar);
    ReadMailData(ini, MailSection, options.MailData);
    // A report needs a server to send it and someone to receive it.
    const bool canMail = !options.MailData.SMTP.trimmed().isEmpty()
        && !options.MailData.Recipients.trimmed().isEmpty();
    // Without a server or a recipient the mode becomes mmNone whatever the file says. With both, a
    // value outside mmNone to mmError becomes mmNone as well.
    options.MailMode = canMail
        ? TMailMode(InRangeOr(ini.ReadInteger(r, u"SendMail"_s, mmNone), mmNone, mmError, mmNone))
        : mmNone;
    options.UserAccount = ini.ReadString(UserSection, u"Username"_s, QString());
    options.UserPwd = options.UserAccount.isEmpty()
        ? QString()
        : DecryptStoredPassword(ini.ReadString(UserSection, u"Password"_s, QString()));
}

// The counterpart of ReadTaskKeys: a key renamed or added here needs the same change there. The
// sections of FTP, mail and user are written by their own calls and are not emptied by the erasure
// below.
void WriteTaskKeys(TUnicodeIniFile& ini, const TRestoreOptions& options)
{
    const QString& r = RestoreSection;
    // Rewritten whole: keys of other writers and of older versions go.
    ini.EraseSectionValues(r);

    ini.WriteString(r, u"Source"_s, options.Source);
    ini.WriteString(r, u"DestDir"_s, options.Dest);
    ini.WriteBool(r, u"Origin"_s, options.Origin);
    ini.WriteInteger(r, u"Overwrite"_s, options.Overwrite);
    ini.WriteInteger(r, u"Mode"_s, options.AgeMode);
    // The count is clamped on writing as well as on reading, so a value out of range in memory
    // does not reach the file.
    ini.WriteInteger(r, u"TimeCount"_s, ClampedCount(options.TimeCount));
    ini.WriteString(r, u"Date"_s, RestoreDateText(options.Date));
    ini.WriteInteger(r, u"RestoreMode"_s, options.RestMode);
    ini.WriteInteger(r, u"LogFile"_s, options.ProtMode);
    ini.WriteString(r, u"LogName"_s, options.TaskLogName);
    ini.WriteBool(r, u"CreationTime"_s, options.CreationTime);
    ini.WriteBool(r, u"CopyPermissions"_s, options.Perms);
    ini.WriteBool(r, u"AllowJunctions"_s, options.Junctions);
    ini.WriteBool(r, u"CopySummary"_s, options.Summary);
    ini.WriteBool(r, u"CopyAltStreams"_s, options.AltStreams);
    ini.WriteBool(r, u"EmptyDirs"_s, options.EmptyDirs);
    ini.WriteBool(r, u"ArchBit"_s, options.ResArchive);
    ini.WriteBool(r, u"SyncMode"_s, options.Sync);
    ini.WriteInteger(r, u"UnCompress"_s, UnCompressBits(options));
    ini.WriteBool(r, u"NoDecrypt"_s, options.NoDecrypt);
    // The section was emptied above, so leaving the key out is enough to remove a password that an
    // earlier save had stored.
    if (!options.DefPwd.isEmpty())
        ini.WriteString(r, u"Password"_s, EncryptStoredPassword(options.DefPwd));
    ini.WriteBool(r, u"SecurityCopies"_s, options.SecurityCopies);
    WriteSecSettings(ini, options.BakSec, options.SyncSec);
    WriteFilterKeys(ini, options);
    ini.WriteString(r, u"DriveId"_s, options.DriveIdent);
    ini.WriteInteger(r, u"Timespan"_s, CheckedDeltaTime(options.DeltaTime));
    ini.WriteBool(r, u"IgnoreDst"_s, options.DstIgnore);
    ini.WriteBool(r, u"FtpBackup"_s, options.RsFtp);
    WriteFtpParams(ini, FtpSection, options.FtpPar);
    ini.WriteInteger(r, u"SendMail"_s, options.MailMode);
    WriteMailData(ini, MailSection, options.MailData);
    // Section "User" is not emptied first. Both of its keys are therefore written even when they
    // are empty, so that a removed account does not stay in the file.
    ini.WriteString(UserSection, u"Username"_s, options.UserAccount);
    // Without an account the password is never read back, so it is not kept either.
    ini.WriteString(UserSection, u"Password"_s,
                    options.UserAccount.isEmpty() ? QString()
                                                  : EncryptStoredPassword(options.UserPwd));
}

} // namespace

QString RestoreDateText(TDateTime value)
{
    return TaskDateText(value);
}

// The four-digit form is tried first, so a text made by RestoreDateText does not go through the
// guess of the century below. The locale's short form comes next, and ISO 8601 is tried only when
// that gives no valid date.
bool ReadRestoreDate(const QString& text, TDateTime& value)
{
    if (ReadTaskDate(text, value))
        return true;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QLocale locale;
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QDate date = locale.toDate(t, shortFormat);
    if (date.isValid() && !shortFormat.contains(u"yyyy"_s)) {
        // Two year digits name a year of any century: the one nearest to today's is meant.
        const int thisYear = QDate::currentDate().year();
        // The two digits are first placed in the current century and then moved by 100 years if
        // that is too far off. In 2025 the digits 80 give 2080, which is 55 years ahead, so 1980
        // is taken; 75 gives 2075, exactly 50 ahead, and stays. In 2080 the digits 10 give 2010,
        // 70 years back, so 2110 is taken.
        int year = thisYear - thisYear % 100 + date.year() % 100;
        if (year - thisYear > 50)
            year -= 100;
        else if (thisYear - year >= 50)
            year += 100;
        // A 29 February may not exist in the chosen year. The date is then invalid, and the ISO
        // attempt below decides.
        date = QDate(year, date.month(), date.day());
    }
    if (!date.isValid())
        date = QDate::fromString(t, Qt::ISODate);
    if (!date.isValid())
        return false;
    // Where the clock change skips midnight, startOfDay answers a later time of that day; floor
    // brings the value back to the whole day.
    value = std::floor(DateTimeFromQDateTime(date.startOfDay()));
    return true;
}

// For callers that have no place to show the error of a refused filter: it goes to the program's
// warning output instead.
void ReadRestoreSettings(const TMemIniFile& ini, TRestoreOptions& options, QString& lastSource)
{
    QString filterError;
    ReadRestoreSettings(ini, options, lastSource, filterError);
    if (!filterError.isEmpty())
        qWarning("%s", qUtf8Printable(filterError));
}

void ReadRestoreSettings(const TMemIniFile& ini, TRestoreOptions& options, QString& lastSource,
                         QString& filterError)
{
    const QString& r = RestoreSection;
    // The histories are loaded before the source and target are read, because PutOnHistoryTop
    // works on the loaded lists.
    LoadHistory(ini, SourceHistorySection, QString(), options.SourceHistory, false);
    LoadHistory(ini, DestHistorySection, QString(), options.DestHistory, false);
    // lastSource keeps the stored text even when it is empty, whereas options.Source may then be
    // the first history entry.
    lastSource = ini.ReadString(r, u"Source"_s, QString());
    options.Source = PutOnHistoryTop(options.SourceHistory, lastSource);
    options.Dest = PutOnHistoryTop(options.DestHistory, ini.ReadString(r, u"DestDir"_s, QString()));
    // A new start always begins with "existing files when older" and all versions.
    options.Overwrite = orOlder;
    options.AgeMode = 0;
    options.TimeCount = ClampedCount(ini.ReadInteger(r, u"TimeCount"_s, 0));
    options.Date = ReadDateKey(ini);
    options.RestMode
        = CheckedRestoreMode(ini.ReadInteger(r, u"RestoreMode"_s, rmSingle), options.Source);
    options.Origin = ini.ReadBool(r, u"Origin"_s, false);
    ReadUnCompress(ini, options);
    options.NoDecrypt = ini.ReadBool(r, u"NoDecrypt"_s, false);
    options.SecurityCopies = ini.ReadBool(r, u"SecurityCopies"_s, false);
    ReadSecSettings(ini, options.BakSec, options.SyncSec);
    ReadFilterKeys(ini, options, filterError);
    options.DeltaTime = CheckedDeltaTime(ini.ReadInteger(r, u"Timespan"_s, DefaultDeltaTime));
    options.DstIgnore = ini.ReadBool(r, u"IgnoreDst"_s, false);
    options.DriveIdent = ProgramSettings.OtherSettings.DefDriveId;
    ClearTaskSwitches(options);
}

void WriteRestoreSettings(TUnicodeIniFile& ini, const TRestoreOptions& options)
{
    const QString& r = RestoreSection;
    // All texts are checked before the first write. Moved further down, a refused text would leave
    // the sections half rewritten. The histories are cut to DefaultHistoryCount entries, so an
    // older entry beyond that does not block the save. A new text option that is saved below
    // belongs in this list too.
    CheckSettingsTexts(ini,
                       options.SourceHistory.mid(0, DefaultHistoryCount)
                           + options.DestHistory.mid(0, DefaultHistoryCount)
                           + QStringList {options.Source, options.Dest, options.Filter,
                                          options.DriveIdent, options.BakSec.DirPrefix,
                                          options.BakSec.FileSuffix, options.SyncSec.DirPrefix,
                                          options.SyncSec.FileSuffix});
    SaveHistory(ini, SourceHistorySection, QString(), true, options.SourceHistory, false);
    SaveHistory(ini, DestHistorySection, QString(), true, options.DestHistory, false);
    ini.EraseSectionValues(r);
    ini.WriteString(r, u"Source"_s, options.Source);
    ini.WriteString(r, u"DestDir"_s, options.Dest);
    ini.WriteInteger(r, u"Overwrite"_s, options.Overwrite);
    ini.WriteInteger(r, u"Mode"_s, options.AgeMode);
    ini.WriteInteger(r, u"TimeCount"_s, ClampedCount(options.TimeCount));
    ini.WriteString(r, u"Date"_s, RestoreDateText(options.Date));
    ini.WriteInteger(r, u"RestoreMode"_s, options.RestMode);
    ini.WriteBool(r, u"Origin"_s, options.Origin);
    ini.DeleteKey(r, u"LogFile"_s);
    ini.WriteInteger(r, u"UnCompress"_s, UnCompressBits(options));
    ini.WriteBool(r, u"NoDecrypt"_s, options.NoDecrypt);
    ini.WriteBool(r, u"SecurityCopies"_s, options.SecurityCopies);
    WriteSecSettings(ini, options.BakSec, options.SyncSec);
    WriteFilterKeys(ini, options);
    ini.WriteInteger(r, u"Timespan"_s, CheckedDeltaTime(options.DeltaTime));
    ini.WriteBool(r, u"IgnoreDst"_s, options.DstIgnore);
    ini.WriteString(r, u"DriveId"_s, options.DriveIdent);
}

// The caller cannot see a failed read here: options stay as they were and only a warning is
// written. Callers that must stop in that case use the overload with readError.
void ReadRestoreTaskFile(const QString& fileName, TRestoreOptions& options, QString& filterError)
{
    QString readError;
    if (!ReadRestoreTaskFile(fileName, options, filterError, readError))
        qWarning("%s", qUtf8Printable(readError));
}

bool ReadRestoreTaskFile(const QString& fileName, TRestoreOptions& options, QString& filterError,
                         QString& readError)
{
    // Cleared here and not in the callback, because an unreadable file fails before the callback
    // runs and would otherwise leave the text of an earlier read.
    filterError.clear();
    return ReadToolTaskFile(
        fileName,
        [&options, &filterError](const TUnicodeIniFile& ini) {
            ReadTaskKeys(ini, options, filterError);
        },
        readError);
}

bool WriteRestoreTaskFile(const QString& fileName, const TRestoreOptions& options, QString& error)
{
    return WriteToolTaskFile(
        fileName, [&options](TUnicodeIniFile& ini) { WriteTaskKeys(ini, options); }, error);
}

// The program's own prefixes and suffixes serve as defaults for missing keys only; a key that is
// present wins.
void ReadSecSettings(const TMemIniFile& IniFile, TSecSettings& BakSec, TSecSettings& SyncSec)
{
    const TQvSecCopySettings& defaults = ProgramSettings.SecCopySettings;
    ReadSecRecord(IniFile, u"Bak"_s, defaults.BakPrefix, defaults.BakSuffix, BakSec);
    ReadSecRecord(IniFile, u"Sync"_s, defaults.SyncPrefix, defaults.SyncSuffix, SyncSec);
}

void WriteSecSettings(TUnicodeIniFile& IniFile, const TSecSettings& BakSec,
                      const TSecSettings& SyncSec)
{
    WriteSecRecord(IniFile, u"Bak"_s, BakSec);
    WriteSecRecord(IniFile, u"Sync"_s, SyncSec);
}

// Saves the part of the options that RestoreOptions puts back, so both functions must name the
// same fields. Mail data, the fixed password and most task-only switches are not in the record.
TROptions SaveOptions(const TRestoreOptions& options)
{
    TROptions saved;
    saved.Source = options.Source;
    saved.Dest = options.Dest;
    saved.Overwrite = options.Overwrite;
    saved.RAMode = options.AgeMode;
    saved.TmCount = options.TimeCount;
    saved.PMode = options.ProtMode;
    saved.DTime = options.DeltaTime;
    saved.RMode = options.RestMode;
    saved.Date = options.Date;
    saved.DIgnore = options.DstIgnore;
    saved.RegExp = options.FilterRegular;
    saved.Org = options.Origin;
    saved.SecEnabled = options.SecurityCopies;
    saved.GzPack = options.GzUnpack;
    saved.ZipPack = options.ZipUnpack;
    // Decrypt takes the value of NoDecrypt as it is, not its negation, and RestoreOptions copies
    // it back the same way.
    saved.Decrypt = options.NoDecrypt;
    saved.ResArc = options.ResArchive;
    saved.Bak = options.BakSec;
    saved.Sync = options.SyncSec;
    saved.FilterMode = options.FilterMode;
    saved.DrvId = options.DriveIdent;
    saved.FilterString = options.Filter;
    saved.FFtpPar = options.FtpPar;
    return saved;
}

// The values come back without the range checks of the ini readers, since they were copied from
// options in memory and not from a file.
void RestoreOptions(const TROptions& saved, TRestoreOptions& options)
{
    options.Source = saved.Source;
    options.Dest = saved.Dest;
    options.RestMode = saved.RMode;
    options.Overwrite = saved.Overwrite;
    options.AgeMode = saved.RAMode;
    options.TimeCount = saved.TmCount;
    // When the saved date lies after today, options keep the date they have at this moment, which
    // after a task was read is the task's.
    if (saved.Date <= Today())
        options.Date = saved.Date;
    options.Origin = saved.Org;
    // Comes from the record, which is why ResArchive is missing from the switches cleared below.
    options.ResArchive = saved.ResArc;
    options.GzUnpack = saved.GzPack;
    options.ZipUnpack = saved.ZipPack;
    options.NoDecrypt = saved.Decrypt;
    options.SecurityCopies = saved.SecEnabled;
    options.BakSec = saved.Bak;
    options.SyncSec = saved.Sync;
    options.FilterRegular = saved.RegExp;
    options.FilterMode = saved.FilterMode;
    options.Filter = saved.FilterString;
    options.DriveIdent = saved.DrvId;
    options.DeltaTime = saved.DTime;
    options.DstIgnore = saved.DIgnore;
    options.ProtMode = saved.PMode;
    options.FtpPar = saved.FFtpPar;

    options.CreationTime = false;
    options.Perms = false;
    options.Summary = false;
    options.AltStreams = false;
    options.Junctions = false;
    options.EmptyDirs = false;
    options.Sync = false;
    options.MailMode = mmNone;
    options.DefPwd.clear();
    options.ClearDest = false;
}

} // namespace qv
