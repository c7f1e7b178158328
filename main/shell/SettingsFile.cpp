/*
 * Finds the program's ini file, reads its [Config] section into the settings record and the
 * window's share, and writes both back. At start, the folders from StandardSettingsFolders go
 * through ChooseSettingsDir and then ChooseSettingsFile, and the resulting name goes to
 * LoadSettingsFile. Reading works on top of what the record already holds, so SetDefaultSettings
 * belongs before it. Loading also sets program-wide variables such as IniName, ActiveTaskDir and
 * ProgramLogName; SaveSettingsFile later writes to IniName, and the automatic slots look for moved
 * task files in ActiveTaskDir, so both depend on an earlier load.
 */
#include "shell/SettingsFile.h"

#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "platform/PlatformDefs.h"
#include "task/Crypt.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

const QString Config = ConfigSection.toString();

// This is no pure test: mkpath creates the folder with all missing parents and also succeeds when
// it already exists. An empty name counts as not usable, which the callers rely on for folders
// that are not set.
bool CanMakeDir(const QString& dir)
{
    return !dir.isEmpty() && QDir().mkpath(dir);
}

QString IniOf(const QString& programName)
{
    return programName + u".ini"_s;
}

// Only "ini" in any case counts, so "my.INI" passes while "my.cfg" does not.
bool HasIniExt(const QString& name)
{
    return GetExt(name).compare(u"ini"_s, Qt::CaseInsensitive) == 0;
}

// A folder of the command line: relative ones lie below the task folder.
QString ResolveCmdDir(const QString& dir)
{
    // Reads ActiveTaskDir, so the task folder must be settled before a log or temp folder is
    // resolved. cleanPath drops a trailing delimiter, which is why the callers add it again.
    return QDir::cleanPath(MakeAbsolutePath(ActiveTaskDir, dir));
}

TDateTime Today()
{
    // The whole part of a TDateTime is the day and the fraction the time of day, so rounding down
    // leaves midnight of today.
    return std::floor(Now());
}

} // namespace

void SetDefaultSettings(TQvSettings& s, const QString& defTaskDir)
{
    // Starting from a fresh record gives every field not named below the default of its type, so
    // nothing of an earlier state survives a reset.
    s = TQvSettings();
    s.CopySettings.NoCompress = DefaultNoCompress.toString();
    s.CopySettings.CompMode = 0;
    s.CopySettings.BufferSize = 4 * 1024 * 1024;
    s.CopySettings.FTPBufferSize = 256 * 1024;
    s.SecCopySettings.BakPrefix = u"~"_s;
    s.SecCopySettings.SyncPrefix = u"_"_s;
    s.SecCopySettings.BakSuffix = u"bak"_s;
    s.SecCopySettings.SyncSuffix = u"sync"_s;
    s.ViewSettings.PlaySound = true;
    s.ViewSettings.ShowToolTips = true;
    s.ViewSettings.ShowNotifications = s.ViewSettings.ShowToolTips;
    s.ViewSettings.DarkMode = true;
    s.ViewSettings.AutoWaitTime = 5;
    s.ViewSettings.ComBgCol = 0xA0FFFF;
    s.ViewSettings.ComFgCol = 255;
    s.StartSettings.FailNotification = true;
    s.StartSettings.ScanOnStart = true;
    s.StartSettings.CheckUpdates = true;
    s.StartSettings.ProxySettings.Port = 80;
    s.StartSettings.StartupDelay = 10;
    s.ShutdownSettings.DownMode = dmShutdown;
    s.LogSettings.LogMode = 0x39;
    s.LogSettings.LogSize = 1000;
    s.LogSettings.MailLogPrefix = u"QV"_s;
    s.LogSettings.LogDelSettings = {3, 6, 1, Today()};
    s.OtherSettings.DefDriveId = GetDefaultDriveId();
    s.OtherSettings.MinPwdLength = 6;
    s.OtherSettings.MaxWaitTime = 2;
    s.OtherSettings.UseWizard = true;
    s.Directories.TaskDir = defTaskDir;
    s.Directories.UseTaskDir = true;
    s.Directories.UseLogDir = true;
    s.Directories.UseTempDir = true;
}

