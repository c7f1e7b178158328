/*
 * Moves the verify options between memory and INI data: the program settings, verify task files,
 * and backup tasks whose layout is turned into verify options. Reading and writing go through
 * paired functions that must agree on sections and keys. The location is always read before the
 * layout, because the layout is checked against it. SaveOptions and RestoreOptions bracket the
 * showing of a task file, so that the user's own options come back afterwards. For a backup task,
 * OpenBackupTask and ReadBackupTaskValues supply the raw values and TakeOverLayout derives
 * location, comparison folder and layout from them.
 */
#include "maintenance/VerifySettings.h"

#include "engine/SourceLoop.h"
#include "restore/AgeFilter.h"
#include "restore/RestoreSettings.h"
#include "restore/ToolTaskKeys.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/TextFilter.h"
#include "base/WinDevUtils.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "task/Crypt.h"
#include "task/FtpParams.h"
#include "task/MailData.h"
#include "task/SecCopies.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString VerifySection = u"Verify"_s;
const QString SourceHistorySection = u"VSource"_s;
const QString DestHistorySection = u"VDestination"_s;
const QString FtpSection = u"Ftp"_s;
const QString MailSection = u"Mail"_s;
const QString UserSection = u"User"_s;
// Used here only for backup tasks. The Ftp and User sections, in contrast, are read from backup
// tasks and verify task files alike, so a renamed section would affect both.
const QString GlobalSection = u"Global"_s;

// Upper end of the AgeMode range in TVerifyOptions; a new age mode has to raise it, or
// ReadTaskKeys will not accept the mode from a file.
constexpr int MaxAgeMode = 11;
// How far ahead the date field lets the user go.
constexpr int DaysAheadAllowed = 365;

TDateTime Today()
{
    // A TDateTime counts days, with the time of day as its fraction, so rounding down gives
    // midnight of the current day.
    return std::floor(Now());
}

// The zip layouts take a ".zip" file as their location; any other location is verified file
// by file.
int CheckedVerifyMode(int mode, const QString& location)
{
    // The layout goes to CheckedZipLayout as a plain number, so the values of the enum must not
    // shift. The assertion stops the build if they do.
    static_assert(vmSingle == 0 && vmFolderZip == 1 && vmZip == 2);
    return CheckedZipLayout(mode, location);
}

// Key "Date": a text that does not parse gives today; no day after the latest the date field
// allows.
TDateTime ReadDateKey(const TMemIniFile& ini, TDateTime latest)
{
    TDateTime value = 0;
    if (!ReadRestoreDate(ini.ReadString(VerifySection, u"Date"_s, QString()), value))
        return Today();
    // Rounding down drops a time of day: 45000.75 becomes 45000. A day later than the given limit
    // is replaced by the limit itself.
    return std::min(std::floor(value), latest);
}

void BothSelected(TSecSettings& sec)
{
    // Emptied first, so that the selection ends up as exactly these two members whatever it held
    // before.
    sec.Selection = {};
    sec.Selection.Include(ssDirs);
    sec.Selection.Include(ssFiles);
}

