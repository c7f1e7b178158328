/*
 * Turns the options of a cleanup into stored keys and back, for three uses: a task file, the
 * program's own settings, and a copy in memory (TDOptions). Task files and settings share the
 * section "Cleanup" and the helpers for date, filter, security copies and packed numbers, but they
 * store different sets of keys. Readers replace a number outside its range by a fixed value, so
 * the options they fill hold usable choices. Writers erase the section before they fill it. A
 * fourth path derives the start values of a cleanup from a backup task. Security-copy settings get
 * their date separator again after each change of prefix or suffix, since it has no key.
 */
#include "maintenance/CleanupSettings.h"

#include "maintenance/VerifySettings.h"
#include "restore/RestoreSettings.h"
#include "restore/ToolTaskKeys.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/NumberUtils.h"
#include "base/Placeholders.h"
#include "base/TextFilter.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The histories have sections of their own, so erasing the values of "Cleanup" before a write
// leaves them alone.
const QString CleanupSection = u"Cleanup"_s;
const QString SourceHistorySection = u"CSource"_s;
const QString SyncDirHistorySection = u"CSyncDir"_s;

// A stored mode above this is not cut down to it but becomes mode 0: 7 gives 0, not 6.
constexpr int MaxAgeMode = 6;
// How far ahead the date field lets the user go.
constexpr int DaysAheadAllowed = 365;
// What a cleanup starts with when nothing says otherwise: older than 4 weeks; and the
// security-copy age six months, switched off.
constexpr int DefaultAgeMode = 2;
// 4102 is 4096 + 6: count 6 in the low 12 bits, unit 1 in the bits from 12 on, and bit 16 clear,
// so the age is off.
constexpr int DefaultSecOptions = 4102;

// The bits of "SecOptions".
constexpr int SecCountMask = 0xFFF;
// Bits 0 to 11 hold the count, 12 to 15 the unit and 16 the switch. The layout is stored in files,
// so changing a mask or the shift changes what existing numbers mean.
constexpr int SecUnitShift = 12;
constexpr int SecUnitMask = 0xF;
constexpr int SecCheckedBit = 0x10000;

// Key "Date": a text that does not parse, and a day the date field does not allow (after
// Today + 365 days), give Today.
TDateTime ReadDateKey(const TMemIniFile& ini, TDateTime today)
{
    // Today must be a whole day, which both callers ensure with floor; with a time of day in it,
    // the limit below would fall within a day.
    TDateTime value = 0;
    if (!ReadRestoreDate(ini.ReadString(CleanupSection, u"Date"_s, QString()), value))
        return today;
    // The time of day goes first, so that the limit compares whole days: Today + 365 is kept,
    // Today + 366 gives Today. Days in the past have no limit here.
    value = std::floor(value);
    return value > today + DaysAheadAllowed ? today : value;
}

// "Mode" and "TimeCount" into the age selection. Files without a count are of the older
// format, in which "Mode" chose one of a few fixed ages.
void ReadAgeKeys(const TMemIniFile& ini, TCleanupOptions& options)
{
    // With neither key in the file, mode 2 and count 0 come out, which takes the older-format path
    // below and ends at mode 2 with count 4, the four weeks a cleanup starts with. The two
    // defaults therefore belong together.
    const int mode = ini.ReadInteger(CleanupSection, u"Mode"_s, DefaultAgeMode);
    const int count = ini.ReadInteger(CleanupSection, u"TimeCount"_s, 0);
    if (count != 0) {
        options.AgeMode = InRangeOr(mode, 0, MaxAgeMode, 0);
        options.TimeCount = ClampedCount(count);
        return;
    }
    struct TOldAge
    {
        int AgeMode;
        int Count;
    };
    // One week, four weeks, six months, one year.
    static constexpr TOldAge oldAges[] = {{2, 1}, {2, 4}, {3, 6}, {4, 1}};
    // The older modes count from 1 and the table from 0: "Mode" 3 without a count reads entry 2
    // and gives age mode 3 with count 6. The check also keeps the index inside the four entries.
    if (mode >= 1 && mode <= 4) {
        options.AgeMode = oldAges[mode - 1].AgeMode;
        options.TimeCount = oldAges[mode - 1].Count;
    } else {
        // Modes 0, 5 and 6 have no older meaning and stay as they are, with count 1; anything else
        // outside the range becomes 0.
        options.AgeMode = InRangeOr(mode, 0, MaxAgeMode, 0);
        options.TimeCount = 1;
    }
}