TSettingsFolders StandardSettingsFolders()
{
    TSettingsFolders f;
    QString documents, programFiles;
    GetStandardDirs(f.PerUserDir, documents, programFiles);
    f.AppDataDir = GetAppDataDir();
    // Without a configuration folder PerUserDir must be empty too, since ChooseSettingsDir tests
    // only that field to fall back to the program folder.
    if (f.AppDataDir.isEmpty())
        f.PerUserDir.clear();
    else
        f.AppDataDir = AddTrailingDelimiter(f.AppDataDir);
    f.ProgramDir = PrgPath;
    f.ProgramOnUsbDrive = IsUsbDrive(PrgPath);
    f.IniPathValue = GetIniPathOverride(QString());
    return f;
}

QString ChooseSettingsDir(const TSettingsFolders& folders, TIniLoc& iniLoc)
{
    iniLoc = ilNormal;
    // Tested before IniPathValue, so a stored IniPath has no effect on a USB drive or without a
    // per-user folder, and iniLoc then stays ilNormal.
    if (folders.PerUserDir.isEmpty() || folders.ProgramOnUsbDrive)
        return folders.ProgramDir;
    if (!folders.IniPathValue.isEmpty()) {
        iniLoc = ilRegistry;
        return AddTrailingDelimiter(folders.IniPathValue);
    }
    return folders.PerUserDir;
}

// Sets iniLoc only when a name was given on the command line; otherwise the value from
// ChooseSettingsDir stays, so that call comes first with the same variable. The folder strings are
// joined to file names without a separator and must therefore end with a delimiter.
QString ChooseSettingsFile(const QString& cmdIniName, const QString& settingsDir,
                           const TSettingsFolders& folders, const QString& programName,
                           TIniLoc& iniLoc)
{
    const QString inSettingsDir = settingsDir + IniOf(programName);
    QString name;
    if (cmdIniName.isEmpty()) {
        // The folder has to exist before the import below can put a file into it.
        if (!CanMakeDir(settingsDir))
            return folders.PerUserDir + IniOf(programName);
        if (!folders.AppDataDir.isEmpty())
            ImportOldVersionFile(folders.AppDataDir, inSettingsDir);
        name = inSettingsDir;
    } else {
        name = ExpandPathPlaceholders(cmdIniName);
        // Four forms are told apart. With program name "Prog", "work" becomes "work.ini" in the
        // settings folder, "sub/work" becomes "sub/work.ini" below the current folder, "/data/"
        // becomes "/data/Prog.ini", and "/data/work" becomes "/data/work.ini".
        if (!name.startsWith(PathDelim)) {
            if (!name.contains(PathDelim)) {
                // For a bare name any dot counts as an extension, so "my.cfg" stays as it is,
                // whereas the forms with a path below demand "ini" and turn "sub/my.cfg" into
                // "sub/my.cfg.ini".
                name = settingsDir + name;
                if (!QFileInfo(name).fileName().contains(u'.'))
                    name += u".ini"_s;
            } else {
                if (!HasIniExt(name))
                    name += u".ini"_s;
                name = QDir::current().absoluteFilePath(name);
            }
        } else if (name.endsWith(PathDelim)) {
            name += IniOf(programName);
        } else if (!HasIniExt(name)) {
            name += u".ini"_s;
        }
        name = QDir::cleanPath(name);
        iniLoc = ilCommand;
    }
    // An existing file is taken as it is. For a new one the folder is created here, so that a
    // later save finds it.
    if (!QFileInfo::exists(name) && !CanMakeDir(QFileInfo(name).path()))
        name = inSettingsDir;
    return name;
}