void ReadTaskKeys(const TMemIniFile& ini, TVerifyOptions& options, QString& filterError)
{
    const QString& v = VerifySection;
    options.VfFtp = false;

    options.Source = ini.ReadString(v, u"Source"_s, QString());
    // An empty location is kept out of the history but still replaces options.Source. The
    // comparison folder below behaves differently: when its key is empty, options.Dest keeps the
    // value it had before loading.
    if (!options.Source.isEmpty())
        PutOnHistoryTop(options.SourceHistory, options.Source);
    options.ZipBase = ini.ReadString(v, u"Directory"_s, QString());
    const QString dest = ini.ReadString(v, u"DestDir"_s, QString());
    if (!dest.isEmpty())
        options.Dest = PutOnHistoryTop(options.DestHistory, dest);
    options.Origin = ini.ReadBool(v, u"Origin"_s, true);

    // The arguments after the read value are the allowed range, 0 to 11, and the fallback 0, which
    // selects by no stale or unknown mode.
    options.AgeMode = InRangeOr(ini.ReadInteger(v, u"Mode"_s, 0), 0, MaxAgeMode, 0);
    options.TimeCount = ClampedCount(ini.ReadInteger(v, u"TimeCount"_s, 0));
    // While a task is shown the date field allows no day after today.
    options.Date = ReadDateKey(ini, Today());

    const int mode = ini.ReadInteger(v, u"VerifyMode"_s, vmSingle);
    // Without the key the current log mode remains, cut to its lowest three bits: 9 would become
    // 1. A value found in the file is taken as it is.
    options.ProtMode = ini.ReadInteger(v, u"LogFile"_s, options.ProtMode & 7);
    options.TaskLogName = ini.ReadString(v, u"LogName"_s, QString());
    // Needs options.Source from above, since the layout has to fit the location. Reading the mode
    // before the source would check it against the previous location.
    options.VerifyMode = CheckedVerifyMode(mode, options.Source);

    options.UnpackCB = ini.ReadBool(v, u"UnCompress"_s, true);
    options.NoDecrypt = ini.ReadBool(v, u"NoDecrypt"_s, false);
    // Without a stored password the task has none: one set before loading does not stay.
    const QString stored = ini.ReadString(v, u"Password"_s, QString());
    options.DefPwd = stored.isEmpty() ? QString() : DecryptStoredPassword(stored);

    ReadSecCopyNames(ini, options.BakSec, options.SyncSec);
    ReadTaskFilterKeys(ini, v, options.FilterRegular, options.FilterMode, options.Filter,
                       filterError);
    // Falls back to the identifier already in the options, so a task without this key leaves the
    // pattern unchanged.
    options.DriveIdent = ini.ReadString(v, u"DriveId"_s, options.DriveIdent);

    options.VfFtp = ini.ReadBool(v, u"FtpBackup"_s, false);
    ReadTaskConnection(ini, v, options.FtpPar, options.MailMode, options.MailData,
                       options.UserAccount, options.UserPwd);
}

void WriteTaskKeys(TUnicodeIniFile& ini, const TVerifyOptions& options)
{
    const QString& v = VerifySection;
    // Rewritten whole: keys of other writers and of older versions go.
    ini.EraseSectionValues(v);

    ini.WriteInteger(v, u"VerifyMode"_s, options.VerifyMode);
    ini.WriteString(v, u"Source"_s, options.Source);
    // The root folder has a meaning only for vmFolderZip. For the other layouts an empty text is
    // written, so a leftover ZipBase does not get into the task.
    ini.WriteString(v, u"Directory"_s,
                    options.VerifyMode == vmFolderZip ? options.ZipBase : QString());
    ini.WriteString(v, u"DestDir"_s, options.Dest);
    ini.WriteBool(v, u"Origin"_s, options.Origin);
    ini.WriteInteger(v, u"Mode"_s, options.AgeMode);
    ini.WriteInteger(v, u"TimeCount"_s, ClampedCount(options.TimeCount));
    ini.WriteString(v, u"Date"_s, RestoreDateText(options.Date));
    ini.WriteInteger(v, u"LogFile"_s, options.ProtMode);
    ini.WriteString(v, u"LogName"_s, options.TaskLogName);
    ini.WriteBool(v, u"UnCompress"_s, options.UnpackCB);
    ini.WriteBool(v, u"NoDecrypt"_s, options.NoDecrypt);
    // The key is left out when there is no password. Because the section was erased above, no
    // earlier password remains, and ReadTaskKeys takes the missing key as none.
    if (!options.DefPwd.isEmpty())
        ini.WriteString(v, u"Password"_s, EncryptStoredPassword(options.DefPwd));
    WriteSecCopyNames(ini, options.BakSec, options.SyncSec);
    WriteTaskFilterKeys(ini, v, options.FilterRegular, options.FilterMode, options.Filter);
    ini.WriteString(v, u"DriveId"_s, options.DriveIdent);
    ini.WriteBool(v, u"FtpBackup"_s, options.VfFtp);
    WriteTaskConnection(ini, v, options.FtpPar, options.MailMode, options.MailData,
                        options.UserAccount, options.UserPwd);
}

