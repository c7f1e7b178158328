// Shell helpers on Linux: XDG folders, desktop-entry shortcuts, executable kinds, the trash.
#pragma once

#include "platform/HResult.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

class QWidget;

namespace qv {

// ---- Folders

// Identifiers of the shell's special folders that map to a folder of this system; every other
// number gives an empty path.
enum TCsidl : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PROGRAMS = 0x0002,
    CSIDL_PERSONAL = 0x0005,
    CSIDL_STARTUP = 0x0007,
    CSIDL_STARTMENU = 0x000B,
    CSIDL_MYMUSIC = 0x000D,
    CSIDL_MYVIDEO = 0x000E,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_FONTS = 0x0014,
    CSIDL_TEMPLATES = 0x0015,
    CSIDL_COMMON_STARTMENU = 0x0016,
    CSIDL_COMMON_PROGRAMS = 0x0017,
    CSIDL_COMMON_STARTUP = 0x0018,
    CSIDL_APPDATA = 0x001A,
    CSIDL_LOCAL_APPDATA = 0x001C,
    CSIDL_INTERNET_CACHE = 0x0020,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_PROGRAM_FILES = 0x0026,
    CSIDL_MYPICTURES = 0x0027,
    CSIDL_PROFILE = 0x0028,
    CSIDL_PROGRAM_FILESX86 = 0x002A,
    CSIDL_PROGRAM_FILES_COMMON = 0x002B,
    CSIDL_PROGRAM_FILES_COMMONX86 = 0x002C,
};

// Known-folder identifiers that map to a folder of this system.
inline const QUuid FOLDERID_Desktop = QUuid::fromString(u"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}");
inline const QUuid FOLDERID_Startup = QUuid::fromString(u"{B97D20BB-F46A-4C97-BA10-5E3608430854}");
inline const QUuid FOLDERID_Documents
    = QUuid::fromString(u"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}");
inline const QUuid FOLDERID_Downloads
    = QUuid::fromString(u"{374DE290-123F-4565-9164-39C4925E467B}");
inline const QUuid FOLDERID_Music = QUuid::fromString(u"{4BD8D571-6D19-48D3-BE97-422220080E43}");
inline const QUuid FOLDERID_Pictures = QUuid::fromString(u"{33E28130-4E1E-4676-835A-98395C3BC3BB}");
inline const QUuid FOLDERID_Videos = QUuid::fromString(u"{18989B1D-99B5-455B-841C-AB7C74E4DDFC}");
inline const QUuid FOLDERID_Templates
    = QUuid::fromString(u"{A63293E8-664E-48DB-A079-DF759E0509F7}");
inline const QUuid FOLDERID_Fonts = QUuid::fromString(u"{FD228CB7-AE11-4AE3-864C-16F3910AB8FE}");
inline const QUuid FOLDERID_Profile = QUuid::fromString(u"{5E6C858F-0E22-4760-9AFE-EA3317B67173}");
inline const QUuid FOLDERID_RoamingAppData
    = QUuid::fromString(u"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}");
inline const QUuid FOLDERID_LocalAppData
    = QUuid::fromString(u"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}");
inline const QUuid FOLDERID_InternetCache
    = QUuid::fromString(u"{352481E8-33BE-4251-BA85-6007CAEDCF9D}");
inline const QUuid FOLDERID_ProgramData
    = QUuid::fromString(u"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}");
inline const QUuid FOLDERID_Programs = QUuid::fromString(u"{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}");
inline const QUuid FOLDERID_StartMenu
    = QUuid::fromString(u"{625B53C3-AB48-4EC1-BA1F-A1EF4146FC19}");
inline const QUuid FOLDERID_CommonPrograms
    = QUuid::fromString(u"{0139D44E-6AFE-49F2-8690-3DAFCAE6FFB8}");
inline const QUuid FOLDERID_CommonStartMenu
    = QUuid::fromString(u"{A4115719-D62E-491D-AA7C-E74B8BE3B067}");
inline const QUuid FOLDERID_CommonStartup
    = QUuid::fromString(u"{82A5EA35-D9CD-47C5-9629-E15D2F714E6E}");
inline const QUuid FOLDERID_ProgramFiles
    = QUuid::fromString(u"{905E63B6-C1BF-494E-B29C-65B732D3D21A}");
inline const QUuid FOLDERID_ProgramFilesX64
    = QUuid::fromString(u"{6D809377-6AF0-444B-8957-A3773F02200E}");
inline const QUuid FOLDERID_ProgramFilesX86
    = QUuid::fromString(u"{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}");
inline const QUuid FOLDERID_ProgramFilesCommon
    = QUuid::fromString(u"{F7F1ED05-9F6D-47A2-AAAE-29D317C6F066}");

