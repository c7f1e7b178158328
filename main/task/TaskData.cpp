/*
 * Moves a backup task between memory and its ini file. A read first resets the fields to defaults
 * taken partly from the program settings, then loads the global sections, then builds one source
 * entry per numbered "Dir" section and applies the directory filters. A save runs the other way,
 * while the update after a run touches just the counters, the last backup time and the encryption
 * state. Reader and writer share key names, number padding and text encodings, so a change to one
 * side needs the same change on the other. Dialogs, status display and the search for source
 * folders go through two replaceable service objects.
 */
#include "task/TaskData.h"

#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinUtils.h"
#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/Crypt.h"
#include "task/DirFilters.h"
#include "task/LogSettings.h"
#include "task/SecCopies.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Global = u"Global"_s;
const QString FtpSection = u"Ftp"_s;
const QString MailSection = u"Mail"_s;
const QString UserSection = u"User"_s;
const QString DirFilterSection = u"DirFilter"_s;
// What a new task takes of the program's log mode.
constexpr int ProgramLogModeMask = LogLevelMask | LogWarningFlag | LogPrintFlag;

// "Dir000", "Mask012", "SubDir1000".
QString Numbered(const QString& prefix, int n)
{
    // Pads to three digits but does not cut longer numbers, so 7 gives "007" and 1000 stays
    // "1000". The width has to match the 3 that ReadTaskFile passes to NumberedSections, or saved
    // sections would no longer be found.
    return prefix + QString::number(n).rightJustified(3, u'0');
}

QString QuotedIfBlank(const QString& s)
{
    if (!s.contains(u' '))
        return s;
    // Inner double quotes are doubled so that Unquoted can tell them from the closing one: a "b"
    // is written as "a ""b""".
    return u'"' + QString(s).replace(u'"', u"\"\""_s) + u'"';
}

QString Unquoted(const QString& s)
{
    QString rest = s;
    return ReadNextQuotedField(rest, QChar(0), u'"');
}

// Swaps each double quote for "#", so run "x" is stored as run #x#. The swap loses information: a
// "#" that was in the text already comes back as a double quote. NeedsCipher and
// NoteChangesWhenStored exist to detect that.
QString PlainToStored(const QString& s)
{
    return ReplaceChar(s, u'"', u'#');
}

QString PlainFromStored(const QString& s)
{
    return ReplaceChar(s, u'#', u'"');
}

// A command line that the plain form cannot carry: "#" would come back as a double quote, and
// a line break cannot be written at all.
bool NeedsCipher(const QString& command)
{
    return command.contains(u'#') || command.contains(u'\r') || command.contains(u'\n');
}

template<typename E>
E ReadRanged(const TMemIniFile& ini, const QString& section, const QString& ident, int def,
             int last)
{
    // The default serves both a missing key and a number outside 0 to last. With default 3 and
    // last 6, a stored 9 gives 3. The default itself is not checked, so the caller must pass a
    // valid one.
    const int v = ini.ReadInteger(section, ident, def);
    return E(v >= 0 && v <= last ? v : def);
}