// The location and comparison folder of a backup by its destination layout, as its runs lay
// them out: Dest the backup's destination (empty for an FTP backup, which gives no location),
// Src its first source folder, Pattern the search pattern of its archive names.
void TakeOverLayout(const TMemIniFile& ini, int destMode, const QString& driveId,
                    const QString& dest, const QString& src, TVerifyTakeOver& t)
{
    // When the source cannot be split, the whole path serves as the relative part. Only layouts 4
    // and 5 use the drive, and only layout 5 uses rel.
    QString drive;
    QString rel;
    if (!SplitDrivePath(src, drive, rel))
        rel = src;
    const QString zipName = ini.ReadString(GlobalSection, u"ZipName"_s, u"QV-Zip"_s);
    // The pattern is made before the extension is added, because ZipNamePattern cuts off
    // everything from the first percent sign. A name such as "Data-%x" first becomes "Data-*" and
    // then gets its extension.
    const QString archive = WithZipExt(ZipNamePattern(zipName));
    const QString base = AddTrailingDelimiter(dest);
    QString location;
    // The number is the DestMode of the backup, brought into 0 to 7 by the caller, so the default
    // branch stands for 7. Modes 0 to 3 are verified file by file, 4 and 5 as a single archive, 6
    // and 7 as archives below a root folder. Modes 0 and 6 leave t.Dest untouched.
    switch (destMode) {
    case 0:
        location = dest;
        t.VerifyMode = vmSingle;
        break;
    case 1:
        location = GetDestDir(1, driveId, dest, src);
        t.Dest = src;
        t.VerifyMode = vmSingle;
        break;
    case 2:
        location = dest;
        t.Dest = src;
        t.VerifyMode = vmSingle;
        break;
    case 3:
        location = dest;
        // Here the comparison starts one level higher than in mode 2: for a source "/home/data" it
        // is "/home".
        t.Dest = GetParentDir(src);
        t.VerifyMode = vmSingle;
        break;
    case 4:
        location = base + archive;
        // The root folder of the source's drive: its mount point.
        t.Dest = drive;
        t.VerifyMode = vmZip;
        break;
    case 5: {
        // One archive per root folder, named as the backup names it: the folder's name and the
        // stored name from its first "-" on.
        const QString volume = ini.ReadString(u"Dir000"_s, u"Volume"_s, QString());
        const int counter = ini.ReadInteger(GlobalSection, u"BackupCount"_s, 1);
        location = base + RootArchiveName(src, rel, driveId, drive, zipName, volume, counter);
        t.Dest = src;
        t.VerifyMode = vmZip;
        break;
    }
    case 6:
        location = AddTrailingDelimiter(GetDestDir(6, driveId, dest, src)) + archive;
        // The root is the fixed part of the destination, up to its first placeholder, while the
        // location above also contains the folder that GetDestDir works out for this source.
        t.ZipBase = PathBeforePlaceholder(dest);
        t.VerifyMode = vmFolderZip;
        break;
    default:
        location = AddTrailingDelimiter(GetDestDir(7, driveId, dest, src)) + archive;
        t.ZipBase = PathBeforePlaceholder(dest);
        t.Dest = src;
        t.VerifyMode = vmFolderZip;
        break;
    }
    // Without a destination no location is known, and the field keeps its text.
    t.Source = dest.isEmpty() ? QString() : PathBeforePlaceholder(location);
}

} // namespace

bool ReadVerifyTaskFile(const QString& fileName, TVerifyOptions& options, QString& filterError,
                        QString& readError)
{
    // Cleared before reading, so a message from an earlier file cannot be taken for one about this
    // file. The filter problem is reported apart from readError, which concerns the reading of the
    // file.
    filterError.clear();
    return ReadToolTaskFile(
        fileName,
        [&options, &filterError](const TUnicodeIniFile& ini) {
            ReadTaskKeys(ini, options, filterError);
        },
        readError);
}

bool WriteVerifyTaskFile(const QString& fileName, const TVerifyOptions& options, QString& error)
{
    return WriteToolTaskFile(
        fileName, [&options](TUnicodeIniFile& ini) { WriteTaskKeys(ini, options); }, error);
}