// A number outside ctAll to ctExclude gives ctAll, that is, no restriction by type.
int TypesFromKey(int value)
{
    return InRangeOr(value, ctAll, ctExclude, ctAll);
}

// "Regular", "FilterMode" and "Filter" of section "Cleanup".
void ReadFilterKeys(const TMemIniFile& ini, TCleanupOptions& options, QString& filterError)
{
    // A filter that is refused is reported through filterError alone; the other keys are still
    // read.
    ReadTaskFilterKeys(ini, CleanupSection, options.FilterRegular, options.FilterMode,
                       options.Filter, filterError);
}

void WriteFilterKeys(TUnicodeIniFile& ini, const TCleanupOptions& options)
{
    WriteTaskFilterKeys(ini, CleanupSection, options.FilterRegular, options.FilterMode,
                        options.Filter);
}

// Fills options in place, so some keys that are absent keep what the caller put there: the drive
// identifier, the synchronisation folder and the low bits of the log mode. Others, such as
// "Directory" and "TypeList", become empty. The caller therefore has to pass options that already
// hold sensible start values, and today as a whole day.
void ReadTaskKeys(const TUnicodeIniFile& ini, TCleanupOptions& options, TDateTime today,
                  QString& filterError)
{
    const QString& c = CleanupSection;
    options.CuFtp = false;

    options.Dir = ini.ReadString(c, u"Directory"_s, QString());
    if (!options.Dir.isEmpty())
        PutOnHistoryTop(options.DirHistory, options.Dir);
    ReadAgeKeys(ini, options);
    options.Date = ReadDateKey(ini, today);
    options.DriveIdent = ini.ReadString(c, u"DriveId"_s, options.DriveIdent);
    // An unknown number means no synchronisation, so a damaged key does not start a comparison
    // with some folder.
    options.Sync = InRangeOr(ini.ReadInteger(c, u"Sync"_s, csNoSync), csNoSync, csSelect, csNoSync);
    const QString syncDir = ini.ReadString(c, u"SyncDir"_s, QString());
    // An absent folder leaves SyncDir as it was, even when "Sync" asks for a selected folder.
    if (!syncDir.isEmpty())
        options.SyncDir = PutOnHistoryTop(options.SyncDirHistory, syncDir);
    options.Subject
        = InRangeOr(ini.ReadInteger(c, u"Subject"_s, coFiles), coFiles, coBakFiles, coFiles);
    ReadCleanupSecCopies(ini, options.BakSec, options.SyncSec);
    SetCleanupSecOptions(options, ini.ReadInteger(c, u"SecOptions"_s, DefaultSecOptions));
    // Only the fallback is masked to the low three bits of the present mode; a stored number is
    // taken whole.
    options.ProtMode = ini.ReadInteger(c, u"LogFile"_s, options.ProtMode & 7);
    options.TaskLogName = ini.ReadString(c, u"LogName"_s, QString());
    options.Recycle = ini.ReadBool(c, u"UseRecycler"_s, false);
    // Stored the other way round: true removes empty folders, that is the box unchecked.
    options.EmptyDirs = !ini.ReadBool(c, u"EmptyDirs"_s, true);
    options.EmptyRoot = !ini.ReadBool(c, u"EmptyRoot"_s, true);
    options.Unpack = ini.ReadBool(c, u"Compressed"_s, true);
    // Unlike the two empty-folder keys, this one is stored as it is, although key and field have
    // different names; adding an inversion on one side only would flip the choice at every load.
    options.HasCrypt = ini.ReadBool(c, u"IgnoreEnc"_s, true);
    options.DelVol = ini.ReadBool(c, u"FreeSpace"_s, false);
    // No space to free is negative: such a value takes the start value.
    const qint64 space = ini.ReadInt64(c, u"SpaceSize"_s, DefaultCleanupSpace);
    // VolSize is a text, as the user types it, while the key holds bytes. 0 is a valid size and
    // stays.
    options.VolSize = CleanupSpaceText(space >= 0 ? space : DefaultCleanupSpace);
    options.Types = TypesFromKey(ini.ReadInteger(c, u"Types"_s, ctAll));
    options.TypeList = ini.ReadString(c, u"TypeList"_s, QString());
    ReadFilterKeys(ini, options, filterError);

    options.CuFtp = ini.ReadBool(c, u"FtpBackup"_s, false);
    ReadTaskConnection(ini, c, options.FtpPar, options.MailMode, options.MailData,
                       options.UserAccount, options.UserPwd);
}

