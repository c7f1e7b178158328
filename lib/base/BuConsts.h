// The suite-wide settings types and enums (run results, interaction modes, end actions, security-
// copy settings, program preferences) and their texts.
#pragma once

#include "base/PrinterSettings.h"
#include "platform/DateTime.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <initializer_list>

namespace qv {

// The ordinals of every enumeration below are stored in ini and task files: values are fixed.

// Where security copies (older versions of replaced files) go.
enum TSecDirMode : int {
    sdNone = 0, // stay in the file's own directory
    sdSubDir = 1,
    sdSepDir = 2,
    sdRootDir = 3, // subdirectory in the destination root
    sdRootDate = 4, // separated by backup date
    sdRootDrive = 5, // separated by drive
};

// Kinds of objects that get security copies.
enum TSecSelection : int {
    ssDirs = 0,
    ssFiles = 1,
};

// The tool that asks for the security-copy settings.
enum TAction : int {
    taRestore = 0,
    taVerify = 1,
    taCleanup = 2,
};

// End action of the computer after a run.
enum TDownMode : int {
    dmNone = 0,
    dmPowerOff = 1,
    dmShutdown = 2,
    dmLogOff = 3,
    dmRestart = 4,
    dmIdleOff = 5,
    dmHybrid = 6,
};

// Suspend after a run.
enum TSuspendMode : int {
    smNone = 0,
    smStandby = 1,
    smHibernate = 2,
};

// How an unattended run deals with questions and messages.
enum TInteraction : int {
    iaPrompt = 0,
    iaDelay = 1,
    iaQuiet = 2,
    iaErrorPrompt = 3,
    iaQuietError = 4,
    iaNone = 5,
};

// Z-order of the status window.
enum TStatusStyle : int {
    ssDefault = 0,
    ssNormal = 1,
    ssOnTop = 2,
    ssBehind = 3,
};

// Whether the file-type list of a source folder includes or excludes.
enum TIncludeMode : int {
    buInclude = 0,
    buExclude = 1,
};

// Kind of caption of the task editor.
enum TACaptionType : int {
    ctNew = 0,
    ctNewTask = 1,
    ctBuTask = 2,
};

// State of an edited task.
enum TEditStatus : int {
    esNew = 0,
    esChanged = 1,
    esSaved = 2,
};

// File-size filter.
enum TSizeMode : int {
    szAll = 0,
    szSmaller = 1,
    szLarger = 2,
    szBetween = 3,
};

// When an automatic-backup slot runs.
enum TAutoStart : int {
    asNone = 0,
    asLogon = 1,
    asDaily = 2,
    asDailyAt = 3,
    asLogoff = 4,
    asWeekly = 5,
    asWeekDay = 6,
    asByRequest = 7,
};

// State of a running backup.
enum TBuStatus : int {
    bsOK = 0,
    bsCanceled = 1, // this task
    bsCancelAll = 2,
    bsFull = 3, // destination full
    bsBroken = 4, // connection broken
};

// Result of a backup, restore, verify or cleanup run.
enum TBuResult : int {
    brOK = 0,
    brShutdown = 1,
    brLogOff = 2,
    brStandby = 3,
    brHibernate = 4,
    brError = 5,
    brWait = 6,
    brRepeat = 7,
};

// Replacement of characters in destination names.
enum TCharRepl : int {
    cpNot = 0,
    cpSimple = 1,
};

// Where the settings file was found: default folder, folder named in the registry file,
// command-line switch.
enum TIniLoc : int {
    ilNormal = 0,
    ilRegistry = 1,
    ilCommand = 2,
};

// File system of a source or destination volume.
enum TFileSystem : int {
    fsNotAvail = 0,
    fsNtfs = 1,
    fsExtFat = 2,
    fsLtfs = 3,
    fsRemote = 4,
    fsReFS = 5,
    fsBTRFS = 6,
    fsCryptomat = 7,
    fsExt4 = 8,
    fsFat = 9,
};

// Backup mode of an alternating schedule.
enum TSchedMode : int {
    smNormal = 0, // as defined in the task
    smDiff = 1, // once as defined, then differential
    smIncr = 2, // once as defined, then incremental
    smDiff2 = 3, // twice as defined, then differential
    smIncr2 = 4, // twice as defined, then incremental
};

// Window options.
enum TWindowAction : int {
    waDefPos = 0,
    waChangeSize = 1,
    waToolTips = 2,
};

// Which SVG renderer draws the icons.
enum TSVGFactory : int {
    svgImage32 = 0,
    svgDirect2D = 1,
};

// A set of enumeration members, stored as a number with bit n for the member of ordinal n.
template<typename E> class TEnumSet
{
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members)
    {
        for (E m : members)
            Include(m);
    }

    constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
    constexpr void Include(E m) { FBits |= Bit(m); }
    constexpr void Exclude(E m) { FBits &= ~Bit(m); }
    constexpr bool IsEmpty() const { return FBits == 0; }