void ReadSecCopyNames(const TMemIniFile& Ini, TSecSettings& BakSec, TSecSettings& SyncSec)
{
    // Each name falls back on its own to the program's setting, so a file that holds only some of
    // the four keys still gives a full set.
    const TQvSecCopySettings& defaults = ProgramSettings.SecCopySettings;
    const QString& v = VerifySection;
    BakSec.DirPrefix = Ini.ReadString(v, u"BakPrefix"_s, defaults.BakPrefix);
    BakSec.FileSuffix = Ini.ReadString(v, u"BakSuffix"_s, defaults.BakSuffix);
    SyncSec.DirPrefix = Ini.ReadString(v, u"SyncPrefix"_s, defaults.SyncPrefix);
    SyncSec.FileSuffix = Ini.ReadString(v, u"SyncSuffix"_s, defaults.SyncSuffix);
    for (TSecSettings* sec : {&BakSec, &SyncSec}) {
        BothSelected(*sec);
        // Called last, when prefix and suffix are in place. The selection is not stored in the
        // file; it is set to both members on every read.
        sec->SetBDateSeparator();
    }
}

void WriteSecCopyNames(TUnicodeIniFile& Ini, const TSecSettings& BakSec,
                       const TSecSettings& SyncSec)
{
    // Writes into the Verify section, which both writers of this file erase first. The call must
    // therefore come after the erasing, or the four names are lost.
    const QString& v = VerifySection;
    Ini.WriteString(v, u"BakPrefix"_s, BakSec.DirPrefix);
    Ini.WriteString(v, u"BakSuffix"_s, BakSec.FileSuffix);
    Ini.WriteString(v, u"SyncPrefix"_s, SyncSec.DirPrefix);
    Ini.WriteString(v, u"SyncSuffix"_s, SyncSec.FileSuffix);
}

void DefaultSecCopyNames(TSecSettings& BakSec, TSecSettings& SyncSec)
{
    const TQvSecCopySettings& defaults = ProgramSettings.SecCopySettings;
    BakSec.DirPrefix = defaults.BakPrefix;
    BakSec.FileSuffix = defaults.BakSuffix;
    SyncSec.DirPrefix = defaults.SyncPrefix;
    SyncSec.FileSuffix = defaults.SyncSuffix;
    for (TSecSettings* sec : {&BakSec, &SyncSec}) {
        BothSelected(*sec);
        sec->SetBDateSeparator();
    }
}

void ReadVerifySettings(const TMemIniFile& ini, TVerifyOptions& options, QString& lastSource)
{
    const QString& v = VerifySection;
    LoadHistory(ini, SourceHistorySection, QString(), options.SourceHistory, false);
    LoadHistory(ini, DestHistorySection, QString(), options.DestHistory, false);
    lastSource = ini.ReadString(v, u"Source"_s, QString());
    // The histories have to be loaded before this, as the last location is put on top of the
    // loaded list. lastSource keeps the text from the file for the caller.
    options.Source = PutOnHistoryTop(options.SourceHistory, lastSource);
    options.Dest = PutOnHistoryTop(options.DestHistory, ini.ReadString(v, u"DestDir"_s, QString()));
    options.TimeCount = ClampedCount(ini.ReadInteger(v, u"TimeCount"_s, 0));
    // The settings allow days up to 365 ahead, whereas a task file is limited to today.
    options.Date = ReadDateKey(ini, Today() + DaysAheadAllowed);
    options.VerifyMode
        = CheckedVerifyMode(ini.ReadInteger(v, u"VerifyMode"_s, vmSingle), options.Source);
    options.UnpackCB = ini.ReadBool(v, u"UnCompress"_s, true);
    options.NoDecrypt = ini.ReadBool(v, u"NoDecrypt"_s, false);
    ReadSecCopyNames(ini, options.BakSec, options.SyncSec);
    // Every program start begins with all files, no log and the default drive identifier
    // (the age mode and the identifier are written but not read back).
    options.AgeMode = 0;
    // The log mode, the Origin choice and the root folder are not written by WriteVerifySettings,
    // so they get fixed starting values here.
    options.ProtMode = 0;
    options.DriveIdent = ProgramSettings.OtherSettings.DefDriveId;
    options.Origin = true;
    options.ZipBase.clear();
}