// Counterpart of ReadTaskKeys: a key added to one needs the same name and the same sense in the
// other, or a saved task loads differently.
void WriteTaskKeys(TUnicodeIniFile& ini, const TCleanupOptions& options)
{
    const QString& c = CleanupSection;
    // Rewritten whole: keys of other writers and of older versions go.
    ini.EraseSectionValues(c);

    ini.WriteString(c, u"Directory"_s, options.Dir);
    ini.WriteInteger(c, u"Mode"_s, options.AgeMode);
    // Never 0, which would give "Mode" its older meaning.
    ini.WriteInteger(c, u"TimeCount"_s, ClampedCount(options.TimeCount));
    ini.WriteString(c, u"Date"_s, RestoreDateText(options.Date));
    ini.WriteInteger(c, u"Types"_s, options.Types);
    ini.WriteInteger(c, u"Subject"_s, options.Subject);
    ini.WriteBool(c, u"Compressed"_s, options.Unpack);
    ini.WriteBool(c, u"IgnoreEnc"_s, options.HasCrypt);
    ini.WriteBool(c, u"FreeSpace"_s, options.DelVol);
    // A text that is no size is stored as the default size, so the key holds a number that can be
    // read.
    ini.WriteInt64(c, u"SpaceSize"_s, CleanupSpaceOrDefault(options.VolSize));
    ini.WriteString(c, u"TypeList"_s, options.TypeList);
    ini.WriteString(c, u"DriveId"_s, options.DriveIdent);
    ini.WriteInteger(c, u"Sync"_s, options.Sync);
    ini.WriteString(c, u"SyncDir"_s, options.SyncDir);
    ini.WriteBool(c, u"UseRecycler"_s, options.Recycle);
    ini.WriteBool(c, u"EmptyDirs"_s, !options.EmptyDirs);
    ini.WriteBool(c, u"EmptyRoot"_s, !options.EmptyRoot);
    WriteCleanupSecCopies(ini, options.BakSec, options.SyncSec);
    ini.WriteInteger(c, u"SecOptions"_s, CleanupSecOptions(options));
    // Like the security copies above and the connection below, the filter goes into the same
    // section, so these calls have to come after the erase.
    WriteFilterKeys(ini, options);
    ini.WriteInteger(c, u"LogFile"_s, options.ProtMode);
    ini.WriteString(c, u"LogName"_s, options.TaskLogName);
    ini.WriteBool(c, u"FtpBackup"_s, options.CuFtp);
    WriteTaskConnection(ini, c, options.FtpPar, options.MailMode, options.MailData,
                        options.UserAccount, options.UserPwd);
}