    constexpr quint32 ToInt() const { return FBits; }
    static constexpr TEnumSet FromInt(quint32 bits)
    {
        TEnumSet s;
        s.FBits = bits;
        return s;
    }

    friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
    static constexpr quint32 Bit(E m) { return quint32(1) << int(m); }

    quint32 FBits = 0;
};

using TSecSelections = TEnumSet<TSecSelection>;
using TWindowActions = TEnumSet<TWindowAction>;

// How security copies are named and kept.
struct TSecSettings
{
    TSecDirMode DirMode = sdNone;
    QString DirPrefix;
    QString DirSuffix;
    // Added to a file name; may hold "%fdate%", "%bdate%" and "%btime%".
    QString FileSuffix;
    int MaxHist = 0;
    int MinHist = 0;
    // Maximum age of older versions; 0 keeps all.
    int AgeInWeeks = 0;
    TSecSelections Selection;
    // The character after "%bdate%" in FileSuffix, or the null character.
    QChar BDateSeparator;

    // Sets BDateSeparator from FileSuffix. The character counts only when at least one more
    // character follows it.
    void SetBDateSeparator();
};

// The alternating schedule of an automatic-backup slot.
struct TSchedule
{
    // 0 none, 1 daily, 2 weekly change of step with daily runs, 3 weekly runs.
    int StepMode = 0;
    // Step of the last run: 1000 = none yet, 0 = start the cycle at once.
    int LastZyk = 0;
    // Current step; in a weekly cycle of a daily schedule the weekday 1 Monday ... 7 Sunday.
    int AktZyk = 0;
    // The week within such a cycle, from 0.
    int WeekZyk = 0;
    // Steps per cycle.
    int NumZyk = 0;
    // Weekday of the full backup in such a cycle: 0 Monday ... 6 Sunday.
    int FullZyk = 0;
    TSchedMode SchedMode = smNormal;
};

// Window placement, kept separately for one and for several monitors so that a window stored
// on a second monitor returns there only while that monitor exists.
struct TFormPos
{
    // Left with one monitor and with several, then top with one and with several.
    int xprim = 0, xmult = 0;
    int yprim = 0, ymult = 0;
    int w = 0, h = 0; // client size
    int wdiff = 0; // actual minus stored client width after placing
    int dpi = 0; // pixels per inch of the monitor when the size was stored
};

// Which old entries of the program's log to delete.
struct TDateSelection
{
    int Mode = 0;
    int Count = 0;
    int Auto = 0;
    TDateTime Date = 0;
};

// Proxy of the update check. The password is stored enciphered by the program.
struct TProxyParams
{
    bool UseProxy = false;
    QString Server;
    QString Username;
    QString Password;
    int Port = 0;
};

struct TQvCopySettings
{
    // Comma-separated extensions of files that are not compressed.
    QString NoCompress;
    int CompMode = 0;
    int BufferSize = 0;
    int FTPBufferSize = 0;
};

// Default names of security copies made during backups and during synchronisation.
struct TQvSecCopySettings
{
    QString BakPrefix;
    QString SyncPrefix;
    QString BakSuffix;
    QString SyncSuffix;
};

struct TQvViewSettings
{
    TWindowActions WindowActions;
    bool SizeProgress = false;
    bool InstantShowTask = false;
    bool StatusOnTop = false;
    bool PlaySound = false;
    bool ShowNotifications = false;
    bool ShowToolTips = false;
    bool DarkMode = false;
    int ViewStyle = 0;
    // Seconds until unattended message boxes close.
    int AutoWaitTime = 0;
    // Background and text colour of task comments.
    int ComBgCol = 0;
    int ComFgCol = 0;
    QString CustomCols;
    TSVGFactory SvgFactory = svgImage32;
};

struct TQvStartSettings
{
    bool NoSplashScreen = false;
    bool FailNotification = false;
    bool ScanOnStart = false;
    bool UpdateChg = false;
    bool CheckUpdates = false;
    bool ForceUpdate = false;
    TProxyParams ProxySettings;
    // Seconds before automatic backups start.
    int StartupDelay = 0;
};

struct TQvShutdownSettings
{
    TDownMode DownMode = dmNone;
    bool LockComputer = false;
    int ShutdownDelay = 0;
};

struct TQvLogSettings
{
    int LogMode = 0;
    int LogSize = 0;
    // Sizes in units of 1000 instead of 1024.
    bool DecimalSizes = false;
    QString MailLogPrefix;
    TDateSelection LogDelSettings;
};

struct TQvOtherSettings
{
    QString DefaultTask;
    QString DefDriveId;
    int MinPwdLength = 0;
    int MaxWaitTime = 0;
    bool ContextMenu = false;
    bool UseWizard = false;
    bool VssLog = false;
    bool SMTPLog = false;
    // The pass phrase of the key file of the user's client certificate (FTP, mail, update).
    QString CertPassphrase = QStringLiteral("VelkraMotisfen");
    // The web address the editor's help item "Homepage" opens; empty: the item is hidden.
    QString Homepage;
    // The web address the main window's help item "Download" opens; empty: the item is hidden.
    QString DownloadPage;
};