void WriteVerifySettings(TUnicodeIniFile& ini, const TVerifyOptions& options)
{
    const QString& v = VerifySection;
    // Checks the texts before the first change to the settings; placed after the erasing, it could
    // come too late to keep the old values. Only as many history entries are checked as
    // DefaultHistoryCount allows.
    CheckSettingsTexts(ini,
                       options.SourceHistory.mid(0, DefaultHistoryCount)
                           + options.DestHistory.mid(0, DefaultHistoryCount)
                           + QStringList {options.Source, options.Dest, options.DriveIdent,
                                          options.BakSec.DirPrefix, options.BakSec.FileSuffix,
                                          options.SyncSec.DirPrefix, options.SyncSec.FileSuffix});
    SaveHistory(ini, SourceHistorySection, QString(), true, options.SourceHistory, false);
    SaveHistory(ini, DestHistorySection, QString(), true, options.DestHistory, false);
    ini.EraseSectionValues(v);
    ini.WriteString(v, u"Source"_s, options.Source);
    ini.WriteString(v, u"DestDir"_s, options.Dest);
    ini.WriteInteger(v, u"Mode"_s, options.AgeMode);
    ini.WriteInteger(v, u"TimeCount"_s, ClampedCount(options.TimeCount));
    ini.WriteString(v, u"Date"_s, RestoreDateText(options.Date));
    ini.WriteInteger(v, u"VerifyMode"_s, options.VerifyMode);
    ini.WriteBool(v, u"UnCompress"_s, options.UnpackCB);
    ini.WriteBool(v, u"NoDecrypt"_s, options.NoDecrypt);
    WriteSecCopyNames(ini, options.BakSec, options.SyncSec);
    ini.WriteString(v, u"DriveId"_s, options.DriveIdent);
}

TVOptions SaveOptions(const TVerifyOptions& options)
{
    // RestoreOptions must copy back each field set here, so a new field belongs in both functions.
    // Passwords, credentials and mail data have no place in TVOptions and are not set aside.
    TVOptions saved;
    saved.Source = options.Source;
    saved.ZBase = options.ZipBase;
    saved.Dest = options.Dest;
    saved.RAMode = options.AgeMode;
    saved.TmCount = options.TimeCount;
    saved.PMode = options.ProtMode;
    saved.BuMode = options.VerifyMode;
    saved.Date = options.Date;
    saved.Org = options.Origin;
    saved.RegExp = options.FilterRegular;
    saved.UnPack = options.UnpackCB;
    // Decrypt holds NoDecrypt without inversion: true means that encrypted files are not
    // decrypted. RestoreOptions copies it back the same way.
    saved.Decrypt = options.NoDecrypt;
    saved.Bak = options.BakSec;
    saved.Sync = options.SyncSec;
    saved.FilterMode = options.FilterMode;
    saved.DrvId = options.DriveIdent;
    saved.FilterString = options.Filter;
    saved.FFtpPar = options.FtpPar;
    return saved;
}

void RestoreOptions(const TVOptions& saved, TVerifyOptions& options)
{
    options.Source = saved.Source;
    options.ZipBase = saved.ZBase;
    options.Dest = saved.Dest;
    options.AgeMode = saved.RAMode;
    options.TimeCount = saved.TmCount;
    options.ProtMode = saved.PMode;
    options.VerifyMode = saved.BuMode;
    // A saved day more than 365 days ahead is not taken back, and options.Date then keeps the
    // value it has at that moment.
    if (saved.Date <= Today() + DaysAheadAllowed)
        options.Date = saved.Date;
    options.Origin = saved.Org;
    options.FilterRegular = saved.RegExp;
    options.UnpackCB = saved.UnPack;
    options.NoDecrypt = saved.Decrypt;
    // Only the names are copied from the saved record; selection and date separator are set anew
    // in the loop below.
    options.BakSec.DirPrefix = saved.Bak.DirPrefix;
    options.BakSec.FileSuffix = saved.Bak.FileSuffix;
    options.SyncSec.DirPrefix = saved.Sync.DirPrefix;
    options.SyncSec.FileSuffix = saved.Sync.FileSuffix;
    for (TSecSettings* sec : {&options.BakSec, &options.SyncSec}) {
        BothSelected(*sec);
        sec->SetBDateSeparator();
    }
    options.FilterMode = saved.FilterMode;
    options.DriveIdent = saved.DrvId;
    options.Filter = saved.FilterString;
    options.FtpPar = saved.FFtpPar;

    // Neither value is part of TVOptions. Without these two lines the password and mail mode of
    // the task just shown would remain in force for the user's own options.
    options.DefPwd.clear();
    options.MailMode = mmNone;
}