int PackLogDelSettings(const TDateSelection& sel)
{
    // Count has twelve bits, so 4095 is the largest value that survives; more would run into the
    // bits of Mode. Count 6, Mode 3 and Auto 2 give 6 + 0x3000 + 0x10000 = 0x13006.
    int value = sel.Count & 0xFFF;
    // A Mode outside 1 to 4 adds nothing and is read back as 0. Likewise any Auto other than 2
    // comes back as 1.
    if (sel.Mode >= 1 && sel.Mode <= 4)
        value += sel.Mode * 0x1000;
    if (sel.Auto == 2)
        value += 0x10000;
    return value;
}

TDateSelection UnpackLogDelSettings(int value)
{
    TDateSelection sel;
    sel.Count = value & 0xFFF;
    // Takes bits 12 to 15 alone, so the Auto flag in bit 16 does not disturb it: 0x13006 gives
    // Mode 3. The values 5 to 15 fit into these bits but are no valid Mode and become 0.
    const int mode = (value >> 12) & 0xF;
    sel.Mode = mode >= 1 && mode <= 4 ? mode : 0;
    sel.Auto = (value & 0x10000) != 0 ? 2 : 1;
    // The date is not part of the packed number, so each reading starts with the current day.
    sel.Date = Today();
    return sel;
}