// Kind is the first part of each key name: "Bak" gives "BakDirs", "BakFiles", "BakPrefix" and
// "BakSuffix". With "Sync" the first one is "SyncDirs", which is one letter away from the
// "SyncDir" key of the synchronisation folder in the same section.
void ReadSecCopy(const TMemIniFile& ini, const QString& kind, const QString& defPrefix,
                 const QString& defSuffix, TSecSettings& sec)
{
    const QString& c = CleanupSection;
    // Emptied first, because Include only adds: without this, a choice made before the read would
    // survive a key that says false.
    sec.Selection = {};
    if (ini.ReadBool(c, kind + u"Dirs"_s, false))
        sec.Selection.Include(ssDirs);
    if (ini.ReadBool(c, kind + u"Files"_s, false))
        sec.Selection.Include(ssFiles);
    sec.DirPrefix = ini.ReadString(c, kind + u"Prefix"_s, defPrefix);
    sec.FileSuffix = ini.ReadString(c, kind + u"Suffix"_s, defSuffix);
    // Comes last, when prefix and suffix have their new values.
    sec.SetBDateSeparator();
}

void WriteSecCopy(TUnicodeIniFile& ini, const QString& kind, const TSecSettings& sec)
{
    const QString& c = CleanupSection;
    ini.WriteBool(c, kind + u"Dirs"_s, sec.Selection.Contains(ssDirs));
    ini.WriteBool(c, kind + u"Files"_s, sec.Selection.Contains(ssFiles));
    ini.WriteString(c, kind + u"Prefix"_s, sec.DirPrefix);
    ini.WriteString(c, kind + u"Suffix"_s, sec.FileSuffix);
}

} // namespace

// The result and readError tell whether the file could be read; a refused filter does not change
// the result, so the caller has to look at filterError as well.
bool ReadCleanupTaskFile(const QString& fileName, TCleanupOptions& options, TDateTime today,
                         QString& filterError, QString& readError)
{
    // Cleared before the file is opened, so that a failed read does not leave the message of an
    // earlier one.
    filterError.clear();
    return ReadToolTaskFile(
        fileName,
        [&options, today, &filterError](const TUnicodeIniFile& ini) {
            ReadTaskKeys(ini, options, std::floor(today), filterError);
        },
        readError);
}

bool WriteCleanupTaskFile(const QString& fileName, const TCleanupOptions& options, QString& error)
{
    return WriteToolTaskFile(
        fileName, [&options](TUnicodeIniFile& ini) { WriteTaskKeys(ini, options); }, error);
}

// Keys that are absent take the prefixes and suffixes of the program settings, while the two
// selections default to none.
void ReadCleanupSecCopies(const TMemIniFile& ini, TSecSettings& bakSec, TSecSettings& syncSec)
{
    const TQvSecCopySettings& defaults = ProgramSettings.SecCopySettings;
    ReadSecCopy(ini, u"Bak"_s, defaults.BakPrefix, defaults.BakSuffix, bakSec);
    ReadSecCopy(ini, u"Sync"_s, defaults.SyncPrefix, defaults.SyncSuffix, syncSec);
}

void WriteCleanupSecCopies(TUnicodeIniFile& ini, const TSecSettings& bakSec,
                           const TSecSettings& syncSec)
{
    WriteSecCopy(ini, u"Bak"_s, bakSec);
    WriteSecCopy(ini, u"Sync"_s, syncSec);
}

// Gives the state that ReadCleanupSecCopies gives for a section without any of its keys: the
// program's texts and nothing selected.
void DefaultCleanupSecCopies(TSecSettings& bakSec, TSecSettings& syncSec)
{
    const TQvSecCopySettings& defaults = ProgramSettings.SecCopySettings;
    bakSec.DirPrefix = defaults.BakPrefix;
    bakSec.FileSuffix = defaults.BakSuffix;
    syncSec.DirPrefix = defaults.SyncPrefix;
    syncSec.FileSuffix = defaults.SyncSuffix;
    for (TSecSettings* sec : {&bakSec, &syncSec}) {
        sec->Selection = {};
        sec->SetBDateSeparator();
    }
}

