/*
 * Decides which directories and files of a source tree go into a backup run and logs what it
 * leaves out. A scan asks SelectDirectory about a directory first and hands its PassDown on to the
 * subdirectories as parentSelected; ApplyFileRules then judges the directory's entries. For files
 * the type lists come first, then name, attribute, size and date filters, then presence in the
 * shadow copy, links and the archive bit, and the first rule that fails decides. The run's
 * settings and its start date are fixed at construction, so the answers do not shift while the
 * scan goes on.
 */
#include "engine/FileSelection.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;

// A mode other than include or exclude puts no condition on the bit.
bool HasAttrMode(TAttrMode mode, quint32 attr, quint32 bit)
{
    switch (mode) {
    case amInclude:
        return (attr & bit) != 0;
    case amExclude:
        return (attr & bit) == 0;
    default:
        return true;
    }
}

// The one-sided limits are strict, the range includes both ends: with MaxSize 20 a file of 20
// bytes fails szSmaller but passes szBetween if MinSize allows it.
bool SizeSelected(const TSizeLimits& limits, qint64 size)
{
    switch (limits.Mode) {
    case szSmaller:
        return size < limits.MaxSize;
    case szLarger:
        return size > limits.MinSize;
    case szBetween:
        return limits.MinSize <= size && size <= limits.MaxSize;
    default:
        return true;
    }
}

// The date part of a date-time value.
TDateTime DatePart(TDateTime x)
{
    return std::trunc(x);
}

bool IsArchiveMode(int destMode)
{
    return destMode >= 4 && destMode <= 7;
}

} // namespace

// Upper-casing follows the default locale, so a list matches only if its keys were formed by the
// same rules.
QString FileTypeKey(const QString& fileName)
{
    const QString ext = GetExt(fileName);
    return ext.isEmpty() ? NoExtensionType.toString() : QLocale().toUpper(ext);
}

bool AttributesMatch(const TAttributes& attributes, quint32 attr)
{
    return HasAttrMode(attributes.Archive, attr, faArchive)
        && HasAttrMode(attributes.ReadOnly, attr, faReadOnly)
        && HasAttrMode(attributes.Hidden, attr, faHidden)
        && HasAttrMode(attributes.System, attr, faSysFile);
}

// The clock is read here only, so a run that passes midnight keeps counting days from its start
// date. The log is held by reference and must outlive this object.
TFileSelection::TFileSelection(const TSelectionRun& run, TRunLog& log, const TClock& clock)
    : FRun(run)
    , FLog(log)
    , FHeute(DatePart(clock()))
{
}

bool TFileSelection::IsTypeSelected(const QString& fileName, const TExtensionList& entry,
                                    QString& typeKey) const
{
    // Set before the first return, so the caller has the key for a rejected file too.
    typeKey = FileTypeKey(fileName);
    if (entry.InclMode == buInclude && entry.Include.IndexOf(typeKey) >= 0)
        return true;
    // A type missing from Include ends here; only exclude mode accepts types that are not listed.
    if (entry.InclMode != buExclude)
        return false;
    return entry.Exclude.IndexOf(typeKey) < 0;
}

bool TFileSelection::IsFileSelected(const TFileInfo& info, const TExtensionList& entry) const
{
    return FileMatchesFilters(info.Name, info, entry);
}

bool TFileSelection::FileMatchesFilters(const QString& name, const TFileInfo& info,
                                        const TExtensionList& entry) const
{
    if (entry.FFilter && !entry.FFilter->MatchesFilter(name))
        return false;
    if (!AttributesMatch(entry.Attributes, info.Attr))
        return false;
    if (!SizeSelected(entry.SizeLimits, info.Size))
        return false;
    // An unreadable command-line period rejects every file instead of falling back to the entry's
    // own date filter.
    if (FRun.CmdTmPeriod.Mode == tmError)
        return false;
    // The command-line period replaces the entry's as a whole, including TmRef, the choice of
    // which file time is tested.
    const TTimePeriod& period = FRun.CmdTmPeriod.Mode == tmOff ? entry.TmPeriod : FRun.CmdTmPeriod;
    return FileDateSelected(period, info);
}

bool TFileSelection::FileDateSelected(const TTimePeriod& period, const TFileInfo& info) const
{
    switch (period.TmRef) {
    case trCreate:
        return TimeInPeriod(period, info.CreationTime);
    case trBoth:
        // One matching time is enough, so a file fails only when both lie outside the period.
        return TimeInPeriod(period, info.DateTime) || TimeInPeriod(period, info.CreationTime);
    default:
        return TimeInPeriod(period, info.DateTime);
    }
}