TVerifyAge GetAgeFilter(const TVerifyOptions& options, TDateTime today)
{
    // The four arguments select the age filter shared with the restore; this function only carries
    // its result over into TVerifyAge. The day is passed in, so the result does not depend on a
    // clock read here.
    const TAgeFilter filter
        = qv::GetAgeFilter(options.AgeMode, options.TimeCount, options.Date, today);
    TVerifyAge age;
    age.Text = filter.AgeText;
    age.RefTime = filter.Threshold;
    age.Kind = filter.AgeType;
    return age;
}

QString ZipNamePattern(const QString& zipName)
{
    // Everything from the first percent sign on becomes one asterisk, including fixed text behind
    // it: "Data-%x-full" gives "Data-*". A name without a percent sign is returned unchanged, and
    // one that starts with it gives just "*".
    const qsizetype percent = zipName.indexOf(u'%');
    return percent < 0 ? zipName : zipName.left(percent) + u'*';
}

TVerifyTakeOver ReadVerifyTakeOver(const QString& BuTask)
{
    TVerifyTakeOver t;
    // These defaults stay in force when the task cannot be opened, so the caller gets usable names
    // and a drive pattern in that case too.
    QString driveId = DefaultDriveIdent();
    DefaultSecCopyNames(t.BakSec, t.SyncSec);
    InitFtpParams(t.FtpPar);

    if (const auto ini = OpenBackupTask(BuTask, t.Error)) {
        const QString& g = GlobalSection;
        TBackupTaskValues values;
        ReadBackupTaskValues(*ini, values);
        t.Found = true;
        t.Ftp = values.Ftp;
        driveId = values.DriveId;
        // Values outside the known layouts are moved to the nearest end: -1 counts as 0 and 9 as
        // 7.
        const int destMode = std::clamp(ini->ReadInteger(g, u"DestMode"_s, 0), 0, 7);
        t.UnComp = ini->ReadBool(g, u"Compress"_s, false);
        const QString src = ini->ReadString(u"Dir000"_s, u"Source"_s, GetDocumentsDir());
        // Also called for an FTP backup, because the comparison folder still follows from the
        // layout. The location, root folder and zip layout it may set are replaced just below.
        TakeOverLayout(*ini, destMode, driveId, values.Destination, src, t);
        if (t.Ftp) {
            // The files of an FTP backup are compared one by one, in the server's names.
            t.FtpPar = values.FtpPar;
            t.VerifyMode = vmSingle;
            t.Source.clear();
            t.ZipBase.clear();
        }
        t.BakSec = values.BakSec;
        t.SyncSec = values.SyncSec;
        // The backup's own selection may name only one kind of security copy, while the verify
        // options require both, so it is overwritten after copying.
        BothSelected(t.BakSec);
        BothSelected(t.SyncSec);
        t.UserAccount = values.UserAccount;
        t.UserPwd = values.UserPwd;
    }
    // Reached both when there is no task file and when it could not be read; only in the second
    // case does t.Error hold a message.
    if (!t.Found)
        t.Dest = GetDocumentsDir();
    t.DriveIdent = WithDrivePlaceholder(driveId);
    return t;
}