// Folders chosen by the user, used only while their switch is on.
struct TQvDirectories
{
    QString TaskDir;
    QString LogDir;
    QString TempDir;
    TIniLoc IniLoc = ilNormal;
    bool UseTaskDir = false;
    bool UseLogDir = false;
    bool UseTempDir = false;
};

// All preferences of the main program. Defaults and stored keys belong to the program's
// settings code.
struct TQvSettings
{
    TQvCopySettings CopySettings;
    TQvSecCopySettings SecCopySettings;
    TQvViewSettings ViewSettings;
    TQvStartSettings StartSettings;
    TQvShutdownSettings ShutdownSettings;
    TPrinterSettings PrinterSettings;
    TQvLogSettings LogSettings;
    TQvOtherSettings OtherSettings;
    TQvDirectories Directories;
};

// --- Program-wide values: filled by the main program at start-up and during runs, read
// everywhere, on the main thread.

extern TQvSettings ProgramSettings;

extern QString SettingsDir;
// The ini file of the program's name in the program folder, read at start-up instead of
// IniName when only it exists.
extern QString ProgramDirIniName;
// Full name of the program's ini file in the settings folder.
extern QString IniName;
extern QString DefaultTempDir;
// The chosen temporary folder when set, else DefaultTempDir.
extern QString ActiveTempDir;
// Start folder of folder pickers, default source of new restore, verify and cleanup tasks.
extern QString DefaultSourceDir;
// The chosen task folder when set, else the default one.
extern QString ActiveTaskDir;
// The ini file name with extension "log", in the chosen log folder when there is one.
extern QString ProgramLogName;
extern QString CurrentUserName;
// Unsuccessful runs that were not cancelled; kept in the ini file.
extern int ErrorCount;
// The named caller of this instance, 0 ... 5 (CallerShortCode).
extern int CallerIndex;
// Exit status of the last run, 0 ... 6 (TExitStatus, base/ExitStatus.h).
extern int LastExitStatus;

// Set when the application object is created: the accessibility bus reports a screen reader.
extern bool ScreenReaderActive;
// The main program enables the buttons that create scheduled tasks with it.
extern bool SchedTasksAvailable;
// A 64-bit process on a 64-bit machine.
extern bool Is64BitProgram;
// The Windows-version switches: this system always takes the newest branch.
extern bool OsWin2000OrLater;
extern bool OsVistaOrLater;
extern bool OsWin8OrLater;
extern bool OsWin10OrLater;

// --- Date and time format texts, in the pattern syntax of QLocale::toString and
// QDateTimeEdit::setDisplayFormat.

// Dates in displayed texts.
extern QString DispDateFormat;
// Times with seconds in displayed texts.
extern QString DispTimeFormat;
// Times without seconds in displayed texts.
extern QString DispShortTimeFormat;
// Date pickers.
extern QString PickerDateFormat;
// Time pickers.
extern QString PickerTimeFormat;

// Sets the format texts from the user's locale (QLocale's default); once at start-up.
void InitLocaleFormats();
// The same from a given locale: its 12- or 24-hour clock and its order of day, month and year.
void InitLocaleFormats(const QLocale& locale);

// Localized long and short names of day 1 (Monday) ... 7 (Sunday); empty for other numbers.
QString GetLongDayName(int day);
QString GetShortDayName(int day);
QString GetLongDayName(int day, const QLocale& locale);
QString GetShortDayName(int day, const QLocale& locale);

// --- Name tables

// Shown after the task name (" - " + code) in the run-progress window, by CallerIndex:
// none, the scheduler ("/sched", "/startapp:scheduler"), QvMailSaver, QvLauncher, QvScheduler.
inline constexpr std::array<QStringView, 5> CallerShortCodes = {u"", u"WS", u"MS", u"LA", u"QS"};
// The code of a caller index; empty for none and for callers without a code (5 = QvMon).
QString CallerShortCode(int callerIndex);

// Placeholders of the command lines of external programs, in the order of replacement.
inline constexpr std::array<QStringView, 10> ExtProgPlaceholders = {
    u"%taskname%", u"%dest%",     u"%zipname%",  u"%sysdir%",  u"%taskdir%",
    u"%progpath%", u"%username%", u"%password%", u"%logfile%", u"%status%",
};

// Placeholders of log names, in the order of replacement.
inline constexpr std::array<QStringView, 10> LogNamePlaceholders = {
    u"%date%",     u"%time%",         u"%yaw%",  u"%yam%",   u"%year%",
    u"%username%", u"%computername%", u"%dest%", u"%drive%", u"%volume%",
};

} // namespace qv
