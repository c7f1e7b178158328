// Which directories and files of a source tree a backup run takes: the file-type lists, the
// name, attribute, size and date filters of a source entry, the directory tags and the rules the
// scan applies to each file before it compares it with the destination.
#pragma once

#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "task/ExtList.h"

#include <QString>

#include <functional>

namespace qv {

// The clock a run reads its start date from; tests pass a fixed one.
using TClock = std::function<TDateTime()>;

// The values of the run and of its task that the selection reads besides the source entry.
struct TSelectionRun
{
    // The period given on the command line: tmOff when none was given, tmError when it was
    // unreadable. It replaces the date filter of every source entry.
    TTimePeriod CmdTmPeriod {tmOff};
    // Date and time of the task's previous backup (tmUpdate).
    TDateTime LastBackupTime = 0;
    // "<drive>=<snapshot path>" while the sources are read from a shadow copy, else empty.
    QString ReplSourceDrv;
    bool UseArch = false;
    bool OnlyArch = false;
    bool ClearDest = false;
    int DestMode = 0;
};

// The type key of a file name: its extension upper-cased ("<ohne>" without one), as the type
// lists, the no-compress list and the editor hold it.
QString FileTypeKey(const QString& fileName);

// True when every attribute to include is in Attr and none to exclude is.
bool AttributesMatch(const TAttributes& attributes, quint32 attr);

// What the scan does with a directory it meets.
struct TDirSelection
{
    bool Selected = false; // selected, or not logged as left out
    bool PassDown = false; // what its subdirectories inherit as "parent selected"
    bool Enter = false; // the scan walks into it
    bool FilesSelected = false; // its own files may be backed up
};

// What the file rules decided for one directory entry.
enum TFileRule : int {
    frPassOver, // ".", ".." and the lock file: nothing counted, nothing logged
    frNotSelected, // left out by type, filter or snapshot; logged, not counted
    frArchiveSkipped, // no archive bit where the task needs it: counted as handled, logged
    frLinkSkipped, // a link to a file, never read through: counted as handled, logged
    frCompare, // goes on to the comparison with the destination
};

class TFileSelection
{
public:
    // Heute, the date of the run's start, is read from Clock once.
    TFileSelection(const TSelectionRun& run, TRunLog& log, const TClock& clock = Now);

    TDateTime Heute() const { return FHeute; }
    const TSelectionRun& Run() const { return FRun; }

    bool IsTypeSelected(const QString& fileName, const TExtensionList& entry,
                        QString& typeKey) const;
    bool IsFileSelected(const TFileInfo& info, const TExtensionList& entry) const;
    bool FileMatchesFilters(const QString& name, const TFileInfo& info,
                            const TExtensionList& entry) const;
    bool FileDateSelected(const TTimePeriod& period, const TFileInfo& info) const;
    bool TimeInPeriod(const TTimePeriod& period, TDateTime x) const;
    // The archive bit takes part in the file rules (not only in the comparison): the task uses
    // it and asks for archived files only, clears the destination or writes archives.
    bool ArchiveBitSelects() const;

    // The selection of the directory Dir (full path with trailing delimiter). IsRoot for the
    // source root; ParentSelected is the PassDown of the directory above; IsLink for a
    // junction or symbolic link. A directory left out is logged with its attributes DirAttr.
    TDirSelection SelectDirectory(const QString& dir, bool isRoot, bool parentSelected, bool isLink,
                                  quint32 dirAttr, const TExtensionList& entry);

    // The rules for a directory entry that is no directory, in their order. RootDir is the
    // source root and Dir the entry's directory, both with trailing delimiter; a file skipped
    // for its archive bit or as a link is added to Counters; TypeKey is set once the type was
    // tested.
    TFileRule ApplyFileRules(const QString& rootDir, const QString& dir, const TFileInfo& info,
                             const TExtensionList& entry, TScanCounters& counters,
                             QString& typeKey);

private:
    void LogNotSelected(const QString& relPath, const TFileInfo& info);

    TSelectionRun FRun;
    TRunLog& FLog;
    TDateTime FHeute = 0;
};

} // namespace qv
