// Suite helpers: standard folders, the lock file, the log folder, help topics, old settings taken
// over.
#pragma once

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/WinUtils.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariant>

namespace qv {

class TTextFilter;
class TUnicodeIniFile;

// What every program of the suite shares beyond the general helpers: its folders, the lock file
// of a running backup, the help, the texts of statuses, sizes, dates and counts, switch texts
// and the task-file lists.

// --- Folders

// AppDataDir := GetSettingsDir("Qarvon6/", false); the documents and program folders with
// trailing delimiter.
void GetStandardDirs(QString& appDataDir, QString& documentsDir, QString& programFilesDir);
// The value IniPath of the user's "Software\Quillon6" in the registry file (shared with the
// companion programs); Default when the file, the key or the value is missing or the value is
// empty. Nothing is created.
QString GetIniPathOverride(const QString& def);
// When FileName is missing but BaseDir + "Qarvon5/" + its name part exists, that file of the
// previous major version is copied to FileName with its permissions and last-write time. Every
// error is ignored; a failed copy leaves no partial FileName.
void ImportOldVersionFile(const QString& baseDir, const QString& fileName);
// Dir when it is not empty and is a folder or can be made with all missing parents; else
// Default.
QString ForcedDirOrDefault(const QString& dir, const QString& def);
// The user's private temporary folder + "Qv/", made (mode 0700) when missing; the temporary
// folder itself when that fails; empty when the system offers no private temporary folder.
QString GetProgramTempDir();
// Directories.LogDir, else SettingsDir, else the configuration folder; with trailing delimiter.
QString GetLogDir();

// --- Lock file of a running backup: "Qarvon.lock" holding the task file name as UTF-16LE
// without mark or terminator. The run that made it holds an exclusive fcntl lock (an open-file
// lock, so another part of the same program sees it too) on bytes 0 to 9 until it ends; a file
// nobody holds is what an interrupted run left.

inline constexpr const char* LockFileName = "Qarvon.lock";

// Dir ends with a delimiter. False when Dir + "Qarvon.lock" exists (nothing changes then) or
// cannot be made. The file appears only complete and already locked. After a failed lock or
// write the handle stays recorded, so that ReleaseLockFile removes the file.
bool CreateLockFile(const QString& dir, const QString& text);
// Removes the file this program holds and lets it go. Without a held file, the file last named
// is removed only when nobody holds it. Errors are ignored.
void ReleaseLockFile();
// True when Dir holds a lock file that nobody holds: Text is the task file of the run that left
// it, Stamp its last-write time, and the file is removed. False when there is no lock file
// (Text empty, Stamp now), when a running backup holds it (the file stays), or when it cannot
// be opened or read.
bool ReadLockFile(const QString& dir, QString& text, TDateTime& stamp);
bool LockFileExists(const QString& dir);
// True when Dir holds the lock file of a backup that is running (its maker holds the file):
// Text is the task file of that run. False when there is no lock file, nobody holds it (an
// interrupted run left it) or it cannot be read. Nothing changes.
bool RunningBackupTask(const QString& dir, QString& text);

// --- Help: HTML pages in a folder of the program folder

// The program folder + the translated help name ("qve-help/" untranslated) when that folder
// exists, else the program folder + "qve-help/".
QString GetHelpFileName();
// Opens the help page Topic ("qv-task.html#ftp"), or "index.html" without a topic, with the
// desktop's opener; the error box "Help is not available on this system!" when the page is
// missing or the opener fails.
void ShowHelpTopic(const QString& topic);

// --- Interaction modes

// No questions and no message boxes.
bool IsQuietMode(TInteraction mode);
// Error messages are shown.
bool ShowsErrors(TInteraction mode);

// --- Command-line switch texts

// " /" + Name.
QString MakeSwitch(const QString& name);
// " /Name:Value", the part after the blank in double quotes when it contains a blank, a tab
// or a double quote.
QString MakeSwitchValue(const QString& name, const QString& value);
QString MakeSwitchInt(const QString& name, int n);

// --- Task files and task lists (the task folder is ActiveTaskDir)

// The item of the comma-separated list S in which 1-based position Pos lies: the text between
// the last comma at or before Pos and the next comma (or the end). Pos 0 gives the first item.
QString CommaItemAt(const QString& s, int pos);
// "Verify task", "Restore task", "Cleanup task" or "Backup task" by the extension of the first
// comma-separated name.
QString TaskTypeName(const QString& taskFiles);
// Empty for an empty Name; else folder placeholders expanded, a relative name placed in the task
// folder and Ext appended unless the name has it already.
QString ExpandTaskFileName(const QString& name, const QString& ext);
// The default name of a zip archive.
QString DefaultZipName();

// The object attached to an item of a task list box.
inline constexpr int ListObjectRole = Qt::UserRole;

// Removes FileName from the history list and adds it again at the top relative to the task
// folder; returns that form. List is a history list (AddString, RemString).
template<typename THistory> QString AddTaskToHistory(THistory& list, const QString& fileName)
{
    list.RemString(fileName);
    const QString relative = MakeRelativePath(ActiveTaskDir, fileName);
    list.AddString(relative);
    return relative;
}

// --- Special names and values

// Check set and the name, ignoring case, is "$TimeStamp.qvu" or "VssBackupDoc.xml": files the
// backup writes into the destination itself.
bool IsOwnSpecialFile(bool check, const QString& fileName);
// The extension is "qvlink" (ignoring case).
bool IsLinkFile(const QString& fileName);
// Key mode of the encryption: 0 for an empty password, 1 for up to 15 characters, else 3; the
// password is the UTF-8 form of the typed text.
int KeyModeOfPassword(const QByteArray& password);
// The key mode a task encrypts with: 1 (AES-128) for the choice "128 bit" (Encrypt 2), 3
// (AES-256) for "256 bit" (Encrypt 3), and by the run's password otherwise ("Automatic"): 1
// below 16 characters (an empty one among them), else 3.
int CryptKeyMode(int encrypt, const QByteArray& password);

// Seconds × 10 rounds of 100 ms sleep followed by all pending events; Seconds at least 1.
void WaitProcessingMessages(int seconds);

// --- Texts

// "yyyy-mm-dd hh:nn:ss"; "Invalid timestamp" before 1899-12-31 and from 2500-01-01 on.
QString TimeStampToStr(TDateTime dateTime);
// DispDateFormat + " " + DispShortTimeFormat; empty before 2000-01-01.
QString DateTimeToShortStr(TDateTime dateTime);
// " ; yyyy-mm-dd", the comment behind serial dates in ini files; empty for 0 or less.
QString IniDateSuffix(TDateTime date);
// Short day names of the set bits 0 (Monday) to 6, joined by ",".
QString WeekDaysToStr(int days);
// "%u of %u files copied (%s of %s)", counts above 9999 with thousands separators.
QString CopiedFilesText(int count, int total, qint64 bytes, qint64 totalBytes);
// "no " for 0, else the number with its English ordinal suffix and a blank ("21st ", "11th ").
QString OrdinalText(int n);
// "No files", "1 file", "%u files"; in " (" and ")" when InBrackets.
QString FileCountText(int count, bool inBrackets);
// "All files" for a filter that is off; else "only %s" or "all except %s", after "RE: " for a
// regular expression.
QString FilterDescription(const TTextFilter& filter);
// "Copying of "%s" (%s) to "%s"" and its siblings: a pattern for source, size and destination.
QString CopyActionText(bool restore, bool compressed, bool encrypted);
// A pattern for the folder name: not found for the Windows errors 2 and 3, else an access error.
QString DirErrorFormat(int errorCode);
// The text of a run's exit status followed by "!".
QString ExitCodeText(int code);
// An extension as file-type lists show it: "<ohne>" for none, else without its leading ".".
QString ExtDisplayText(const QString& ext);
// LogSettings.LogMode & $47 when it has any bit of Flags, else 0.
int TestLogMode(int flags);
// The prefix of indented log lines: "     -> " in verbose mode (3), else six blanks.
QString LogIndent(int logMode);
// "Off", or "Short", "Long", "Verbose" with the letters of the extra bits in brackets.
QString LogModeText(int logMode);
// The enabled source folders of a backup task file with their file and byte totals.
QString TaskSourceSummary(const TUnicodeIniFile& taskIni);
// The display name of a backup mode: 0 "Update", 1 "Full (new)", 2 "Differential",
// 3 "Incremental".
QString BackupModeText(int mode);
// The caption of a synchronisation mode: 1 "All files", 2 "Selected files, retain other",
// 3 "Selected files, delete other", else "Off".
QString SyncModeText(int mode);
// The backup mode, or the update with synchronisation, of a backup task file.
QString TaskModeSummary(const TUnicodeIniFile& taskIni);
// The program title, " - " + Text, " [" + name part of FileName + "]".
QString MakeCaption(const QString& text, const QString& fileName);
QString UserNameText();
QString BitnessSuffix();
// The suite's about lines (two lines, joined by CR LF) of the version boxes.
QString CopyrightAddressText();
// The program title + BitnessSuffix, with " (" + version text + ")" when VersionParts > 0.
QString ProgramTitleText(int versionParts);
// The application title, else PrgName.
QString ProgramTitle();
// The application title: the program's name as the user knows it, which a run's progress may
// replace for a while. Kept here rather than as Qt's application display name, which the window
// system's plugin would append to the caption of every window.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// --- Window positions (TFormPos keeps one position for one monitor and one for several)

// One monitor: monitor 0 with (xprim, yprim); several: (xmult, ymult) and the monitor holding
// it, else the primary one. -1 for an empty list.
int FindMonitor(const TFormPos& pos, const TMonitorList& monitors, int& x, int& y);
// The placement arithmetic of RestoreForm: the frame's top-left on the monitor, Pos.w and Pos.h
// shrunk to its work area; when the monitor's density equals Pos.dpi the client size to set is
// (w, h), else Pos takes ClientSize. Pos.wdiff is not touched.
QPoint RestoredFormPos(TFormPos& pos, const TMonitorList& monitors, QSize clientSize,
                       QSize& newClientSize);
// The arithmetic of StoreForm.
void StoreFormPos(TFormPos& pos, int monitorCount, QPoint topLeft, QSize clientSize);

// The forms that fill task list boxes and place windows are in controls/QvUtilsUi.h.
} // namespace qv