// The order of the blocks matters: the task folder comes first because relative log and temp
// folders are resolved against it, and IniName must already be set because the log name is derived
// from it. Many keys default to the value s holds on entry, others to fixed numbers.
void ReadConfigSection(const TMemIniFile& ini, TQvSettings& s, TMainConfig& m)
{
    const auto str
        = [&](const QString& key, const QString& def) { return ini.ReadString(Config, key, def); };
    const auto num = [&](const QString& key, int def) { return ini.ReadInteger(Config, key, def); };
    const auto flag = [&](const QString& key, bool def) { return ini.ReadBool(Config, key, def); };

    TFormPos& pos = m.FormPos;
    pos.xprim = num(u"Left"_s, m.Left);
    // A file without MultLeft may hold this position under DualMonPos, a key that
    // WriteConfigSection removes. Only when both are missing does the current window position
    // count.
    pos.xmult = ini.ValueExists(Config, u"MultLeft"_s) ? num(u"MultLeft"_s, m.Left)
                                                       : num(u"DualMonPos"_s, m.Left);
    pos.yprim = num(u"Top"_s, m.Top);
    // Falls back to the Top value just read, not to the current window position, so a file with
    // Top=40 and no MultTop gives 40 for both.
    pos.ymult = num(u"MultTop"_s, pos.yprim);
    pos.w = num(u"Width"_s, m.DefWidth);
    // Anything below the minimum, including zero and negative numbers, is replaced by the default
    // width rather than raised to the minimum. The height is treated the same way.
    if (pos.w < m.MinWidth)
        pos.w = m.DefWidth;
    pos.h = num(u"Height"_s, m.DefHeight);
    if (pos.h < m.MinHeight)
        pos.h = m.DefHeight;
    pos.dpi = num(u"PixelsPerInch"_s, m.PixelsPerInch);

    ErrorCount = num(u"ErrorCount"_s, 0);
    m.LastError = num(u"LastError"_s, 0);
    m.LastExpDir = str(u"LastExport"_s, m.LastExpDir);

    TQvDirectories& dirs = s.Directories;
    // Kept exactly as read, even when the command line overrides it, because the save needs the
    // original text.
    m.StoredTaskDir = str(u"JobDir"_s, QString());
    dirs.UseTaskDir = m.CmdTaskDir.isEmpty();
    dirs.TaskDir = dirs.UseTaskDir
        ? (m.StoredTaskDir.isEmpty() ? QString() : AddTrailingDelimiter(m.StoredTaskDir))
        : AddTrailingDelimiter(m.CmdTaskDir);
    // The default folder is represented by an empty TaskDir, so the save stores an empty JobDir
    // and a later start again takes whatever DefTaskDir is then.
    if (!dirs.TaskDir.isEmpty() && SameDirName(dirs.TaskDir, m.DefTaskDir))
        dirs.TaskDir.clear();
    // Fails for an empty TaskDir as well as for a folder that cannot be made; both cases lead to
    // DefTaskDir.
    if (CanMakeDir(dirs.TaskDir)) {
        ActiveTaskDir = dirs.TaskDir;
    } else {
        dirs.TaskDir.clear();
        ActiveTaskDir = m.DefTaskDir;
        // Called for its effect of creating the folder; the result changes nothing, as there is no
        // further fallback.
        CanMakeDir(ActiveTaskDir);
    }

    TQvCopySettings& copy = s.CopySettings;
    const QString storedTypes = str(u"NoCompress"_s, QString());
    // The built-in types are added on each reading, so deleting one of them from the file has no
    // lasting effect. As the saved list already contains them, duplicates have to be removed here,
    // or the list would grow with each load and save.
    copy.NoCompress = UniqueCommaText(storedTypes.isEmpty()
                                          ? DefaultNoCompress.toString()
                                          : storedTypes + u',' + DefaultNoCompress.toString());
    // These three fall back to fixed numbers and not to what s holds. They repeat the values of
    // SetDefaultSettings, so a change there has to be made here too.
    copy.BufferSize = num(u"BufferSize"_s, 4 * 1024 * 1024);
    copy.FTPBufferSize = num(u"FtpBufferSize"_s, 256 * 1024);
    copy.CompMode = num(u"CompPref"_s, 0);

    TQvSecCopySettings& sec = s.SecCopySettings;
    sec.BakPrefix = str(u"BakPrefix"_s, sec.BakPrefix);
    sec.SyncPrefix = str(u"SyncPrefix"_s, sec.SyncPrefix);
    sec.BakSuffix = str(u"BakSuffix"_s, sec.BakSuffix);
    sec.SyncSuffix = str(u"SyncSuffix"_s, sec.SyncSuffix);

    TQvViewSettings& view = s.ViewSettings;
    // No key of [Config] fills this. The reset drops what an earlier load left, so code that sets
    // the window actions has to run after this function.
    view.WindowActions = TWindowActions();
    view.SizeProgress = flag(u"SizeProgress"_s, false);
    view.InstantShowTask = flag(u"InstantShow"_s, false);
    view.StatusOnTop = flag(u"StatusOnTop"_s, false);
    view.PlaySound = flag(u"PlaySound"_s, true);
    view.ShowToolTips = flag(u"ShowHints"_s, true);
    // Without a key of its own this follows ShowHints: a file with tool tips switched off and no
    // ShowNotifications gets no notifications either.
    view.ShowNotifications = flag(u"ShowNotifications"_s, view.ShowToolTips);
    view.AutoWaitTime = num(u"WaitTime"_s, view.AutoWaitTime);
    view.ComBgCol = num(u"CommentBgColor"_s, view.ComBgCol);
    view.ComFgCol = num(u"CommentFgColor"_s, view.ComFgCol);
    view.CustomCols = str(u"CustomColors"_s, QString());

    TQvStartSettings& start = s.StartSettings;
    start.NoSplashScreen = flag(u"NoSplash"_s, false);
    start.FailNotification = flag(u"NotifyFailure"_s, true);
    start.ScanOnStart = flag(u"ScanDir"_s, true);
    start.StartupDelay = num(u"Startup"_s, start.StartupDelay);

    TQvShutdownSettings& down = s.ShutdownSettings;
    // Read as a plain number first, so that a value outside the enumeration is never cast; such a
    // value leaves DownMode as it was.
    int downMode = num(u"Shutdown"_s, down.DownMode);
    // Powering off without shutting down the system first is no end action of its own on the
    // systems this program runs on.
    if (downMode == dmPowerOff)
        downMode = dmShutdown;
    if (downMode >= dmNone && downMode <= dmHybrid)
        down.DownMode = TDownMode(downMode);
    down.LockComputer = flag(u"LockComputer"_s, down.LockComputer);
    down.ShutdownDelay = num(u"ShutdownDelay"_s, down.ShutdownDelay);

    TQvLogSettings& log = s.LogSettings;
    log.LogMode = num(u"Protocol"_s, log.LogMode);
    log.LogSize = num(u"ProtocolSize"_s, log.LogSize);
    log.DecimalSizes = flag(u"DecimalSizes"_s, false);
    log.MailLogPrefix = str(u"MailLogPrefix"_s, log.MailLogPrefix);
    // The default 0x3006 unpacks to Count 6, Mode 3 and Auto 1.
    log.LogDelSettings = UnpackLogDelSettings(num(u"ProtocolDelete"_s, 0x3006));

    // By default the log lies beside the settings file under the same base name, "work.ini" giving
    // "work.log". If a log folder is set and can be made, only the folder part is exchanged below.
    ProgramLogName = NewExt(IniName, u"log"_s);
    m.StoredLogDir = str(u"ProtDir"_s, QString());
    dirs.UseLogDir = m.CmdLogDir.isEmpty();
    dirs.LogDir = m.StoredLogDir;
    if (!dirs.UseLogDir) {
        m.CmdLogDir = ResolveCmdDir(m.CmdLogDir);
        // If the folder of the command line cannot be made, LogDir becomes empty instead of
        // falling back to the stored one, and the log stays beside the settings file.
        dirs.LogDir = CanMakeDir(m.CmdLogDir) ? AddTrailingDelimiter(m.CmdLogDir) : QString();
    }
    if (CanMakeDir(dirs.LogDir))
        ProgramLogName = AddPath(dirs.LogDir, QFileInfo(ProgramLogName).fileName());

    m.StoredTempDir = str(u"TempDir"_s, QString());
    dirs.UseTempDir = m.CmdTempDir.isEmpty();
    dirs.TempDir = m.StoredTempDir;
    if (!dirs.UseTempDir) {
        m.CmdTempDir = ResolveCmdDir(m.CmdTempDir);
        dirs.TempDir = CanMakeDir(m.CmdTempDir) ? AddTrailingDelimiter(m.CmdTempDir) : QString();
    }
    // Determined once and then kept, so a second load in the same run does not change it.
    if (DefaultTempDir.isEmpty())
        DefaultTempDir = GetProgramTempDir();
    ActiveTempDir = CanMakeDir(dirs.TempDir) ? AddTrailingDelimiter(dirs.TempDir) : DefaultTempDir;

    dirs.IniLoc = m.IniLoc;

    TQvOtherSettings& other = s.OtherSettings;
    other.DefaultTask = str(u"DefaultTask"_s, QString());
    other.DefDriveId = str(u"DriveId"_s, GetDefaultDriveId());
    other.MinPwdLength = num(u"MinPwdLength"_s, 6);
    other.MaxWaitTime = num(u"MaxWaitTime"_s, 2);
    other.UseWizard = flag(u"UseWizard"_s, true);
    other.Homepage = str(u"Homepage"_s, QString());
    other.DownloadPage = str(u"Download"_s, QString());
    // One bit for each log: 1 is VssLog, 2 is SMTPLog, 3 means both.
    const int logFiles = num(u"LogFiles"_s, 0);
    other.VssLog = (logFiles & 1) != 0;
    other.SMTPLog = (logFiles & 2) != 0;
    // Stored enciphered as every password of the settings; a file without the key has the
    // built-in default.
    const QString passphrase = str(u"CertPassphrase"_s, QString());
    other.CertPassphrase = passphrase.isEmpty() ? TQvOtherSettings().CertPassphrase
                                                : DecryptStoredPassword(passphrase);

    m.SysTray = flag(u"SysTray"_s, false);
    const int icon = num(u"OldIcon"_s, 0);
    m.OldIcon = icon == 1 || icon == 2 ? icon : 0;
    // Taken over unchecked; LoadAutoTasks limits it to the number of slots.
    m.TaskCount = num(u"TaskCount"_s, 0);
}