bool TFileSelection::TimeInPeriod(const TTimePeriod& period, TDateTime x) const
{
    // Day counts stay in floating point: Heute minus any 32-bit Days cannot overflow.
    switch (period.Mode) {
    case tmAll:
        return true;
    case tmNewer:
        return x >= period.Dat1;
    case tmOlder:
        return x < period.Dat2;
    case tmSpan:
        // Dat2 counts as a full day: for Dat1 100 and Dat2 102, 102.9 is still inside and 103 is
        // not.
        return x >= period.Dat1 && x < period.Dat2 + 1;
    case tmToday:
        // DayTime is a fraction of a day, so 0.5 starts at noon. There is no upper limit.
        return x >= FHeute + period.DayTime;
    case tmLastDays:
        // Whole days are compared: with Heute 100 and Days 1, everything from 99.0 on passes.
        // tmPrevDays is the exact complement.
        return DatePart(x) >= FHeute - TDateTime(period.Days);
    case tmPrevDays:
        return DatePart(x) < FHeute - TDateTime(period.Days);
    case tmUpdate:
        return x > FRun.LastBackupTime;
    default: // tmOff, tmError, tmPrompt
        return false;
    }
}

bool TFileSelection::ArchiveBitSelects() const
{
    return FRun.UseArch && (FRun.OnlyArch || FRun.ClearDest || IsArchiveMode(FRun.DestMode));
}

TDirSelection TFileSelection::SelectDirectory(const QString& dir, bool isRoot, bool parentSelected,
                                              bool isLink, quint32 dirAttr,
                                              const TExtensionList& entry)
{
    TDirSelection sel;
    // The lookup uses the path with its trailing delimiter, so tags must be stored that way.
    // IncludeDirs decides whether a tag selects or excludes.
    const bool tagged = entry.SubDirList.IndexOf(AddTrailingDelimiter(dir)) >= 0;
    if (entry.IncludeDirs) {
        // Only tagged trees: the root is walked for the tags below it, but its own files and
        // its untagged subdirectories stay out.
        if (isRoot) {
            sel.Selected = true;
            sel.PassDown = tagged;
            sel.Enter = true;
            sel.FilesSelected = false;
            return sel;
        }
        // A tag covers its whole tree: subdirectories below it inherit the selection through
        // parentSelected and need no tag.
        sel.Selected = parentSelected || tagged;
        sel.PassDown = sel.Selected;
        // A link is followed only into a selected tree, so that no link leads the search for
        // tags out of the source.
        sel.Enter = sel.Selected || !isLink;
        sel.FilesSelected = sel.Selected;
    } else {
        // parentSelected is not needed here, since Enter is false for an excluded directory and
        // its tree is not walked.
        sel.Selected = !tagged;
        sel.PassDown = sel.Selected;
        sel.Enter = sel.Selected;
        sel.FilesSelected = sel.Selected;
    }
    // With IncludeDirs a directory logged here may still be entered to look for tags further down.
    if (!sel.Selected)
        FLog.WriteToLog(3,
                        Blanks6
                            + SafeFormat(entry.IncludeDirs ? _("Not selected: \"%s\"")
                                                           : _("Excluded directory: \"%s\""),
                                         {dir})
                            + u" ("_s + FileAttrToStr(dirAttr) + u')');
    return sel;
}

void TFileSelection::LogNotSelected(const QString& relPath, const TFileInfo& info)
{
    FLog.WriteToLog(3,
                    Blanks6 + SafeFormat(_("Not selected: \"%s\""), {relPath}) + u" ("_s
                        + SizeToStr(info.Size, false) + u' ' + FileAttrToStr(info.Attr) + u')');
}

TFileRule TFileSelection::ApplyFileRules(const QString& rootDir, const QString& dir,
                                         const TFileInfo& info, const TExtensionList& entry,
                                         TScanCounters& counters, QString& typeKey)
{
    // This returns before the type test, so typeKey keeps the caller's old value.
    if (info.Name == u"."_s || info.Name == u".."_s
        || info.Name.compare(QLatin1String(LockFileName), Qt::CaseInsensitive) == 0)
        return frPassOver;
    const QString fullPath = AddPath(dir, info.Name);
    const QString relPath = MakeRelativePath(rootDir, fullPath);
    // The type test must stay first, because it fills typeKey even when the file is then rejected.
    if (!IsTypeSelected(info.Name, entry, typeKey) || !IsFileSelected(info, entry)) {
        LogNotSelected(relPath, info);
        return frNotSelected;
    }
    // While a shadow copy is read, a file that is listed but absent from the snapshot is left out.
    if (!FRun.ReplSourceDrv.isEmpty()
        && !XlFileExists(ReplaceDriveByMap(fullPath, FRun.ReplSourceDrv), false)) {
        LogNotSelected(relPath, info);
        return frNotSelected;
    }
    // What a link leads to may lie anywhere and belong to anyone: a backup holds the tree's
    // own files only.
    if (info.Attr & faReparsePoint) {
        // Only the file is counted, not its bytes. Links are handled before the archive bit, so
        // one without the bit is still reported as a link.
        ++counters.FileCount;
        QString target;
        (void)GetReparseTarget(fullPath, int(info.Attr), target);
        FLog.WriteToLog(
            2,
            Blanks6
                + SafeFormat(_("Skipped - symbolic link: \"%s\" => \"%s\""), {relPath, target}));
        return frLinkSkipped;
    }
    if (ArchiveBitSelects() && !(info.Attr & faArchive)) {
        ++counters.FileCount;
        counters.ByteCount += info.Size;
        FLog.WriteToLog(
            3,
            Blanks6 + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {relPath}));
        return frArchiveSkipped;
    }
    return frCompare;
}

} // namespace qv
