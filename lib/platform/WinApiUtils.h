// The Windows system queries the suite asks (versions, folders, user and machine names, sessions,
// power capabilities, event log) answered from Linux: os-release, uname, logind, syslog.
#pragma once

#include "platform/DateTime.h"
#include "platform/LogonProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <qwindowdefs.h>

namespace qv {

// --- Loading and version tests

// dlopen with immediate binding and local symbols; nullptr when the library cannot be loaded.
// ErrorMode has no meaning here (no message boxes to suppress).
void* LoadLibraryQuiet(const QString& libName, quint32 errorMode);

// The old-system branches of the suite never apply here.
bool IsNT4OrLater();
bool IsWin2000OrLater();
bool IsVistaOrLater();
// The machine (kernel) is 64-bit.
bool Is64BitSystem();
// A 64-bit process on a 64-bit machine.
bool IsWin64Native();
// Whether a machine name as uname gives it ("x86_64", "aarch64", "i686") is a 64-bit one.
bool IsMachine64Bit(const QString& machine);

// --- Folders and names (empty when the system cannot tell)

// The system's root folder, "/".
QString GetWindowsDir();
// The folder of the system's programs, "/usr/bin".
QString GetSystemDir();
// The user's private temporary folder with a trailing delimiter: $XDG_CACHE_HOME/Qarvon/tmp
// (~/.cache when unset), else $XDG_RUNTIME_DIR/Qarvon. Our folders are created with mode 0700
// when missing; a choice is passed over when its base folder belongs to another user than us or
// root or others may write to it (unless it is sticky), or when one of our folders is not our
// own. Empty when no choice is safe.
QString GetTempDir();
// The login name of the user who runs the program.
QString GetCurrentUserName();
// Name formats: 2 = "host\user" (the only one this system has).
bool GetUserNameByFormat(int format, QString& name);
// "host\user", else the plain user name.
QString GetSamUserName();
// The host name without its domain part.
QString GetLocalComputerName();
// $HOME, else the root folder.
QString GetUserProfileDir();
// Machine-wide data shared by all users: the first folder of $XDG_DATA_DIRS, else
// "/usr/local/share".
QString GetAllUsersDir();
// The folder of files the user shares with others: the XDG public-share folder (Qt names it
// "~/Public" when the user's folder settings do not), empty when there is none.
QString GetPublicDir();

// --- Version record of an executable

struct TFileVersionInfo
{
    QString Company; // "CompanyName"
    QString Description; // "FileDescription"
    QString Version; // "FileVersion"
    QString InternalName; // "InternalName"
    QString Copyright; // "LegalCopyright"
    QString Comments; // "Comments"
};

// Reads the version record of one of our executables (platform/VersionRecord.h). False, with
// Info cleared, when the file has none.
bool ReadFileVersionInfo(const QString& fileName, TFileVersionInfo& info);
// The file's version without its last number ("2.5.1.0" gives "2.5.1"); Default when the file
// has no version record or the record no version.
QString GetFileVersionText(const QString& fileName, const QString& def);

// --- Event log (syslog)

// Writes one entry to syslog with Source as the identity: "[<event number>] <strings>", the
// number being the low 16 bits of EventId as event viewers show it. EventType 1 is an error,
// 2 a warning, anything else information. 0, or the Windows code of a failed write to the
// entry file.
quint32 WriteEventLog(const QString& source, quint16 eventType, quint16 category, quint32 eventId,
                      const QStringList& strings);
// Whether the program may write event-log entries: the switch below, not a property of Source.
bool EventSourceExists(const QString& source);
// The program turns its event log on from its settings; off by default.
void SetEventSourceEnabled(bool enabled);
// Appends entries to this file instead of syslog ("<source>: <level> <text>" lines); empty
// returns to syslog. For tests.
void SetEventLogFile(const QString& fileName);

// --- Security

// 544 (administrators) = IsAdminUser; 545 (users) = true; every other group false.
bool IsGroupMember(quint32 rid);
// Root, or a member of the group sudo, wheel or admin.
bool IsAdminUser();
// The effective user is root.
bool IsElevated();
// The user's identifier in the form Samba gives Unix users: "S-1-22-1-<uid>".
QString GetUserSidText();
// "S-<revision>-<last byte of authority>-<sub-authority>-...".
QString SidText(quint8 revision, quint64 authority, const QList<quint32>& subAuthorities);
// Privileges are capabilities: "SeBackupPrivilege" needs CAP_DAC_READ_SEARCH,
// "SeRestorePrivilege" CAP_DAC_OVERRIDE, CAP_CHOWN and CAP_FOWNER, and
// "SeCreateSymbolicLinkPrivilege" nothing. Enabling is true when the process holds them in its
// effective set, disabling always true; unknown names false. The process's rights never change.
bool EnablePrivilege(const QString& privilegeName, bool enable);
// The effective capability set from the text of /proc/<pid>/status; false when it has none.
bool ParseCapEff(const QByteArray& status, quint64& caps);

// --- Windows and sessions

// The desktop's stacking order is not available to us: no window is listed.
struct TTopWindow
{
    QString Caption;
    WId Wnd = 0;
};
bool IsAppWindow(WId wnd);
bool ListTopWindows(QList<TTopWindow>& list);
WId GetTopAppWindow();
WId GetNextAppWindow();

enum SECURITY_LOGON_TYPE : int {
    seltError,
    seltFiller1,
    Interactive,
    Network,
    Batch,
    Service,
    Proxy,
    Unlock,
    NetworkCleartext,
    NewCredentials,
    RemoteInteractive,
    CachedInteractive,
    CachedRemoteInteractive,
};

// One login session.
struct TSessionData
{
    QString UserLuid; // the logind session id
    QString UserName;
    QString Domain; // the host name
    SECURITY_LOGON_TYPE LogonType = seltError;
    TDateTime LogonTime = 0;
};
using TSessionList = QList<TSessionData>;
using TLuidArray = QStringList;

// How a logind session counts: user sessions on a display or terminal are interactive (remote
// when logind says so), background sessions batch, service managers services.
SECURITY_LOGON_TYPE LogonTypeOf(const QString& sessionClass, const QString& type, bool remote);

// The logon time of the program's own active session (local time); now when it is not found.
TDateTime GetSessionLogonTime();
// Started without a graphical display (DISPLAY and WAYLAND_DISPLAY unset) or by the scheduler.
// UserName is not needed: only the own process's start is known.
bool IsBatchLogon(const QString& userName);
// The program reports its start by the scheduler ("/sched") here.
void SetScheduledStart(bool scheduled);
// The interactive sessions (active or online) in which processes other than this one run;
// -1 when the sessions or processes cannot be listed.
int CountUserSessions();

// --- Alternate data streams = user extended attributes

inline constexpr quintptr InvalidFindHandle = ~quintptr(0);

struct TWin32FindStream
{
    quintptr FindHandle = InvalidFindHandle;
    qint64 Size = 0;
    // "::$DATA" for a file's own data (always first), ":<name>:$DATA" for the attribute
    // "user.<name>". The suite's own "user.qv." attributes are not streams.
    QString Name;
};

// 0 with the first stream; 38 when there is none; 50 on a file system without extended
// attributes; else the Windows code of the error. Symbolic links are not followed.
int FindFirstStream(const QString& path, TWin32FindStream& info);
// 0 with the next stream; 38 after the last one; 6 for a handle that is not open.
int FindNextStream(TWin32FindStream& info);
// Ends a search; false when the handle is not open.
bool FindStreamClose(quintptr findHandle);

// --- Power, shutdown, other account

struct TPowerCapabilities
{
    bool SystemS3 = false; // suspend to RAM
    bool SystemS4 = false; // hibernation
    bool HiberFilePresent = false; // hibernation is set up (same as SystemS4 here)
};

// Suspend or hibernate through the login service; the two Windows flags have no counterpart.
bool SuspendSystem(bool hibernate, bool forceCritical, bool disableWakeEvent);
// False when the login service cannot be reached.
bool GetPowerCapabilities(TPowerCapabilities& caps);
// Holds a delay inhibitor for shutdown and sleep with Reason until cleared; a new reason
// replaces the old one. The window does not matter here.
bool SetShutdownBlockReason(WId wnd, const QString& reason);
// False when no reason was set.
bool ClearShutdownBlockReason(WId wnd);

// The flags of SetThreadExecutionState.
using EXECUTION_STATE = quint32;
inline constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
inline constexpr EXECUTION_STATE ES_AWAYMODE_REQUIRED = 0x00000040;
inline constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

// Keeps the machine awake while a run works: with ES_CONTINUOUS and ES_SYSTEM_REQUIRED or
// ES_DISPLAY_REQUIRED the process holds a logind inhibitor that blocks sleep and the idle
// action until ES_CONTINUOUS alone is set; flags without ES_CONTINUOUS change nothing that
// lasts. Returns the previous state, 0 when the inhibitor was refused. Main thread only.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

// Starts Command as User: su with the password typed at its prompt, or runuser without one
// when we are root. Domain has no meaning here. See StartProcessViaSu.
bool StartProcessWithLogon(const QString& user, const QString& domain, const QString& password,
                           const QStringList& command, const QStringList& environment,
                           const QString& currentDir, TProcessInformation& processInfo);

} // namespace qv