// Needs ActiveTaskDir, so [Config] has to be read first. The result has AutoTaskSlots entries
// whatever the file says, and the index of a slot is the number of its section. A count of 40
// reads sixteen sections, and zero or a negative count reads none.
TAutoTaskList LoadAutoTasks(const TUnicodeIniFile& ini, int taskCount, const QString& defTaskDir,
                            TSlotActivity& activity)
{
    activity = TSlotActivity();
    TAutoTaskList autoTasks;
    for (int i = 0; i < std::min(taskCount, AutoTaskSlots); ++i) {
        const QString section = u"AutoTask"_s + QString::number(i);
        QString name = ini.ReadString(section, u"Name"_s, QString());
        // Restricted to fixed drives because a file on another drive can be missing merely since
        // the drive is not connected; its name must then stay. A name found in neither folder
        // below is kept as well.
        if (!name.isEmpty() && IsFixedDrivePath(name) && !QFileInfo::exists(name)) {
            // The task folder moved since the slot was set up: the same file there counts.
            const QString fileName = QFileInfo(name).fileName();
            for (const QString& dir : {ActiveTaskDir, defTaskDir}) {
                const QString moved = AddPath(dir, fileName);
                if (!dir.isEmpty() && QFileInfo::exists(moved)) {
                    name = moved;
                    break;
                }
            }
        }
        auto slot = std::make_unique<TAutoTask>(name);
        slot->LoadFromIni(ini, section);
        const TAutoStart mode = slot->BuProcess;
        // The flags add up over all slots. asLogoff and asWeekDay set all three, asDailyAt and
        // asByRequest set AutoActive and WaitActive, and the remaining start modes set AutoActive
        // alone. A new start mode has to be sorted into these conditions.
        if (mode != asNone)
            activity.AutoActive = true;
        if (mode == asDailyAt || mode == asLogoff || mode == asWeekDay || mode == asByRequest)
            activity.WaitActive = true;
        if (mode == asLogoff || mode == asWeekDay)
            activity.LogOffActive = true;
        autoTasks.push_back(std::move(slot));
    }
    while (int(autoTasks.size()) < AutoTaskSlots)
        autoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    return autoTasks;
}