void ReadTaskConnection(const TMemIniFile& ini, const QString& section, TFtpParams& ftpPar,
                        TMailMode& mailMode, TMailData& mailData, QString& userAccount,
                        QString& userPwd)
{
    // Starts from the initial FTP values rather than from what the caller's record held, so a
    // previous task's connection is not the basis for this one.
    InitFtpParams(ftpPar);
    ReadFtpParams(ini, FtpSection, ftpPar);

    ReadMailData(ini, MailSection, mailData);
    // A report needs a server to send it and someone to receive it.
    const bool canMail
        = !mailData.SMTP.trimmed().isEmpty() && !mailData.Recipients.trimmed().isEmpty();
    // The mode is read from the caller's section, while server and recipients come from the Mail
    // section. If either of them is blank, the stored mode is ignored and no report is sent.
    mailMode = canMail ? TMailMode(InRangeOr(ini.ReadInteger(section, u"SendMail"_s, mmNone),
                                             mmNone, mmError, mmNone))
                       : mmNone;

    userAccount = ini.ReadString(UserSection, u"Username"_s, QString());
    userPwd = userAccount.isEmpty()
        ? QString()
        : DecryptStoredPassword(ini.ReadString(UserSection, u"Password"_s, QString()));
}

void WriteTaskConnection(TUnicodeIniFile& ini, const QString& section, const TFtpParams& ftpPar,
                         TMailMode mailMode, const TMailData& mailData, const QString& userAccount,
                         const QString& userPwd)
{
    WriteFtpParams(ini, FtpSection, ftpPar);
    ini.WriteInteger(section, u"SendMail"_s, mailMode);
    WriteMailData(ini, MailSection, mailData);
    // Written even when empty. WriteTaskKeys erases only the Verify section, so skipping the empty
    // texts could leave an earlier account or password standing in this one.
    ini.WriteString(UserSection, u"Username"_s, userAccount);
    // Without an account the password is never read back, so it is not kept either.
    ini.WriteString(UserSection, u"Password"_s,
                    userAccount.isEmpty() || userPwd.isEmpty() ? QString()
                                                               : EncryptStoredPassword(userPwd));
}

std::unique_ptr<TUnicodeIniFile> OpenBackupTask(const QString& buTask, QString& error)
{
    // A null result has two meanings, told apart by error: empty when there is no such file, which
    // includes an empty name or a folder, and filled when the file exists but could not be loaded.
    error.clear();
    if (buTask.isEmpty() || !QFileInfo(buTask).isFile())
        return nullptr;
    auto ini = TUnicodeIniFile::CreateForRead(buTask);
    if (ini->LoadFailed()) {
        error = SafeFormat(_("Error reading from \"%s\""), {buTask});
        return nullptr;
    }
    return ini;
}

void ReadBackupTaskValues(const TMemIniFile& ini, TBackupTaskValues& values)
{
    const QString& g = GlobalSection;
    values.Ftp = ini.ReadBool(g, u"FtpBackup"_s, false);
    // An FTP backup gets an empty destination even if the key holds a path, which is how
    // TakeOverLayout knows that there is no local location.
    values.Destination = values.Ftp ? QString() : ini.ReadString(g, u"Destination"_s, QString());
    values.DriveId = ini.ReadString(g, u"DriveId"_s, DefaultDriveIdent());
    InitFtpParams(values.FtpPar);
    if (values.Ftp) {
        ReadFtpParams(ini, FtpSection, values.FtpPar);
        // The tools look files up in the names the server keeps.
        values.FtpPar.CaseMode = tcNone;
        // Has to follow ReadFtpParams, which fills the directory. Only the part before the first
        // placeholder is the same for every run of the backup.
        values.FtpPar.Directory = PathBeforePlaceholder(values.FtpPar.Directory);
    }
    ReadTaskSecSettings(ini, values.BakSec, values.SyncSec);
    values.UserAccount = ini.ReadString(UserSection, u"Username"_s, QString());
    // The account's password stays in memory only; it is never logged or shown.
    values.UserPwd = values.UserAccount.isEmpty()
        ? QString()
        : DecryptStoredPassword(ini.ReadString(UserSection, u"Password"_s, QString()));
}

} // namespace qv
