// The program settings file "Qarvon.ini": where it lies, the built-in defaults of the settings
// record, and its [Config] section read into ProgramSettings and written back.
#pragma once

#include "base/AutoTask.h"
#include "base/BuConsts.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TMemIniFile;
class TUnicodeIniFile;

// File types that are stored without compression; always part of the list in force.
inline constexpr QStringView DefaultNoCompress
    = u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
      u"otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

inline constexpr QStringView ConfigSection = u"Config";

// Every field of the record at its built-in default; TaskDir is DefTaskDir.
void SetDefaultSettings(TQvSettings& settings, const QString& defTaskDir = QString());

// The folders the choice of the settings file starts from, each with trailing delimiter.
struct TSettingsFolders
{
    // The user's configuration folder, below which "Qarvon6/" and the older "Qarvon5/" lie;
    // empty when there is none.
    QString AppDataDir;
    // AppDataDir + "Qarvon6/" (not created here); empty when there is no configuration folder.
    QString PerUserDir;
    QString ProgramDir;
    // The program runs from a drive on the USB bus: its settings travel with it.
    bool ProgramOnUsbDrive = false;
    // The value IniPath that the settings-folder choice of the preferences stores; empty when
    // not set.
    QString IniPathValue;
};

// The folders of the running program.
TSettingsFolders StandardSettingsFolders();

// The settings folder: the program folder without a per-user folder or on a USB drive, else the
// IniPath folder (IniLoc ilRegistry), else the per-user folder (IniLoc ilNormal).
QString ChooseSettingsDir(const TSettingsFolders& folders, TIniLoc& iniLoc);

// The settings file: without CmdIniName the program's ini file in SettingsDir (the per-user
// folder when SettingsDir cannot be made; a missing file is first copied from the previous
// major version); with CmdIniName ("/ini:", "/portable") that name resolved against SettingsDir
// and the current folder, IniLoc ilCommand; a file whose folder cannot be made falls back to
// the program's ini file in SettingsDir.
QString ChooseSettingsFile(const QString& cmdIniName, const QString& settingsDir,
                           const TSettingsFolders& folders, const QString& programName,
                           TIniLoc& iniLoc);

// What the main window keeps in [Config] beside the settings record, and what the reading needs
// from it.
struct TMainConfig
{
    // Inputs of the reading.
    QString DefTaskDir; // documents folder + "Qarvon/"
    // Task, log and temp folder of the command line (expanded); the log and temp folders come
    // back resolved against the task folder.
    QString CmdTaskDir, CmdLogDir, CmdTempDir;
    TIniLoc IniLoc = ilNormal;
    int DefWidth = 0, DefHeight = 0, MinWidth = 0, MinHeight = 0;
    // Current window position and monitor resolution: the defaults of the placement keys.
    int Left = 0, Top = 0, PixelsPerInch = 96;

    // Kept in the file.
    TFormPos FormPos;
    int LastError = 0;
    QString LastExpDir;
    bool SysTray = false;
    // Tray icon style: 0 white, 1 yellow, 2 the old icon.
    int OldIcon = 0;
    // Slots the file holds ("TaskCount" read), and how many the window writes back.
    int TaskCount = 0;

    // The folders as the file stores them. A folder given on the command line is in force for
    // this start only; the save writes these back so that the stored choice survives.
    QString StoredTaskDir, StoredLogDir, StoredTempDir;
};

// Reads [Config] into the record and the window's share, and sets the program-wide task, log and
// temp folders (creating them where the choice needs it). Keys that are missing or no number
// read as the record's current values or the stated defaults.
void ReadConfigSection(const TMemIniFile& ini, TQvSettings& settings, TMainConfig& main);
// Replaces the keys of [Config] (the section keeps its place) in the stored order.
void WriteConfigSection(TUnicodeIniFile& ini, const TQvSettings& settings, const TMainConfig& main);

// The whole reading of the record: IniName := AIniName; the file read is AIniName, else the
// program's ini file in the program folder, else none (every key its default). True when the
// file read exists. The file is not changed. DarkMode comes from the configuration file.
// MoreSections reads the main window's other sections from the same file after [Config].
bool LoadSettingsFile(const QString& aIniName, TQvSettings& settings, TMainConfig& main,
                      const std::function<void(const TUnicodeIniFile&)>& moreSections = {});
// Writes [Unicode] and [Config] into IniName without clearing the file (other sections stay),
// then MoreSections writes the window's other sections, the file is saved readable by its owner
// only (it holds a stored secret), and DarkMode goes
// into the configuration file. Raises EWriteError when the file cannot be saved.
void SaveSettingsFile(const TQvSettings& settings, const TMainConfig& main,
                      const std::function<void(TUnicodeIniFile&)>& moreSections = {});

// --- the automatic-backup slots, sections "AutoTask0" ... "AutoTask15"

inline constexpr int AutoTaskSlots = 16;
using TAutoTaskList = std::vector<std::unique_ptr<TAutoTask>>;

// What the start modes of the slots ask of the program.
struct TSlotActivity
{
    bool AutoActive = false; // a slot has a start mode
    bool WaitActive = false; // a slot waits for a time, a logoff or a request
    bool LogOffActive = false; // a slot runs at logoff
};

// The first TaskCount sections (at most sixteen), then empty slots up to sixteen. A task file
// on a fixed drive that is gone is looked for by its name in the task folder in force, then in
// DefTaskDir.
TAutoTaskList LoadAutoTasks(const TUnicodeIniFile& ini, int taskCount, const QString& defTaskDir,
                            TSlotActivity& activity);
// Each slot into its section; "TaskCount" is written with [Config].
void SaveAutoTasks(TUnicodeIniFile& ini, TAutoTaskList& autoTasks);

// --- recent-task lists, sections [MyBackup], [MyRestore], [MyVerify], [MyCleanup]

struct TTaskListItem
{
    QString Text;
    // A comment line of the list, stored with "&" in front; kept whether or not a file exists.
    bool Comment = false;

    friend bool operator==(const TTaskListItem&, const TTaskListItem&) = default;
};
using TTaskList = QList<TTaskListItem>;

// "Count" entries "Task0" ...: empty ones skipped, and tasks whose file (completed with the
// task folder and Ext) no longer exists dropped.
TTaskList LoadTaskList(const TMemIniFile& ini, const QString& section, const QString& ext);
// Replaces the section.
void SaveTaskList(TMemIniFile& ini, const QString& section, const TTaskList& items);

// "ProtocolDelete": Count in bits 0-11, Mode 1 ... 4 as 0x1000 ... 0x4000, Auto 2 as 0x10000.
int PackLogDelSettings(const TDateSelection& sel);
TDateSelection UnpackLogDelSettings(int value);

} // namespace qv