// Writes the sections by position in the list, so reordering the list moves tasks to other
// sections.
void SaveAutoTasks(TUnicodeIniFile& ini, TAutoTaskList& autoTasks)
{
    for (std::size_t i = 0; i < autoTasks.size(); ++i)
        autoTasks[i]->SaveToIni(ini, u"AutoTask"_s + QString::number(i));
}

// The existence test uses the expanded file name, but the item keeps the text as stored, so saving
// the list again does not turn short names into full paths.
TTaskList LoadTaskList(const TMemIniFile& ini, const QString& section, const QString& ext)
{
    TTaskList items;
    if (!ini.SectionExists(section))
        return items;
    // Only the entries the section holds: a huge count costs nothing.
    const int count = ini.ReadInteger(section, u"Count"_s, 0);
    for (const int i : NumberedNames(ini.ReadSection(section), u"Task", 1, count)) {
        const QString value = ini.ReadString(section, u"Task"_s + QString::number(i), QString());
        if (value.isEmpty())
            continue;
        // The mark is cut off here and put back by SaveTaskList: "&Monthly" becomes a comment with
        // the text "Monthly". Comments skip the file test, as they name no file.
        if (value.startsWith(u'&'))
            items.append({value.mid(1), true});
        else if (QFileInfo::exists(ExpandTaskFileName(value, ext)))
            items.append({value, false});
    }
    return items;
}

void SaveTaskList(TMemIniFile& ini, const QString& section, const TTaskList& items)
{
    // Erased first so that a list that became shorter leaves no surplus Task entries behind.
    ini.EraseSection(section);
    ini.WriteInteger(section, u"Count"_s, int(items.size()));
    for (int i = 0; i < int(items.size()); ++i)
        ini.WriteString(section, u"Task"_s + QString::number(i),
                        items[i].Comment ? u'&' + items[i].Text : items[i].Text);
}