// Packs count, unit and switch into one number: count 6, unit 1 and the switch off give 6 + 4096 =
// 4102, and with the switch on 65536 more, 69638. A count above 4095 would run into the unit bits,
// so the limit of ClampedCount must not exceed that.
int CleanupSecOptions(const TCleanupOptions& options)
{
    const int unit = InRangeOr(options.SecUnit, suWeeks, suYears, suWeeks);
    return ClampedCount(options.SecCount) | (unit << SecUnitShift)
        | (options.SecAge ? SecCheckedBit : 0);
}

// Inverse of CleanupSecOptions. From 69638 the mask takes 6, the shift by 12 leaves 17, of which
// the unit mask keeps 1, and bit 16 turns the age on. A unit past suYears becomes suWeeks.
void SetCleanupSecOptions(TCleanupOptions& options, int value)
{
    options.SecCount = ClampedCount(value & SecCountMask);
    options.SecUnit = InRangeOr((value >> SecUnitShift) & SecUnitMask, suWeeks, suYears, suWeeks);
    options.SecAge = (value & SecCheckedBit) != 0;
}

// False leaves bytes at 0, which is also a valid size, so the caller has to go by the result and
// not by the number.
bool ParseCleanupSpace(const QString& text, qint64& bytes)
{
    // There is no negative space to free.
    if (!TryStrToByteSize(text, bytes, QChar()) || bytes < 0) {
        bytes = 0;
        return false;
    }
    return true;
}

// Only a text that fails to parse gives the default; an entered 0 stays 0.
qint64 CleanupSpaceOrDefault(const QString& text)
{
    qint64 bytes = 0;
    return ParseCleanupSpace(text, bytes) ? bytes : DefaultCleanupSpace;
}

QString CleanupSpaceText(qint64 bytes)
{
    // The size as the program shows sizes, unless that rounds it: then in the other units, or
    // as bytes, so that the text reads back as the same number.
    const bool decimal = ProgramSettings.LogSettings.DecimalSizes;
    for (const bool units : {decimal, !decimal}) {
        const QString text = FormatByteSize(bytes, units, true, QChar());
        qint64 back = 0;
        // The test matters because saving parses this text again: a rounded one would store a
        // different size than the one that was read.
        if (TryStrToByteSize(text, back, QChar()) && back == bytes)
            return text;
    }
    return QString::number(bytes);
}

// Fills only what the program remembers between starts; the synchronisation mode, the root-folder
// choice, the connection and the mail are not touched here.
void ReadCleanupSettings(const TMemIniFile& ini, TCleanupOptions& options, TDateTime today)
{
    const QString& c = CleanupSection;
    today = std::floor(today);
    LoadHistory(ini, SourceHistorySection, QString(), options.DirHistory, false);
    LoadHistory(ini, SyncDirHistorySection, QString(), options.SyncDirHistory, false);
    // The folders have no keys of their own in the settings: the newest history entry is the one
    // shown, and with an empty history the caller's value stays.
    if (!options.DirHistory.isEmpty())
        options.Dir = options.DirHistory.first();
    if (!options.SyncDirHistory.isEmpty())
        options.SyncDir = options.SyncDirHistory.first();

    options.AgeMode = InRangeOr(ini.ReadInteger(c, u"Mode"_s, DefaultAgeMode), 0, MaxAgeMode, 0);
    options.TimeCount = ClampedCount(ini.ReadInteger(c, u"TimeCount"_s, 0));
    options.Date = ReadDateKey(ini, today);
    options.TypeList = ini.ReadString(c, u"TypeList"_s, QString());
    // "Only these" or "All except" with no type listed is all types.
    options.Types = options.TypeList.trimmed().isEmpty()
        ? ctAll
        : TypesFromKey(ini.ReadInteger(c, u"Types"_s, ctAll));
    options.Unpack = ini.ReadBool(c, u"Compressed"_s, true);
    options.HasCrypt = ini.ReadBool(c, u"IgnoreEnc"_s, true);
    options.Subject
        = InRangeOr(ini.ReadInteger(c, u"Subject"_s, coFiles), coFiles, coBakFiles, coFiles);
    options.Recycle = ini.ReadBool(c, u"UseRecycler"_s, false);
    options.EmptyDirs = !ini.ReadBool(c, u"EmptyDirs"_s, true);
    ReadCleanupSecCopies(ini, options.BakSec, options.SyncSec);
    SetCleanupSecOptions(options, ini.ReadInteger(c, u"SecOptions"_s, DefaultSecOptions));
    // A stored filter that the filter refuses (another program wrote it) leaves the match-all
    // filter; the user sees it in the dialog.
    QString filterError;
    // The message is dropped here, whereas ReadCleanupTaskFile hands it to its caller.
    ReadFilterKeys(ini, options, filterError);
}