bool ReadInt64Text(const QString& text, qint64& value)
{
    // On failure the caller's value is left untouched, so a default can be put there beforehand. A
    // "0x" prefix is cut off before the hexadecimal conversion: "0x10" gives 16.
    const QString t = text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u"0x"_s, Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

// In layout 5 each archive is named after its source's last folder: the name keeps only what
// follows that folder's name, from the first "-" on.
QString TaskBaseName(const QString& taskPath)
{
    // Drops the folder and the last suffix only, so a file named "Daily.2.ini" gives "Daily.2".
    return QFileInfo(taskPath).completeBaseName();
}

bool ReadWithFormats(const QString& text, std::initializer_list<QString> formats, bool timeOnly,
                     TDateTime& value)
{
    const QLocale locale;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The formats are tried in the given order and the first that fits wins. With timeOnly the
    // result is a fraction of a day, 0.25 for 06:00; otherwise it is a full date and time. If none
    // fits, value keeps what the caller put there.
    for (const QString& format : formats) {
        if (timeOnly) {
            const QTime tm = locale.toTime(t, format);
            if (tm.isValid()) {
                value = tm.msecsSinceStartOfDay() / MSecsPerDay;
                return true;
            }
        } else {
            const QDateTime dt = locale.toDateTime(t, format);
            if (dt.isValid()) {
                value = DateTimeFromQDateTime(dt);
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Gives the archive name as it goes into the task file. In layout 5 "QV-Zip-%date%" becomes
// "-Zip-%date%", and a name without a dash becomes empty, which ReadGlobal later replaces with the
// default name. Other layouts store the name unchanged.
QString StoredZipName(int destMode, const QString& zipName)
{
    if (destMode != 5)
        return zipName;
    const qsizetype dash = zipName.indexOf(u'-');
    return dash >= 0 ? zipName.mid(dash) : QString();
}

QString TaskDateTimeText(TDateTime value)
{
    return QLocale().toString(QDateTimeFromDateTime(value), DispDateFormat + u' ' + DispTimeFormat);
}

QString TaskDateText(TDateTime value)
{
    return QLocale().toString(QDateTimeFromDateTime(value).date(), DispDateFormat);
}

QString TaskTimeText(TDateTime value)
{
    // Subtracting the floor leaves the time of day, so 45000.25 gives 0.25 and thus 06:00.
    // Rounding a fraction just below 1 can reach a full day of 86400000 ms, which QTime does not
    // accept; the modulo turns it into midnight.
    const double frac = value - std::floor(value);
    return QLocale().toString(
        QTime::fromMSecsSinceStartOfDay(int(std::llround(frac * MSecsPerDay)) % 86400000),
        DispTimeFormat);
}

bool ReadTaskDateTime(const QString& text, TDateTime& value)
{
    // Zero is what the caller is left with when the text does not read. The formats go from the
    // full time through the short time to the bare date, which then means midnight.
    value = 0;
    return ReadWithFormats(text,
                           {DispDateFormat + u' ' + DispTimeFormat,
                            DispDateFormat + u' ' + DispShortTimeFormat, DispDateFormat},
                           false, value);
}

bool ReadTaskDate(const QString& text, TDateTime& value)
{
    value = 0;
    if (!ReadWithFormats(text, {DispDateFormat}, false, value))
        return false;
    // Keeps the value on a whole day, as the limits set in DefaultPeriod are.
    value = std::floor(value);
    return true;
}

bool ReadTaskTime(const QString& text, TDateTime& value)
{
    value = 0;
    // Both time forms are needed: WriteSource saves the long one, while ReadTaskFile builds its
    // default text for a missing key in the short one.
    return ReadWithFormats(text, {DispTimeFormat, DispShortTimeFormat}, true, value);
}

// Uses two forms. A one-line note is stored plainly with "#" for double quotes; a note with line
// breaks gets a leading double quote and backslash escapes. The leading quote can mark the second
// form because the plain form never contains one. The lines A" and B, parted by a line feed, are
// stored as "A\q\nB, with no closing quote.
QString NoteToStored(const QString& note)
{
    if (!note.contains(u'\r') && !note.contains(u'\n'))
        return PlainToStored(note);
    QString r = u"\""_s;
    for (QChar c : note) {
        switch (c.unicode()) {
        case u'\\':
            r += u"\\\\"_s;
            break;
        case u'\r':
            r += u"\\r"_s;
            break;
        case u'\n':
            r += u"\\n"_s;
            break;
        case u'"':
            r += u"\\q"_s;
            break;
        default:
            r += c;
        }
    }
    return r;
}

QString NoteFromStored(const QString& stored)
{
    // Without the marker the text is in the plain form. Otherwise the loop starts at 1 to step
    // over the marker.
    if (!stored.startsWith(u'"'))
        return PlainFromStored(stored);
    QString r;
    for (qsizetype i = 1; i < stored.size(); ++i) {
        const QChar c = stored[i];
        // A backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (c != u'\\' || i + 1 >= stored.size()) {
            r += c;
            continue;
        }
        const QChar e = stored[++i];
        // A character with no special meaning after the backslash stands for itself, which is also
        // how a doubled backslash becomes a single one.
        r += e == u'r' ? QChar(u'\r') : e == u'n' ? QChar(u'\n') : e == u'q' ? QChar(u'"') : e;
    }
    return r;
}

// Does the round trip and compares, so it needs no knowledge of the encoding. The one-line note
// "#1" changes, because its "#" returns as a double quote; with a line break in it the note would
// use the escaped form and keep the "#".
bool NoteChangesWhenStored(const QString& note)
{
    return NoteFromStored(NoteToStored(note)) != note;
}

// Ignores the volume name and the prompt flag and just tests whether the folder exists. It
// therefore never returns the cancel or continue codes that make ReadTaskFile stop. The dir result
// is filled in on failure too.
int TPlainSourceLocator::LocateSourceDir(const QString& path, const QString& /*volumeName*/,
                                         bool /*prompt*/, QString& dir)
{
    dir = AddTrailingDelimiter(ResolvedVolumePath(path, false));
    return QFileInfo(dir).isDir() ? 0 : int(ERROR_INVALID_DRIVE);
}

TTaskData::TTaskData()
    : FEditor(&FNoEditor)
    , FLocator(&FPlainLocator)
{
    // Needs FEditor to be set already, because the reset ends with a call to it; the initialiser
    // list takes care of that.
    SetTaskDefaults();
}

TTaskData::~TTaskData() = default;

void TTaskData::SetEditor(TTaskEditorServices* editor)
{
    FEditor = editor ? editor : &FNoEditor;
}

// Works like SetEditor: null selects the plain locator, and ownership stays with the caller.
void TTaskData::SetLocator(TSourceLocator* locator)
{
    FLocator = locator ? locator : &FPlainLocator;
}

TTimePeriod TTaskData::DefaultPeriod() const
{
    TTimePeriod p;
    p.Mode = tmAll;
    p.TmRef = trModify;
    const TDateTime today = std::floor(Now());
    // The range covers the last four years, as 4 * 365 + 1 is 1461. The day time of 0.25 is 06:00,
    // the same default that ReadTaskFile uses for a missing DayTime key. With tmAll these values
    // are just preset and do not filter.
    p.Dat1 = today - 1461;
    p.Dat2 = today;
    p.DayTime = 0.25;
    return p;
}

// Brings the fields to the state of a new task. ReadTaskFile calls it before a full read, and
// ReadGlobal relies on it for fields it sets only under a condition, such as the user account.
void TTaskData::SetTaskDefaults()
{
    const TQvSettings& ps = ProgramSettings;
    // A task file that then fails to read must not leave the name of the task before it, which
    // a save would overwrite with these defaults.
    ActTaskName.clear();
    TaskNote.clear();
    TaskPwd.clear();
    BuFtp = false;
    // The destination stays: it is offered to the wizard of the next new task.
    TargetType = fsNotAvail;
    DriveId = ps.OtherSettings.DefDriveId;
    InitFtpParams(FtpPar);
    DestMode = 0;
    // Only an empty name is filled in, so a default archive name read with an earlier task
    // survives the reset.
    if (UserZipName.isEmpty())
        UserZipName = u"QV-Zip-%date%"_s;
    ZipName = UserZipName;
    MaxZipSize = 0;
    ClearDest = UseArch = ArchBit = OnlyArch = false;
    // The program's mode 0 means no compression and 1 the zip form; any other value compresses
    // without the zip flag.
    Compress = ps.CopySettings.CompMode != 0;
    CompressAsZip = ps.CopySettings.CompMode == 1;
    AktNoComp = ReadCommaText(ps.CopySettings.NoCompress);
    Encrypt = LastCrypt = 0;
    EncryptFilenames = EncChg = FixPassword = false;
    CryptPwd.clear();
    DeleteFile = false;
    DelSourceDelDir = 0;
    Verify = UseVss = CopySummary = CopyAltStreams = CopyPermissions = false;
    CreationTime = true;
    CopyNoAttributes = EmptyDirs = false;
    FnMode = tcNone;
    ReplMode = cpNot;
    ReplChar = u'~';
    TaskBufferSize = ps.CopySettings.BufferSize;
    CopyTimeout = 60;
    TimeOutMax = 5;
    MaxRate = 0;
    FullSpeed = true;
    TaskPriority = 3;
    DeltaTime = 2;
    DstIgnore = 2;
    CompareMode = 0;
    IgnoreJunctions = true;
    UseJunctions = FollowJunctions = ScanDirs = NoWriteCache = WriteTsFile = false;
    SkipDir = DisplayOff = NoVolCheck = false;
    TaskProtMode = ps.LogSettings.LogMode & ProgramLogModeMask;
    ShowErrors = false;
    // An empty name here means that the task uses the program's own log, as ReadGlobal shows when
    // it picks LastLogFile.
    TaskLogName = (ps.LogSettings.LogMode & LogTaskNameFlag) != 0 ? u"%taskname%.log"_s : QString();
    LastLogFile.clear();
    MailMode = mmNone;
    InitMailData(MailData);
    SyncMode = 0;
    SyncBefore = UseRecycler = false;
    BakFiles = SyncFiles = false;
    InitBakSecSettings(BakSec);
    InitSyncSecSettings(SyncSec);
    CmdEnc = 0;
    InitExternalProg(BuPreCmd, 1);
    InitExternalProg(BuPostCmd, 1);
    BackupCount = 1;
    LastBackupTime = 0;
    LastBackupText.clear();
    UserAccount.clear();
    UserPwd.clear();
    MaskExprs.clear();
    // The callers clear the list too; a task read into used data must not keep the old sources.
    SourceDirs.clear();
    FEditor->ChangeEditStatus(esNew);
}

// Fills the task-wide fields; the source entries come later in ReadTaskFile. Several values limit
// or supply defaults for others, so the order matters: for example Compress, Encrypt, CmdEnc and
// DestMode have to be read before the lines that test them. The task path is needed just to expand
// the log name.
void TTaskData::ReadGlobal(const TUnicodeIniFile& ini, const QString& taskPath)
{
    const TQvSettings& ps = ProgramSettings;
    const auto str
        = [&](const QString& key, const QString& def) { return ini.ReadString(Global, key, def); };
    const auto num = [&](const QString& key, int def) { return ini.ReadInteger(Global, key, def); };
    const auto flag = [&](const QString& key, bool def) { return ini.ReadBool(Global, key, def); };

    BuFtp = flag(u"FtpBackup"_s, false);
    Destination = str(u"Destination"_s, QString());
    FEditor->AddDestinationHistory(Destination);
    // Placeholders and the volume are resolved once, for the file system test here and for the log
    // name further down. The Destination field keeps the text as written, so a save does not
    // freeze the expanded path.
    const QString resolvedDest = ResolvedVolumePath(ExpandPathPlaceholders(Destination), false);
    TargetType = Destination.isEmpty() ? fsNotAvail : GetFileSystem(resolvedDest);
    TaskNote = NoteFromStored(str(u"Note"_s, QString()));
    TaskPwd = DecryptStoredPassword(str(u"TaskPwd"_s, QString()));
    DriveId = str(u"DriveId"_s, ps.OtherSettings.DefDriveId);
    FEditor->ShowDriveId(DriveId);
    ReadFtpParams(ini, FtpSection, FtpPar);
    FEditor->ShowFtpAddress(FtpUrl(FtpPar));
    // Older versions kept the rate limit with the FTP settings.
    const int ftpRate = ini.ReadInteger(FtpSection, u"Speed"_s, 0);
    MaxRate = num(u"Speed"_s, ftpRate);
    // The default above covers a missing key; this covers a key that is present but zero. A global
    // 0 with an FTP value of 500 gives 500.
    if (MaxRate == 0 && ftpRate > 0)
        MaxRate = ftpRate;
    TaskPriority = ReadRanged<int>(ini, Global, u"Priority"_s, 3, 6);
    FullSpeed = flag(u"MaxLoad"_s, true);
    ReadMailData(ini, MailSection, MailData);
    MailMode = ReadRanged<TMailMode>(ini, Global, u"SendMail"_s, mmNone, mmError);
    // Mail cannot go out without a server and a recipient, so the mode is dropped whatever the
    // file asks for. This has to follow both reads.
    if (MailData.SMTP.isEmpty() || MailData.Recipients.isEmpty())
        MailMode = mmNone;
    DeleteFile = flag(u"DeleteFile"_s, false);
    DelSourceDelDir = num(u"DeleteDirs"_s, 0);
    Verify = flag(u"Verify"_s, false);
    UseVss = flag(u"UseVss"_s, false);
    Compress = flag(u"Compress"_s, ps.CopySettings.CompMode != 0);
    // The zip flag counts only together with Compress, which is why that is read first. A missing
    // key means no zip, whatever the program settings say.
    CompressAsZip = ini.ValueExists(Global, u"CompressAsZip"_s) && flag(u"CompressAsZip"_s, false)
        && Compress;
    // Three cases have to stay apart: "#" is a list emptied on purpose, a missing or empty value
    // takes the program's list, and anything else is the list itself. WriteGlobal writes "#" for
    // an empty list so that the program's types do not come back on the next read.
    const QString noComp = str(u"NoCompTypes"_s, QString());
    AktNoComp = noComp == u"#"_s ? QStringList()
        : noComp.isEmpty()       ? ReadCommaText(ps.CopySettings.NoCompress)
                                 : ReadCommaText(noComp);
    Encrypt = ReadRanged<int>(ini, Global, u"Encrypt"_s, 0, 3);
    LastCrypt = Encrypt;
    // The key without the "t" wins when it is present. WriteGlobal deletes it and writes the other
    // spelling, so after a save the two cannot contradict each other.
    const bool encNames = ini.ValueExists(Global, u"EncrypFilenames"_s)
        ? flag(u"EncrypFilenames"_s, false)
        : flag(u"EncryptFilenames"_s, false);
    EncryptFilenames = encNames && Encrypt > 0;
    EncChg = flag(u"ChangedEnc"_s, false);
    FixPassword = flag(u"FixPassword"_s, false) && Encrypt > 0;
    CryptPwd = DecryptStoredPassword(str(u"Password"_s, QString()));
    // A fixed password that is empty gives nothing to encrypt with, so the flag goes. Without
    // encryption the password itself is cleared as well.
    if (CryptPwd.isEmpty() && FixPassword)
        FixPassword = false;
    if (Encrypt == 0)
        CryptPwd.clear();
    FnMode = ReadRanged<TTextChange>(ini, Global, u"ChangeNames"_s, tcNone, tcUpper);
    // The default depends on BuFtp, which is why that flag is read at the top.
    TaskBufferSize
        = num(u"BufferSize"_s, BuFtp ? ps.CopySettings.FTPBufferSize : ps.CopySettings.BufferSize);
    CopyTimeout = num(u"Timeout"_s, 60);
    TimeOutMax = num(u"TimeoutMax"_s, 5);
    TaskProtMode = num(u"LogFile"_s, ps.LogSettings.LogMode & ProgramLogModeMask);
    // Mirrors one bit of the log mode. On saving, WriteGlobal sets or clears that bit from
    // ShowErrors, so changing the bit in TaskProtMode alone has no effect on the file.
    ShowErrors = (TaskProtMode & LogErrorWindowFlag) != 0;
    TaskLogName = str(u"LogName"_s, QString());
    LastLogFile = TaskLogName.isEmpty() ? ProgramLogName
                                        : ExpandLogName(TaskLogName, taskPath, resolvedDest, true);
    DeltaTime = num(u"Timespan"_s, 2);
    DstIgnore = num(u"IgnoreDst"_s, 2);
    // Without the newer key the mode is put together from two flags: no CompareExact gives 0,
    // CompareExact alone gives 1, and both CompareExact and CompareSize give 2. Mode 3 can only
    // come from the key itself.
    if (ini.ValueExists(Global, u"CompareMode"_s)) {
        CompareMode = ReadRanged<int>(ini, Global, u"CompareMode"_s, 0, 3);
    } else if (!flag(u"CompareExact"_s, false)) {
        CompareMode = 0;
    } else {
        CompareMode = flag(u"CompareSize"_s, false) ? 2 : 1;
    }
    IgnoreJunctions = flag(u"IgnoreJunctions"_s, true);
    // Both junction options have a meaning only when junctions are not ignored, so they are forced
    // off otherwise.
    UseJunctions = !IgnoreJunctions && flag(u"AllowJunctions"_s, false);
    FollowJunctions = !IgnoreJunctions && flag(u"FollowJunctions"_s, false);
    ScanDirs = flag(u"ScanDirectories"_s, false);
    NoWriteCache = flag(u"NoWriteCache"_s, false);
    WriteTsFile = flag(u"TimestampFile"_s, false);
    SkipDir = flag(u"SkipUnavailDir"_s, false);
    DisplayOff = flag(u"AllowDisplayOff"_s, false);
    NoVolCheck = flag(u"NoVolumeCheck"_s, false);
    ReplMode = ReadRanged<TCharRepl>(ini, Global, u"ReplMode"_s, cpNot, cpSimple);
    const int replChar = num(u"ReplChar"_s, 126);
    // Accepts codes from 33 to 65534. Control characters, the blank and numbers too large for one
    // QChar fall back to "~", whose code is the default 126.
    ReplChar = replChar > 32 && replChar < 0xFFFF ? QChar(replChar) : QChar(u'~');
    const QString user = ini.ReadString(UserSection, u"Username"_s, QString());
    // Without a stored name both account fields keep the empty values from SetTaskDefaults, and
    // the password key is not looked at.
    if (!user.isEmpty()) {
        UserAccount = user;
        UserPwd = DecryptStoredPassword(ini.ReadString(UserSection, u"Password"_s, QString()));
    }
    DestMode = ReadRanged<int>(ini, Global, u"DestMode"_s, 0, 7);
    // Layouts 0 to 3 do not allow encrypted file names. This overrides the flag read above, as the
    // layout is known only now.
    if (DestMode < 4)
        EncryptFilenames = false;
    UserZipName = str(u"ZipDefault"_s, u"QV-Zip-%date%"_s);
    ZipName = str(u"ZipName"_s, DestMode == 5 ? QString() : UserZipName);
    // Also catches the empty text that StoredZipName writes for a layout 5 name without a dash.
    if (ZipName.isEmpty())
        ZipName = UserZipName;
    qint64 zipSize = 0;
    MaxZipSize = ReadInt64Text(str(u"ZipSize"_s, QString()), zipSize) ? zipSize : 0;
    // The editor service has the last word: the mode it returns is the one that is kept.
    SyncMode = FEditor->SetSyncMode(ReadRanged<int>(ini, Global, u"SyncMode"_s, 0, 3));
    SyncBefore = flag(u"SyncBefore"_s, false);
    UseRecycler = flag(u"UseRecycler"_s, false);
    SyncFiles = flag(u"SyncFiles"_s, false);
    BakFiles = flag(u"BakFiles"_s, false);
    const TQvSecCopySettings& sc = ps.SecCopySettings;
    BakSec.DirMode = ReadRanged<TSecDirMode>(ini, Global, u"BakSecMode"_s, sdNone, sdRootDrive);
    BakSec.DirPrefix = str(u"BakPrefix"_s, sc.BakPrefix);
    BakSec.FileSuffix = str(u"BakSuffix"_s, sc.BakSuffix);
    // The stored suffix carries the history limits and the week flag too. WriteGlobal packs them
    // with EncodeBakSuffix, so the two calls belong together.
    DecodeBakSuffix(BakSec.FileSuffix, BakSec.MaxHist, BakSec.MinHist, BakSec.AgeInWeeks);
    SyncSec.DirMode = ReadRanged<TSecDirMode>(ini, Global, u"SyncSecMode"_s, sdNone, sdRootDrive);
    SyncSec.DirPrefix = str(u"SyncPrefix"_s, sc.SyncPrefix);
    SyncSec.DirSuffix = str(u"DirSuffix"_s, sc.SyncPrefix);
    SyncSec.FileSuffix = str(u"SyncSuffix"_s, sc.SyncSuffix);
    // Without a directory mode the suffix must not be empty, so the program's one steps in. In the
    // other modes an empty stored suffix is left as it is.
    if (SyncSec.DirMode == sdNone && SyncSec.FileSuffix.isEmpty())
        SyncSec.FileSuffix = sc.SyncSuffix;
    CopySummary = flag(u"CopySummary"_s, false);
    CopyAltStreams = flag(u"CopyAltStreams"_s, false);
    CopyPermissions = flag(u"CopyPermissions"_s, false);
    CreationTime = flag(u"CreationTime"_s, true);
    CopyNoAttributes = flag(u"CopyNoAttributes"_s, false);
    EmptyDirs = flag(u"EmptyDirs"_s, false);
    // Has to be read before the commands, since the lambda below decides by it whether to decipher
    // the text or to turn "#" back into double quotes.
    CmdEnc = num(u"EncryptCommands"_s, 0);
    const auto command = [&](const QString& key) {
        const QString v = str(key, QString());
        return CmdEnc == 1 ? DecryptStoredText(v) : PlainFromStored(v);
    };
    BuPreCmd.Command = command(u"PreCommand"_s);
    BuPreCmd.Wait = num(u"PreWait"_s, 0);
    BuPreCmd.ErrorLevel = num(u"PreErrorLevel"_s, 1);
    BuPostCmd.Command = command(u"PostCommand"_s);
    BuPostCmd.Wait = num(u"PostWait"_s, 0);
    BuPostCmd.ErrorLevel = num(u"PostConditions"_s, 1);
    // Clearing is possible in layouts 0 to 3 only. ReadTaskFile narrows this further once it knows
    // the number of sources.
    ClearDest = DestMode <= 3 && flag(u"ClearDest"_s, false);
    ArchBit = flag(u"ArchBit"_s, false);
    UseArch = flag(u"UseArch"_s, false);
    OnlyArch = flag(u"OnlyArch"_s, false);
    // When neither clearing nor UseArch is on, OnlyArch is dropped in every layout, but ArchBit
    // just in layouts 0 to 3. From layout 4 on its stored value stands.
    if (!ClearDest && !UseArch) {
        if (DestMode <= 3)
            ArchBit = false;
        OnlyArch = false;
    }
    BackupCount = num(u"BackupCount"_s, 1);
    LastBackupText = str(u"LastBackup"_s, QString());
    FEditor->ShowLastBackup(LastBackupText);
    // The result is ignored on purpose of the fallback: text that does not read leaves the time at
    // 0, while the text itself is kept for display.
    ReadTaskDateTime(LastBackupText, LastBackupTime);
    MaskExprs.clear();
    // The number of keys in the section bounds the loop, so a damaged, huge count cannot fill the
    // list with empty masks.
    const int maskCount = std::min<int>(ini.ReadInteger(DirFilterSection, u"Count"_s, 0),
                                        int(ini.ReadSection(DirFilterSection).size()));
    for (int i = 0; i < maskCount; ++i) {
        const QString v
            = Unquoted(ini.ReadString(DirFilterSection, Numbered(u"Mask"_s, i), QString()));
        // Text up to the first bar is dropped: "Temp|*.bak" gives "*.bak", and a value without a
        // bar is taken whole.
        const qsizetype bar = v.indexOf(u'|');
        MaskExprs.append(bar >= 0 ? v.mid(bar + 1) : v);
    }
}

// Returns false in three situations: the file does not exist, which leaves ReadError empty; it
// cannot be read, which sets ReadError and shows a dialog unless the mode is quiet; or the user
// gave up on a medium, which leaves the entries read so far in SourceDirs. With aAll off the
// global fields stay and new entries are appended to SourceDirs, so the caller has to empty the
// list first.
bool TTaskData::ReadTaskFile(const QString& aTaskPath, bool aAll, TInteraction interAct)
{
    ReadError.clear();
    const auto unreadable = [this, interAct](const QString& msg) {
        ReadError = msg;
        if (!IsQuietMode(interAct))
            ErrorDialog(msg);
        return false;
    };
    const QFileInfo info(aTaskPath);
    if (!info.exists())
        return false;
    const QString readFailed = _("Could not read from file") + u":\r\n"_s + aTaskPath;
    if (!info.isFile())
        return unreadable(readFailed);
    LoadedTaskName = aTaskPath;
    FEditor->ShowDirectoriesPage();
    if (aAll)
        SetTaskDefaults();
    std::unique_ptr<TUnicodeIniFile> ini;
    try {
        ini = TUnicodeIniFile::CreateForRead(aTaskPath);
    } catch (const EQvError& e) {
        return unreadable(e.Message());
    }
    // A task that cannot be read must not run with the defaults in place of its settings.
    if (ini->LoadFailed())
        return unreadable(readFailed);
    if (aAll)
        ReadGlobal(*ini, aTaskPath);

    int n = ini->ReadInteger(Global, u"DirCount"_s, 0);
    // Completes the ClearDest rule of ReadGlobal: layout 2 allows clearing with a single source
    // only. The test uses the stored count, before a replacement source cuts it to 1.
    if (DestMode > 3 || (DestMode == 2 && n > 1))
        ClearDest = false;
    const bool replaced = !ReplSourceDir.isEmpty();
    // A replacement folder takes the place of the first source and uses the filters stored there;
    // the other sections are not read.
    if (replaced)
        n = 1;
    const bool prompt
        = interAct == iaPrompt || interAct == iaErrorPrompt || interAct == iaQuietError;
    bool stopped = false;
    bool statsMissing = false;
    // Only sections that exist can give an entry, so a huge DirCount costs nothing.
    for (const int i : ini->NumberedSections(u"Dir", 3, n)) {
        if (stopped)
            break;
        const QString s = Numbered(u"Dir"_s, i);
        const QString source = ini->ReadString(s, u"Source"_s, QString());
        if (source.isEmpty())
            continue;
        const auto mode = ReadRanged<TSubDirMode>(*ini, s, u"FileMode"_s, sdmNormal, sdmPortable);
        auto entry = std::make_unique<TExtensionList>(DefaultPeriod(), mode);
        TExtensionList& e = *entry;
        e.VPath = replaced ? ReplSourceDir : source;
        e.VName = replaced ? QString() : ini->ReadString(s, u"Volume"_s, QString());
        e.SPath = ExpandPathPlaceholders(e.VPath);
        // The volume name is kept for removable drives only, so for a fixed drive the locator is
        // given none to look for.
        if (!e.VName.isEmpty() && !IsRemovableDrive(ResolvedVolumePath(e.SPath, false)))
            e.VName.clear();
        QString dir;
        // Zero means found. The cancel and continue codes end the whole read, while any other code
        // just marks the entry unavailable and its settings are still read.
        const int located = FLocator->LocateSourceDir(e.SPath, e.VName, prompt, dir);
        if (located == ERROR_CANCELLED || located == ERROR_CONTINUE) {
            // The user gave up on the medium: the entry stays with its defaults.
            stopped = true;
            e.IsAvailable = false;
            FEditor->ShowSourceEntry(e);
            SourceDirs.push_back(std::move(entry));
            break;
        }
        int err = 0;
        e.IsAvailable = located == 0 && XlCanReadDirectory(dir, err);

        e.Selected = ini->ReadBool(s, u"Enabled"_s, true);
        // Name filter; an invalid text leaves the filter matching everything.
        e.FFilter->SetRegular(ini->ReadBool(s, u"Regular"_s, false));
        const int filterMode = ini->ReadInteger(s, u"FilterMode"_s, -1);
        e.FFilter->SetMode(filterMode < 0 || filterMode > fmExclude ? fmInclude
                                                                    : TFilterMode(filterMode));
        QString filter = ini->ReadString(s, u"Filter"_s, e.FFilter->MatchAll());
        // Normalised so that "*.*" and a missing filter end up the same, which the test for an
        // idle mask filter below depends on.
        if (filter == u"*.*"_s)
            filter = e.FFilter->MatchAll();
        try {
            e.FFilter->SetFilter(filter);
        } catch (const EFilterError&) {
        }
        // A mask filter that matches everything filters nothing (a file filter shows "*" as
        // "*.*").
        if (!e.FFilter->Regular()
            && (e.FFilter->Filter() == u"*"_s || e.FFilter->Filter() == u"*.*"_s))
            e.FFilter->SetMode(fmOff);
        e.EFilter->SetRegular(ini->ReadBool(s, u"ExtRegular"_s, false));
        e.EFilter->SetMode(ReadRanged<TFilterMode>(*ini, s, u"ExtFilterMode"_s, fmOff, fmExclude));
        try {
            e.EFilter->SetFilter(ini->ReadString(s, u"ExtFilter"_s, e.EFilter->MatchAll()));
        } catch (const EFilterError&) {
        }
        // Date filter: a date or time that does not read switches it off.
        e.TmPeriod.Days = ini->ReadInteger(s, u"Days"_s, 1);
        e.TmPeriod.Mode = ReadRanged<TTimeMode>(*ini, s, u"TimeMode"_s, tmAll, tmUpdate);
        e.TmPeriod.TmRef = ReadRanged<TTimeRef>(*ini, s, u"UseCreationTime"_s, trModify, trBoth);
        TDateTime dayTime = 0, dat1 = 0, dat2 = 0;
        const QString defDayTime = QLocale().toString(QTime(6, 0), DispShortTimeFormat);
        // A missing DayTime key still reads, as 06:00, but a missing DateFrom or DateTo does not.
        // A section without dates therefore ends up with the filter off, whatever its TimeMode
        // says.
        const bool okTime = ReadTaskTime(ini->ReadString(s, u"DayTime"_s, defDayTime), dayTime);
        const bool ok1 = ReadTaskDate(ini->ReadString(s, u"DateFrom"_s, QString()), dat1);
        const bool ok2 = ReadTaskDate(ini->ReadString(s, u"DateTo"_s, QString()), dat2);
        if (okTime)
            e.TmPeriod.DayTime = dayTime;
        if (ok1)
            e.TmPeriod.Dat1 = dat1;
        if (ok2)
            e.TmPeriod.Dat2 = dat2;
        if (!okTime || !ok1 || !ok2)
            e.TmPeriod.Mode = tmAll;
        e.SizeLimits.Mode = ReadRanged<TSizeMode>(*ini, s, u"SizeMode"_s, szAll, szBetween);
        // A size that does not read leaves the limit at the value the new entry already has.
        ReadInt64Text(ini->ReadString(s, u"MinSize"_s, QString()), e.SizeLimits.MinSize);
        ReadInt64Text(ini->ReadString(s, u"MaxSize"_s, QString()), e.SizeLimits.MaxSize);
        const int attr = ini->ReadInteger(s, u"Attributes"_s, 0);
        // Four two-bit modes share one number, from the lowest bits up: archive, read-only,
        // hidden, system. For 36 the shifts by 0, 2, 4 and 6 give 0, 1, 2 and 0. A two-bit value
        // beyond amExclude counts as amIgnore.
        const auto attrMode = [attr](int shift) {
            const int v = (attr >> shift) & 3;
            return v <= amExclude ? TAttrMode(v) : amIgnore;
        };
        e.Attributes = {attrMode(0), attrMode(2), attrMode(4), attrMode(6)};
        // Only the lowest bit is used, so a damaged number still gives one of two modes.
        e.InclMode = TIncludeMode(ini->ReadInteger(s, u"BackupMode"_s, 0) & 1);
        for (const QString& t : ReadCommaText(ini->ReadString(s, u"Include"_s, QString())))
            e.Include.Add(t);
        for (const QString& t : ReadCommaText(ini->ReadString(s, u"Exclude"_s, QString())))
            e.Exclude.Add(t);
        e.ICount = ini->ReadInteger(s, u"FileCount"_s, -1);
        const bool hasH = ini->ValueExists(s, u"ByteCountH"_s);
        const bool hasL = ini->ValueExists(s, u"ByteCountL"_s);
        if (!hasH && !hasL) {
            e.IBytes = -1;
        } else {
            // The size is kept in two 32-bit halves: 5000000000 is high 1 and low 705032704. A low
            // half from 2147483648 up is stored as a negative number, and the cast to quint32
            // brings it back. Multiplying instead of shifting keeps a negative high half well
            // defined.
            const qint64 high = ini->ReadInteger(s, u"ByteCountH"_s, -1);
            const quint32 low = quint32(ini->ReadInteger(s, u"ByteCountL"_s, -1));
            e.IBytes = high * (qint64(1) << 32) + qint64(low);
        }
        e.SyncCount = quint32(ini->ReadInteger(s, u"SyncCount"_s, 0));
        // Once one entry lacks its statistics, the later ones are rebuilt too.
        if (e.ICount < 0 || e.IBytes < 0)
            statsMissing = true;
        e.DirMask = ReadCommaText(ini->ReadString(s, u"DirFilter"_s, QString()));
        e.IncludeDirs = ini->ReadBool(s, u"IncludeDirs"_s, false);
        // Counts beyond the keys of the section are damage; they would only add empty values.
        const int subCount
            = std::min<int>(ini->ReadInteger(s, u"SubCount"_s, 0), int(ini->ReadSection(s).size()));
        if (subCount > 0) {
            e.SubDirList.Clear();
            QStringList tagged;
            for (int j = 0; j < subCount; ++j) {
                const QString v = Unquoted(ini->ReadString(s, Numbered(u"SubDir"_s, j), QString()));
                // Only paths below the source are taken; a full path is of another folder.
                if (v.isEmpty() || v.startsWith(u'/') || v.startsWith(u'\\') || v.contains(u':')
                    || v.split(u'/').contains(u".."_s))
                    continue;
                // The stored paths are relative, so they follow the source when it is replaced or
                // its placeholders expand differently.
                tagged.append(AddTrailingDelimiter(AddPath(e.SPath, v)));
            }
            // All at once: one by one, each would move the sorted list.
            e.SubDirList.AddPaths(tagged, false);
        }
        // Numbers the types by their place in the list, so both lists have to be complete by now.
        for (TTypeList* list : {&e.Include, &e.Exclude})
            for (int k = 0; k < list->Count(); ++k) {
                auto data = std::make_unique<TExtListData>();
                data->Index = k;
                list->SetData(k, std::move(data));
            }
        // Counts stored for the original folder say nothing about a replacement, so that entry is
        // marked for an update even when its numbers are present.
        e.DoUpdate = statsMissing || replaced;
        FEditor->ShowSourceEntry(e);
        SourceDirs.push_back(std::move(entry));
    }
    ini.reset();
    if (stopped)
        return false;

    bool anyFilters = false;
    for (const auto& e : SourceDirs)
        anyFilters = anyFilters || (e->Selected && !e->DirMask.isEmpty());
    // The status is shown only if at least one enabled entry has directory masks; the loop inside
    // repeats the same condition for each entry.
    if (anyFilters) {
        FEditor->ShowStatus(u"Quillon - "_s + _("Backup task") + u": "_s + TaskBaseName(aTaskPath),
                            _("Applying directory filters"));
        for (const auto& e : SourceDirs)
            if (e->Selected && !e->DirMask.isEmpty()) {
                FEditor->ShowStatus(QString(), e->SPath);
                ApplyDirFilterList(*e, true);
            }
        FEditor->HideStatus();
    }
    FEditor->RefreshAfterRead();
    // A full read began with SetTaskDefaults, which left the status at esNew. The data now matches
    // the file.
    FEditor->ChangeEditStatus(esSaved);
    if (replaced && !SourceDirs.empty())
        FEditor->ScanSourceDir(*SourceDirs.front());
    return true;
}

// Tells whether the file about to be written will contain passwords, keys or enciphered commands;
// both writers pass the answer to SetPrivate. Without sources WriteTaskFile stores a short form
// with none of these, hence the early false. The encryption password counts only when fixed, as it
// is not written otherwise.
bool TTaskData::HoldsSecrets(bool withSources) const
{
    if (!withSources)
        return false;
    return !TaskPwd.isEmpty() || (FixPassword && !CryptPwd.isEmpty()) || !UserPwd.isEmpty()
        || !FtpPar.Password.isEmpty() || !FtpPar.Proxy.Password.isEmpty()
        || !MailData.Password.isEmpty() || !MailData.CryptKey.isEmpty() || CmdEnc == 1
        || NeedsCipher(BuPreCmd.Command) || NeedsCipher(BuPostCmd.Command);
}

// Counterpart of ReadGlobal. It is not const because it may reset SyncMode.
void TTaskData::WriteGlobal(TUnicodeIniFile& ini)
{
    const auto str = [&](const QString& key, const QString& v) { ini.WriteString(Global, key, v); };
    const auto num = [&](const QString& key, int v) { ini.WriteInteger(Global, key, v); };
    const auto flag = [&](const QString& key, bool v) { ini.WriteBool(Global, key, v); };

    flag(u"FtpBackup"_s, BuFtp);
    str(u"Destination"_s, Destination);
    str(u"Note"_s, NoteToStored(TaskNote));
    str(u"TaskPwd"_s, EncryptStoredPassword(TaskPwd));
    str(u"DriveId"_s, DriveId);
    WriteFtpParams(ini, FtpSection, FtpPar);
    num(u"Speed"_s, MaxRate);
    flag(u"MaxLoad"_s, FullSpeed);
    num(u"Priority"_s, TaskPriority);
    num(u"SendMail"_s, MailMode);
    WriteMailData(ini, MailSection, MailData);
    flag(u"DeleteFile"_s, DeleteFile);
    num(u"DeleteDirs"_s, DelSourceDelDir);
    flag(u"Verify"_s, Verify);
    flag(u"UseVss"_s, UseVss);
    flag(u"Compress"_s, Compress);
    flag(u"CompressAsZip"_s, CompressAsZip && Compress);
    str(u"NoCompTypes"_s, AktNoComp.isEmpty() ? u"#"_s : ListToCommaText(AktNoComp));
    num(u"Encrypt"_s, Encrypt);
    ini.DeleteKey(Global, u"EncrypFilenames"_s);
    flag(u"EncryptFilenames"_s, EncryptFilenames && Encrypt > 0);
    // Marks that encryption was switched on or off since the state held in LastCrypt. Going from 0
    // to 2 sets the flag, going from 1 to 3 does not. WriteRunStatus clears it after a run.
    flag(u"ChangedEnc"_s, (Encrypt > 0 && LastCrypt == 0) || (Encrypt == 0 && LastCrypt != 0));
    flag(u"FixPassword"_s, FixPassword);
    // An empty text is written when the password is not fixed, so one saved earlier does not stay
    // in the file.
    str(u"Password"_s, FixPassword ? EncryptStoredPassword(CryptPwd) : QString());
    num(u"ChangeNames"_s, FnMode);
    num(u"BufferSize"_s, TaskBufferSize);
    num(u"Timeout"_s, CopyTimeout);
    num(u"TimeoutMax"_s, TimeOutMax);
    num(u"LogFile"_s, ShowErrors ? TaskProtMode | LogErrorWindowFlag : TaskProtMode & ~LogErrorWindowFlag);
    str(u"LogName"_s, TaskLogName);
    num(u"Timespan"_s, DeltaTime);
    num(u"IgnoreDst"_s, DstIgnore);
    num(u"CompareMode"_s, CompareMode);
    flag(u"IgnoreJunctions"_s, IgnoreJunctions);
    flag(u"AllowJunctions"_s, UseJunctions);
    flag(u"FollowJunctions"_s, FollowJunctions);
    flag(u"ScanDirectories"_s, ScanDirs);
    flag(u"NoWriteCache"_s, NoWriteCache);
    flag(u"TimestampFile"_s, WriteTsFile);
    flag(u"SkipUnavailDir"_s, SkipDir);
    flag(u"AllowDisplayOff"_s, DisplayOff);
    flag(u"NoVolumeCheck"_s, NoVolCheck);
    num(u"ReplMode"_s, ReplMode);
    num(u"ReplChar"_s, ReplChar.unicode());
    ini.WriteString(UserSection, u"Username"_s, UserAccount);
    ini.WriteString(UserSection, u"Password"_s, EncryptStoredPassword(UserPwd));
    num(u"DestMode"_s, DestMode);
    str(u"ZipDefault"_s, UserZipName);
    str(u"ZipName"_s, StoredZipName(DestMode, ZipName));
    ini.WriteInt64(Global, u"ZipSize"_s, MaxZipSize);
    // Clearing the destination and synchronising exclude each other, and clearing wins. The field
    // is changed too, so memory and file agree.
    if (ClearDest)
        SyncMode = 0;
    num(u"SyncMode"_s, SyncMode);
    flag(u"SyncBefore"_s, SyncBefore);
    flag(u"UseRecycler"_s, UseRecycler);
    flag(u"BakFiles"_s, BakFiles);
    num(u"BakSecMode"_s, BakSec.DirMode);
    str(u"BakPrefix"_s, BakSec.DirPrefix);
    str(u"BakSuffix"_s,
        EncodeBakSuffix(BakSec.FileSuffix, BakSec.MaxHist, BakSec.MinHist, BakSec.AgeInWeeks));
    flag(u"SyncFiles"_s, SyncFiles);
    num(u"SyncSecMode"_s, SyncSec.DirMode);
    str(u"SyncPrefix"_s, SyncSec.DirPrefix);
    str(u"DirSuffix"_s, SyncSec.DirSuffix);
    str(u"SyncSuffix"_s, SyncSec.FileSuffix);
    flag(u"CopySummary"_s, CopySummary);
    flag(u"CopyAltStreams"_s, CopyAltStreams);
    flag(u"CopyPermissions"_s, CopyPermissions);
    flag(u"CreationTime"_s, CreationTime);
    flag(u"CopyNoAttributes"_s, CopyNoAttributes);
    flag(u"EmptyDirs"_s, EmptyDirs);
    // A command that the plain form would change is stored enciphered, and with it the other.
    const bool cipher
        = CmdEnc == 1 || NeedsCipher(BuPreCmd.Command) || NeedsCipher(BuPostCmd.Command);
    // One key covers both commands, so they have to share a form. With the command echo #1 the key
    // becomes 1 although CmdEnc may be 0; CmdEnc itself changes at the next read.
    num(u"EncryptCommands"_s, cipher ? 1 : CmdEnc);
    const auto command
        = [&](const QString& c) { return cipher ? EncryptStoredText(c) : PlainToStored(c); };
    str(u"PreCommand"_s, command(BuPreCmd.Command));
    num(u"PreWait"_s, BuPreCmd.Wait);
    num(u"PreErrorLevel"_s, BuPreCmd.ErrorLevel);
    str(u"PostCommand"_s, command(BuPostCmd.Command));
    num(u"PostWait"_s, BuPostCmd.Wait);
    num(u"PostConditions"_s, BuPostCmd.ErrorLevel);
    flag(u"ClearDest"_s, ClearDest);
    flag(u"ArchBit"_s, ArchBit);
    flag(u"UseArch"_s, UseArch);
    flag(u"OnlyArch"_s, OnlyArch);
    num(u"BackupCount"_s, BackupCount);
    str(u"LastBackup"_s, LastBackupText);
}

void TTaskData::WriteSource(TUnicodeIniFile& ini, const QString& s, const TExtensionList& e)
{
    // Removes what a longer list left behind, such as SubDir keys above the new count.
    ini.EraseSection(s);
    ini.WriteBool(s, u"Enabled"_s, e.Selected);
    // The path is written with its placeholders, not as expanded in SPath, so it is resolved anew
    // at each read.
    ini.WriteString(s, u"Source"_s, e.VPath);
    ini.WriteString(s, u"Volume"_s, e.VName);
    ini.WriteInteger(s, u"FileMode"_s, e.SubDirMode);
    ini.WriteBool(s, u"Regular"_s, e.FFilter->Regular());
    ini.WriteInteger(s, u"FilterMode"_s, e.FFilter->Mode());
    ini.WriteString(s, u"Filter"_s, e.FFilter->Filter());
    ini.WriteBool(s, u"ExtRegular"_s, e.EFilter->Regular());
    ini.WriteInteger(s, u"ExtFilterMode"_s, e.EFilter->Mode());
    ini.WriteString(s, u"ExtFilter"_s, e.EFilter->Filter());
    ini.WriteInteger(s, u"TimeMode"_s, e.TmPeriod.Mode);
    ini.WriteInteger(s, u"UseCreationTime"_s, e.TmPeriod.TmRef);
    ini.WriteInteger(s, u"Days"_s, e.TmPeriod.Days);
    // Times and dates go out as text in the display formats, the ones that ReadTaskTime and
    // ReadTaskDate try.
    ini.WriteString(s, u"DayTime"_s, TaskTimeText(e.TmPeriod.DayTime));
    ini.WriteString(s, u"DateFrom"_s, TaskDateText(e.TmPeriod.Dat1));
    ini.WriteString(s, u"DateTo"_s, TaskDateText(e.TmPeriod.Dat2));
    ini.WriteInteger(s, u"SizeMode"_s, e.SizeLimits.Mode);
    ini.WriteInt64(s, u"MinSize"_s, e.SizeLimits.MinSize);
    ini.WriteInt64(s, u"MaxSize"_s, e.SizeLimits.MaxSize);
    // Packs the four modes in the layout that attrMode in ReadTaskFile takes apart: read-only 1
    // and hidden 2 give 4 + 32 = 36.
    ini.WriteInteger(s, u"Attributes"_s,
                     e.Attributes.Archive + 4 * e.Attributes.ReadOnly + 16 * e.Attributes.Hidden
                         + 64 * e.Attributes.System);
    ini.WriteInteger(s, u"FileCount"_s, e.ICount);
    // The shift keeps the sign, so -1 for an unknown size is split into -1 and -1. Reading joins
    // them as -4294967296 + 4294967295, which is -1 again.
    ini.WriteInteger(s, u"ByteCountH"_s, int(e.IBytes >> 32));
    ini.WriteInteger(s, u"ByteCountL"_s, qint32(quint32(quint64(e.IBytes) & 0xFFFFFFFFu)));
    ini.WriteInteger(s, u"SyncCount"_s, int(e.SyncCount));
    ini.WriteInteger(s, u"BackupMode"_s, e.InclMode);
    // Only the list that belongs to the current mode is saved; the other one does not outlive the
    // save.
    if (e.InclMode == buExclude) {
        ini.DeleteKey(s, u"Include"_s);
        ini.WriteString(s, u"Exclude"_s, ListToCommaText(e.Exclude.Names()));
    } else {
        ini.WriteString(s, u"Include"_s, ListToCommaText(e.Include.Names()));
        ini.DeleteKey(s, u"Exclude"_s);
    }
    ini.WriteString(s, u"DirFilter"_s, ListToCommaText(e.DirMask));
    ini.WriteBool(s, u"IncludeDirs"_s, e.IncludeDirs);
    int count = 0;
    const QString base = AddTrailingDelimiter(e.SPath);
    for (int j = 0; j < e.SubDirList.Count(); ++j) {
        // Folders that came from the directory filter are left out, because ReadTaskFile applies
        // the masks again. Folders that no longer exist are dropped as well.
        if (e.SubDirList.ByFilter(j) || !QFileInfo(e.SubDirList[j]).isDir())
            continue;
        // The counter moves only for folders actually written, so the numbers have no gaps and
        // SubCount below fits them. The path is made relative because the reader rejects full
        // paths.
        ini.WriteString(s, Numbered(u"SubDir"_s, count++),
                        QuotedIfBlank(MakeRelativePath(base, e.SubDirList[j])));
    }
    ini.WriteInteger(s, u"SubCount"_s, count);
}

// Saves the whole task and returns false after showing a dialog if that fails. The order argument
// selects and arranges the sources by their position in SourceDirs; without it they are all
// written as they stand. An export leaves both remembered task names alone.
bool TTaskData::WriteTaskFile(const QString& aFileName,
                              const std::optional<std::vector<int>>& order, bool exportOnly)
{
    FEditor->AddDestinationHistory(Destination);
    if (!exportOnly)
        LoadedTaskName = aFileName;
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(aFileName, true);
        // The stored secrets are only hidden, so others must not read them.
        ini->SetPrivate(HoldsSecrets(!SourceDirs.empty()));
        ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
        ini->WriteProgramInfo(u"Version"_s, GetVersionText(3, u"6.0"_s));
        // Without sources just the destination, compression and layout settings are kept, and
        // erasing the section first drops all others. Reading such a file gives defaults for the
        // rest.
        if (SourceDirs.empty()) {
            ini->EraseSection(Global);
            ini->WriteString(Global, u"Destination"_s, Destination);
            ini->WriteBool(Global, u"Compress"_s, Compress);
            ini->WriteBool(Global, u"CompressAsZip"_s, CompressAsZip && Compress);
            ini->WriteString(Global, u"NoCompTypes"_s, ListToCommaText(AktNoComp));
            ini->WriteInteger(Global, u"DestMode"_s, DestMode);
            ini->WriteString(Global, u"ZipDefault"_s, UserZipName);
            ini->WriteString(Global, u"ZipName"_s, StoredZipName(DestMode, ZipName));
            ini->WriteString(Global, u"LastBackup"_s, LastBackupText);
            ini->WriteInteger(Global, u"DirCount"_s, 0);
        } else {
            WriteGlobal(*ini);
            int written = 0;
            // Empty masks are skipped and not counted, so the numbering stays without gaps.
            for (const QString& m : MaskExprs) {
                if (m.isEmpty())
                    continue;
                ini->WriteString(DirFilterSection, Numbered(u"Mask"_s, written++),
                                 QuotedIfBlank(m));
            }
            ini->WriteInteger(DirFilterSection, u"Count"_s, written);
            // Positions outside the list are dropped, and sections are numbered by their place in
            // the output. With three sources the order 2, 0, 9 writes entry 2 as Dir000, entry 0
            // as Dir001 and a DirCount of 2.
            std::vector<int> positions;
            if (order) {
                positions = *order;
            } else {
                for (size_t i = 0; i < SourceDirs.size(); ++i)
                    positions.push_back(int(i));
            }
            std::vector<int> valid;
            for (int p : positions)
                if (p >= 0 && p < int(SourceDirs.size()))
                    valid.push_back(p);
            ini->WriteInteger(Global, u"DirCount"_s, int(valid.size()));
            for (size_t k = 0; k < valid.size(); ++k)
                WriteSource(*ini, Numbered(u"Dir"_s, int(k)), *SourceDirs[valid[k]]);
        }
        if (!exportOnly)
            ActTaskName = aFileName;
        // Closed explicitly inside the try block, so that an error while writing reaches the
        // handler below and the user is told.
        ini->Close();
    } catch (const EQvError& e) {
        QString msg = _("Error saving task \"%s\"!").replace(u"%s"_s, aFileName);
        // This one error adds its own text to the message; for the others the general sentence has
        // to do.
        if (dynamic_cast<const ECipherLengthError*>(&e))
            msg += u"\n"_s + e.Message();
        ErrorDialog(msg);
        return false;
    }
    return true;
}

// Records a finished run in an existing task file without rewriting the other settings, and brings
// the matching fields in memory up to date. Problems go to the run's log instead of a dialog, and
// nothing is returned. An empty name is skipped silently, a missing file is logged.
void TTaskData::WriteRunStatus(const QString& aFileName, TTaskLogSink& log)
{
    const QString failed = u"  *** "_s + _("Could not update task file: \"%s\"");
    const QFileInfo info(aFileName);
    if (!info.exists()) {
        if (!aFileName.isEmpty())
            log.WriteLine(QString(failed).replace(u"%s"_s, aFileName));
        return;
    }
    // A link is updated at its target, which then stays a file the link points to.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : aFileName;
    // Attributes such as read-only could block the write, so they are cleared now and put back at
    // the end, after a failure as well. A negative result means they could not be read, and then
    // neither step is done.
    const int attr = FileGetAttr(target, true);
    // A write that the attributes still prevent fails below and is logged there.
    if (attr >= 0)
        (void)FileSetAttr(target, 0, true);
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(target, false);
        // A file an older version left readable by others is closed to them with this update.
        ini->SetPrivate(HoldsSecrets(!SourceDirs.empty()));
        ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
        ini->WriteProgramInfo(u"Version"_s, GetVersionText(3, u"6.0"_s));
        ini->DeleteKey(Global, u"Program"_s);
        ini->DeleteKey(Global, u"Version"_s);
        EncChg = false;
        // Becomes the new reference for ChangedEnc. Just 0 or 1 is stored, since WriteGlobal only
        // tests for zero.
        LastCrypt = Encrypt > 0 ? 1 : 0;
        ini->WriteBool(Global, u"ChangedEnc"_s, false);
        // The counter of a task run this often stays at its largest value.
        if (BackupCount < std::numeric_limits<int>::max())
            ++BackupCount;
        ini->WriteInteger(Global, u"BackupCount"_s, BackupCount);
        // The start of the run is recorded, not its end, so a file changed while it was running
        // counts as later than the backup.
        LastBackupTime = RunStartTime;
        LastBackupText = TaskDateTimeText(RunStartTime);
        ini->WriteString(Global, u"LastBackup"_s, LastBackupText);
        for (size_t i = 0; i < SourceDirs.size(); ++i) {
            const QString s = Numbered(u"Dir"_s, int(i));
            const TExtensionList& e = *SourceDirs[i];
            ini->WriteInteger(s, u"FileCount"_s, e.ICount);
            ini->WriteInteger(s, u"ByteCountH"_s, int(e.IBytes >> 32));
            ini->WriteInteger(s, u"ByteCountL"_s, qint32(quint32(quint64(e.IBytes) & 0xFFFFFFFFu)));
            ini->WriteInteger(s, u"SyncCount"_s, int(e.SyncCount));
        }
        // A failed write gets the line that names the task file as the caller gave it, not the
        // target of a link. Other errors go to the outer handler and are logged with their own
        // text.
        try {
            ini->Close();
        } catch (const EWriteError&) {
            log.WriteLine(QString(failed).replace(u"%s"_s, aFileName));
        }
    } catch (const EQvError& e) {
        log.WriteLine(u"  *** "_s + e.Message());
    }
    // The status is written either way; attributes that cannot be put back are not worth a
    // line in the run's log.
    if (attr >= 0)
        (void)FileSetAttr(target, quint32(attr), true);
}

} // namespace qv