void WriteConfigSection(TUnicodeIniFile& ini, const TQvSettings& s, const TMainConfig& m)
{
    const auto str = [&](const QString& key, const QString& v) { ini.WriteString(Config, key, v); };
    const auto num = [&](const QString& key, int v) { ini.WriteInteger(Config, key, v); };
    const auto flag = [&](const QString& key, bool v) { ini.WriteBool(Config, key, v); };
    const auto hex = [&](const QString& key, int v) {
        // Writes a dollar sign and at least four upper-case digits: 0x39 becomes "$0039", while
        // 0x13006 keeps its five digits as "$13006". ReadConfigSection reads these keys back as
        // integers.
        str(key, u'$' + QString::number(v, 16).toUpper().rightJustified(4, u'0'));
    };

    // Whatever is not written again below is lost with the save, so a key newly added to
    // ReadConfigSection needs its counterpart here.
    ini.EraseSectionValues(Config);
    const TFormPos& pos = m.FormPos;
    num(u"PixelsPerInch"_s, m.PixelsPerInch);
    num(u"Left"_s, pos.xprim);
    ini.DeleteKey(Config, u"DualMonPos"_s);
    num(u"MultLeft"_s, pos.xmult);
    num(u"Top"_s, pos.yprim);
    num(u"MultTop"_s, pos.ymult);
    // Stored without wdiff: with w 900 and wdiff 200 the file gets 700. The reading fills w from
    // this key and leaves wdiff alone.
    num(u"Width"_s, pos.w - pos.wdiff);
    num(u"Height"_s, pos.h);
    num(u"ErrorCount"_s, ErrorCount);
    num(u"LastError"_s, m.LastError);
    str(u"LastExport"_s, m.LastExpDir);
    str(u"NoCompress"_s, s.CopySettings.NoCompress);
    num(u"BufferSize"_s, s.CopySettings.BufferSize);
    num(u"FtpBufferSize"_s, s.CopySettings.FTPBufferSize);
    num(u"CompPref"_s, s.CopySettings.CompMode);
    str(u"BakPrefix"_s, s.SecCopySettings.BakPrefix);
    str(u"SyncPrefix"_s, s.SecCopySettings.SyncPrefix);
    str(u"BakSuffix"_s, s.SecCopySettings.BakSuffix);
    str(u"SyncSuffix"_s, s.SecCopySettings.SyncSuffix);
    const TQvViewSettings& view = s.ViewSettings;
    flag(u"SizeProgress"_s, view.SizeProgress);
    flag(u"InstantShow"_s, view.InstantShowTask);
    flag(u"StatusOnTop"_s, view.StatusOnTop);
    flag(u"PlaySound"_s, view.PlaySound);
    flag(u"ShowHints"_s, view.ShowToolTips);
    flag(u"ShowNotifications"_s, view.ShowNotifications);
    num(u"WaitTime"_s, view.AutoWaitTime);
    num(u"CommentBgColor"_s, view.ComBgCol);
    num(u"CommentFgColor"_s, view.ComFgCol);
    str(u"CustomColors"_s, view.CustomCols);
    num(u"Startup"_s, s.StartSettings.StartupDelay);
    flag(u"NoSplash"_s, s.StartSettings.NoSplashScreen);
    flag(u"NotifyFailure"_s, s.StartSettings.FailNotification);
    flag(u"ScanDir"_s, s.StartSettings.ScanOnStart);
    num(u"Shutdown"_s, s.ShutdownSettings.DownMode);
    num(u"ShutdownDelay"_s, s.ShutdownSettings.ShutdownDelay);
    flag(u"LockComputer"_s, s.ShutdownSettings.LockComputer);
    hex(u"Protocol"_s, s.LogSettings.LogMode);
    num(u"ProtocolSize"_s, s.LogSettings.LogSize);
    flag(u"DecimalSizes"_s, s.LogSettings.DecimalSizes);
    str(u"MailLogPrefix"_s, s.LogSettings.MailLogPrefix);
    hex(u"ProtocolDelete"_s, PackLogDelSettings(s.LogSettings.LogDelSettings));
    // A folder of the command line is in force for this start only: the stored one is written
    // back in its place.
    const TQvDirectories& dirs = s.Directories;
    str(u"JobDir"_s, dirs.UseTaskDir ? dirs.TaskDir : m.StoredTaskDir);
    str(u"ProtDir"_s, dirs.UseLogDir ? dirs.LogDir : m.StoredLogDir);
    str(u"TempDir"_s, dirs.UseTempDir ? dirs.TempDir : m.StoredTempDir);
    const TQvOtherSettings& other = s.OtherSettings;
    str(u"DefaultTask"_s, other.DefaultTask);
    str(u"DriveId"_s, other.DefDriveId);
    num(u"MinPwdLength"_s, other.MinPwdLength);
    num(u"MaxWaitTime"_s, other.MaxWaitTime);
    flag(u"UseWizard"_s, other.UseWizard);
    str(u"Homepage"_s, other.Homepage);
    str(u"Download"_s, other.DownloadPage);
    num(u"LogFiles"_s, (other.VssLog ? 1 : 0) + (other.SMTPLog ? 2 : 0));
    str(u"CertPassphrase"_s, EncryptStoredPassword(other.CertPassphrase));
    flag(u"SysTray"_s, m.SysTray);
    num(u"OldIcon"_s, m.OldIcon == 1 || m.OldIcon == 2 ? m.OldIcon : 0);
    // Decides how many slot sections the next LoadAutoTasks reads, so it must be up to date before
    // the save; a slot beyond it comes back empty even if its section exists.
    num(u"TaskCount"_s, m.TaskCount);
}