void WriteCleanupSettings(TUnicodeIniFile& ini, const TCleanupOptions& options)
{
    const QString& c = CleanupSection;
    // Runs before the first change to ini, so a text it objects to is met while the stored
    // settings are still whole. The histories are cut to the number of entries checked; mid also
    // accepts a shorter list.
    CheckSettingsTexts(ini,
                       options.DirHistory.mid(0, DefaultHistoryCount)
                           + options.SyncDirHistory.mid(0, DefaultHistoryCount)
                           + QStringList {options.TypeList, options.Filter, options.DriveIdent,
                                          options.BakSec.DirPrefix, options.BakSec.FileSuffix,
                                          options.SyncSec.DirPrefix, options.SyncSec.FileSuffix});

    SaveHistory(ini, SourceHistorySection, QString(), true, options.DirHistory, false);
    SaveHistory(ini, SyncDirHistorySection, QString(), true, options.SyncDirHistory, false);
    ini.EraseSectionValues(c);
    ini.WriteInteger(c, u"Subject"_s, options.Subject);
    ini.WriteInteger(c, u"Mode"_s, options.AgeMode);
    ini.WriteInteger(c, u"TimeCount"_s, ClampedCount(options.TimeCount));
    ini.WriteString(c, u"Date"_s, RestoreDateText(options.Date));
    ini.WriteInteger(c, u"Types"_s, options.Types);
    ini.WriteBool(c, u"UseRecycler"_s, options.Recycle);
    ini.WriteBool(c, u"EmptyDirs"_s, !options.EmptyDirs);
    ini.WriteBool(c, u"Compressed"_s, options.Unpack);
    ini.WriteBool(c, u"IgnoreEnc"_s, options.HasCrypt);
    ini.WriteString(c, u"TypeList"_s, options.TypeList);
    WriteCleanupSecCopies(ini, options.BakSec, options.SyncSec);
    ini.WriteInteger(c, u"SecOptions"_s, CleanupSecOptions(options));
    WriteFilterKeys(ini, options);
    // Written for other readers; every start begins with the program's drive identifier.
    ini.WriteString(c, u"DriveId"_s, options.DriveIdent);
}

// Keeps the options in memory for RestoreCleanupOptions. Some are left out, among them the cleaned
// folder, the log name, the mail and the account, so the pair does not bring back a whole task.
TDOptions SaveCleanupOptions(const TCleanupOptions& options)
{
    TDOptions saved;
    saved.DeleteMode = options.AgeMode;
    saved.SyncMd = options.Sync;
    saved.TmCount = options.TimeCount;
    saved.SMode = options.Subject;
    saved.PMode = options.ProtMode;
    saved.SecMode = CleanupSecOptions(options);
    // Kept as bytes, so an entry such as "abc" comes back as the text of the default size and not
    // as it was typed.
    saved.VolSize = CleanupSpaceOrDefault(options.VolSize);
    saved.Date = options.Date;
    // The type mode becomes two flags, and both false stand for all types. The list of types
    // itself goes to saved.Types, which is not the mode of the same name in options.
    saved.Incl = options.Types == ctInclude;
    saved.Excl = options.Types == ctExclude;
    saved.DelVol = options.DelVol;
    saved.Unpack = options.Unpack;
    saved.NoCrypt = options.HasCrypt;
    saved.EmptyDirs = options.EmptyDirs;
    saved.Recycle = options.Recycle;
    saved.Bak = options.BakSec;
    // Here Sync holds the security-copy settings; the synchronisation mode is in SyncMd.
    saved.Sync = options.SyncSec;
    saved.SDir = options.SyncDir;
    saved.DrvId = options.DriveIdent;
    saved.Types = options.TypeList;
    saved.RegExp = options.FilterRegular;
    saved.FilterMode = options.FilterMode;
    saved.FilterString = options.Filter;
    saved.FFtpPar = options.FtpPar;
    return saved;
}