// Folder paths without trailing delimiter; empty when the identifier has no folder on this
// system or the folder does not exist. The start-up and program-menu folders, which the desktop
// creates on first use, are created by the lookup.
QString GetSpecialFolder(int csidl);
QString GetKnownFolder(const QUuid& folderId);
QString GetMyDocumentsFolder();
QString GetDesktopFolder();
QString GetStartupFolder();
// Kind 0 program files, 1 common program files, 2 to 5 the environment variables
// "ProgramFiles(x86)", "CommonProgramFiles(x86)", "ProgramW6432", "CommonProgramW6432" with the
// folders of kinds 0 and 1 as fall-back.
QString GetProgramFilesFolder(int kind);
// Desktops watch their folders themselves; nothing needs telling.
void RefreshDesktop();

// ---- Shortcuts: desktop entry files

// The file a shortcut name stands for: a ".lnk" extension becomes ".desktop".
QString ShellLinkFileName(const QString& linkName);

// Writes a launcher that starts Target with Arguments (a command line: blanks separate, double
// quotes group, "" inside quotes is one quote), in WorkDir, described by Description; RunAsAdmin
// starts it through pkexec. An icon file that is not a picture stands for the icon of that name
// in the icon theme; IconIndex is not used. Negative on failure.
HRESULT CreateShellLink(const QString& linkName, const QString& target, const QString& iconFile,
                        const QString& arguments, const QString& workDir,
                        const QString& description, int iconIndex, bool runAsAdmin);
HRESULT WriteShortcut(const QString& linkName, const QString& target, const QString& arguments,
                      const QString& workDir, const QString& description, bool runAsAdmin);
// 2 (not negative) when the file does not exist, S_FALSE for an entry that starts nothing,
// negative when it cannot be read or is no desktop entry.
HRESULT ReadShellLink(const QString& linkName, QString& target, QString& arguments,
                      QString& workDir, QString& description, bool& runAsAdmin);
// True when the shortcut exists and could be read.
bool ReadShortcut(const QString& linkName, QString& target, QString& arguments, QString& workDir,
                  QString& description);

// ---- Taskbar

struct TTaskbarPos
{
    // 0 left, 1 top, 2 right, 3 bottom; -1 when unknown.
    int Edge = -1;
    QRect Rect;
};
// Desktops do not tell where their panels are: always Edge -1.
TTaskbarPos GetTaskbarPos();

// ---- File operations (no dialogs are shown; Wnd is not used)

// Copies the file Source to the full name Dest, creating Dest's folder when missing and
// replacing an existing file only with a complete copy; content, permissions and times are
// copied. Result: S_OK or a negative result carrying the Windows error.
HRESULT ShellCopyFile(QWidget* wnd, const QString& source, const QString& dest, bool quiet);
// Deletes FileName (a link itself, never its target), or with ToRecycleBin moves it to the
// trash: the user's own ($XDG_DATA_HOME/Trash, made when missing) when it lies on the entry's
// file system, else the volume's (".Trash/<uid>" in a shared sticky ".Trash" at the volume's
// top, or ".Trash-<uid>" there); without a trash for it nothing is deleted and the error is
// returned. A folder is refused (access denied).
HRESULT ShellDeleteFile(QWidget* wnd, const QString& fileName, bool toRecycleBin, bool quiet);
// Deletes the folder Dir (trailing delimiter allowed) with its contents without following
// links, or moves it to the trash. Never a file-system root, nor a folder where a file system or
// a bind mount is mounted, at the top or anywhere below: the walk stops there with access denied,
// leaving that folder and its parents.
HRESULT ShellDeleteDir(QWidget* wnd, const QString& dir, bool toRecycleBin, bool quiet);
// The same with the plain Windows error code as result (0 on success).
[[nodiscard]] int ShellCopyFileLegacy(QWidget* wnd, const QString& source, const QString& dest,
                                      const QString& progressTitle, bool quiet);
[[nodiscard]] int ShellDeleteFileLegacy(QWidget* wnd, const QString& fileName,
                                        const QString& progressTitle, bool toRecycleBin,
                                        bool quiet);
[[nodiscard]] int ShellDeleteDirLegacy(QWidget* wnd, const QString& dir,
                                       const QString& progressTitle, bool toRecycleBin, bool quiet);
// Moves the entry Name of the open folder DirFd to the trash as the deletions above do, reached
// through the descriptor, so that no folder above it is looked up again; Path names the entry in
// the trash's record and for the error. 0 or the Windows error.
[[nodiscard]] int ShellTrashEntryAt(int dirFd, const QByteArray& name, const QString& path);

// ---- Executable kind

enum TExeType : int {
    etUnknown = 0,
    etShortcut = 1,
    etMsDos = 2,
    etWin16 = 3,
    etGui = 4,
    etConsole = 5,
};
// Decided from the file, never by running it. An executable ELF program or shared object for
// this machine is a windowed program (etGui) when it names a display or toolkit library among
// the libraries it needs (X11, xcb, Wayland, GTK, Qt Gui, SDL, ...), else a console program; an
// executable "#!" script is a windowed program when a launcher in the applications folders
// starts it without terminal (Terminal=false), else a console program. A ".desktop" file is a
// shortcut, anything else is unknown.
int GetExeType(const QString& fileName);
bool IsConsoleProgram(const QString& fileName);

// ---- Libraries

// This system has no libraries of folders: always False, List unchanged.
bool GetLibraryFolders(const QString& libraryName, QStringList& list);

} // namespace qv