bool LoadSettingsFile(const QString& aIniName, TQvSettings& settings, TMainConfig& main,
                      const std::function<void(const TUnicodeIniFile&)>& moreSections)
{
    // Set before anything is read, because ReadConfigSection derives the log name from it. It
    // keeps the requested name even when the file beside the program is read instead, so the next
    // save creates the requested file and leaves the other unchanged.
    IniName = aIniName;
    QString fileName = aIniName;
    if (!QFileInfo::exists(fileName)) {
        const QString besideProgram = PrgPath + IniOf(PrgName);
        if (QFileInfo::exists(besideProgram))
            fileName = besideProgram;
    }
    // Tested again because the file beside the program may be missing too; the reading then goes
    // on with defaults and the caller learns of it through the result.
    const bool exists = QFileInfo::exists(fileName);
    const auto ini = TUnicodeIniFile::CreateForRead(fileName);
    ReadConfigSection(*ini, settings, main);
    // Runs after [Config], so the callback can rely on the folders in force and on the values in
    // main, such as TaskCount.
    if (moreSections)
        moreSections(*ini);
    // Overrides whatever the record held: without a configuration file, or without the key in it,
    // dark mode is on.
    settings.ViewSettings.DarkMode = CfgName.isEmpty()
        ? true
        : ReadIniBool(CfgName, ConfigSection.toString(), u"DarkMode"_s, true);
    return exists;
}

void SaveSettingsFile(const TQvSettings& settings, const TMainConfig& main,
                      const std::function<void(TUnicodeIniFile&)>& moreSections)
{
    const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    // [Config] always holds the pass phrase of the client certificate's key: only hidden, so
    // others must not read it.
    ini->SetPrivate(true);
    ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
    ini->WriteProgramInfo(u"Version"_s, GetVersionText(3, QString()));
    WriteConfigSection(*ini, settings, main);
    // The callback has to write before Close, into the same open file, so that its sections are
    // saved together with [Config].
    if (moreSections)
        moreSections(*ini);
    // Comes before the DarkMode step, so an EWriteError raised up to this point leaves the
    // configuration file untouched.
    ini->Close();
    if (!CfgName.isEmpty())
        WriteIniBool(CfgName, ConfigSection.toString(), u"DarkMode"_s,
                     settings.ViewSettings.DarkMode);
}

} // namespace qv