void RestoreCleanupOptions(const TDOptions& saved, TCleanupOptions& options)
{
    options.AgeMode = saved.DeleteMode;
    options.TimeCount = saved.TmCount;
    options.Date = saved.Date;
    options.Types = saved.Incl ? ctInclude : saved.Excl ? ctExclude : ctAll;
    options.DelVol = saved.DelVol;
    options.VolSize = CleanupSpaceText(saved.VolSize);
    options.Sync = saved.SyncMd;
    options.SyncDir = saved.SDir;
    options.Subject = saved.SMode;
    options.ProtMode = saved.PMode;
    options.Unpack = saved.Unpack;
    options.HasCrypt = saved.NoCrypt;
    options.EmptyDirs = saved.EmptyDirs;
    options.Recycle = saved.Recycle;
    options.TypeList = saved.Types;
    options.BakSec = saved.Bak;
    options.SyncSec = saved.Sync;
    SetCleanupSecOptions(options, saved.SecMode);
    options.FilterRegular = saved.RegExp;
    options.FilterMode = saved.FilterMode;
    options.Filter = saved.FilterString;
    options.DriveIdent = saved.DrvId;
    options.FtpPar = saved.FFtpPar;

    // SaveCleanupOptions does not keep these two, so they get fixed values; otherwise a choice
    // from the options in use before would stay in force unnoticed.
    options.EmptyRoot = false;
    options.MailMode = mmNone;
}

// Starts from the program's defaults and overwrites them when the backup task opens, so the result
// is filled in either case; Found tells which one it was, and Error is handed to the opening of
// the task.
TCleanupTakeOver ReadCleanupTakeOver(const QString& buTask)
{
    TCleanupTakeOver t;
    QString driveId = DefaultDriveIdent();
    DefaultCleanupSecCopies(t.BakSec, t.SyncSec);
    InitFtpParams(t.FtpPar);

    if (const auto ini = OpenBackupTask(buTask, t.Error)) {
        TBackupTaskValues values;
        ReadBackupTaskValues(*ini, values);
        t.Found = true;
        t.Ftp = values.Ftp;
        driveId = values.DriveId;
        // An FTP task gives its connection and sets no local folder; any other gives the
        // destination up to its first placeholder, since the rest is only known when a backup
        // runs.
        if (t.Ftp)
            t.FtpPar = values.FtpPar;
        else
            t.Dir = PathBeforePlaceholder(values.Destination);
        t.BakSec = values.BakSec;
        t.SyncSec = values.SyncSec;
        // Needed again because the assignments above replaced the settings prepared by
        // DefaultCleanupSecCopies.
        for (TSecSettings* sec : {&t.BakSec, &t.SyncSec})
            sec->SetBDateSeparator();
        t.UserAccount = values.UserAccount;
        t.UserPwd = values.UserPwd;
    }
    // Depends on Found and not on an empty folder, so an FTP task does not get the documents
    // folder as its place to clean.
    if (!t.Found)
        t.Dir = GetDocumentsDir();
    // Applied to the identifier from the task and to the program's default alike, so it has to
    // stay after the branch.
    t.DriveIdent = WithDrivePlaceholder(driveId);
    return t;
}

} // namespace qv
