/*
 * Walks a source folder depth first and writes a line for each folder it visits and each file it
 * lists. ListTree settles what the tags say about a folder, lets ListFiles add its files, then
 * calls itself for the subfolders. Count, size and list are shared by the whole recursion and only
 * grow, while the tag state and the chain of folders walked are handed down from parent to child.
 */
#include "engine/PreviewList.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "engine/LinkHandling.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString AllEntries = u"*.*"_s;
constexpr quint32 FileListAttr = faReadOnly | faHidden | faSysFile | faArchive | faNormal;
// The window that waits for the walk is served this often, not after each of many files.
constexpr qint64 MessagePassMs = 50;

// For the source itself, with an empty subDir, the short form is just the dot and the delimiter.
QString FolderText(const TPreviewWalk& walk, const QString& root, const QString& subDir)
{
    if (walk.FullPath)
        return AddPath(root, subDir);
    return u'.' + PathDelim + subDir;
}

void PassMessages()
{
    // One timer serves all folders, so many small ones do not each trigger a pass. It is restarted
    // after the events are handled, so their own duration does not count towards the interval.
    static QElapsedTimer timer;
    if (timer.isValid() && timer.elapsed() < MessagePassMs)
        return;
    QCoreApplication::processEvents();
    timer.start();
}

// The files of one folder; false when it cannot be listed.
bool ListFiles(TFileSelection& selection, const TPreviewWalk& walk, const QString& folder,
               int& count, qint64& size, TPreviewList& list, const TExtensionList& dir)
{
    TSearchRec sr;
    int rc = FindFirst(folder + AllEntries, FileListAttr, sr);
    // Nothing matched, which is an empty folder and not a failure.
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = ERROR_NO_MORE_FILES;
    const bool archiveRule = walk.CheckArchive && selection.ArchiveBitSelects();
    while (rc == 0) {
        // The run never reads through a link to a file.
        if (!(sr.Attr & (faDirectory | faReparsePoint)) && NotDotDir(sr.Name)
            && sr.Name.compare(QLatin1String(LockFileName), Qt::CaseInsensitive) != 0) {
            TFileInfo info;
            FileInfoFromSearchRec(info, sr);
            QString typeKey;
            const bool selected = selection.IsTypeSelected(info.Name, dir, typeKey)
                && selection.IsFileSelected(info, dir);
            // Under the archive rule Invert turns round only the archive bit: a selected file
            // without the bit is listed when inverted, and a file that is not selected is listed
            // in neither case. Without that rule Invert turns round the whole selection.
            const bool listed = archiveRule
                ? selected && ((info.Attr & faArchive) != 0) != walk.Invert
                : selected != walk.Invert;
            if (listed) {
                const TDateTime time = walk.ShowCrTm ? info.CreationTime : info.DateTime;
                list.append({u' ' + info.Name + u'|' + FileTimeToStr(DateTimeToFileTime(time))
                                 + u'|' + SizeToStr(info.Size, false),
                             0});
                ++count;
                size += info.Size;
            }
        }
        PassMessages();
        rc = FindNext(sr);
    }
    FindClose(sr);
    // An error partway also gives false, though the lines added so far stay in the list.
    return rc == ERROR_NO_MORE_FILES;
}

// ListBackupFiles below the folders of Way, the innermost first.
void ListTree(TFileSelection& selection, const TPreviewWalk& walk, const QString& root,
              const QString& subDir, const QString& lastLink, bool include, int& count,
              qint64& size, TPreviewList& list, const TExtensionList& dir, const TWalkedFolder* way)
{
    const QString folder = AddTrailingDelimiter(AddPath(root, subDir));
    // Passed to the subfolders as their lastLink: this folder, or the link's target once it is
    // known.
    QString last = folder;
    const QString path = WithoutTrailingDelimiter(folder);
    // The source itself is not tested for being a link, so it is walked even if it is one.
    const int attr = subDir.isEmpty() ? -1 : FileGetAttr(path, false);
    if (attr != -1 && (attr & faReparsePoint)) {
        QString target;
        if (!walk.UseJunctions || !GetReparseTarget(path, attr, target) || target.isEmpty())
            return;
        // A link back to a folder the walk came through would lead round in a circle.
        if ((!lastLink.isEmpty() && IsSubPath(target, lastLink)) || (way && way->OnTheWay(path)))
            return;
        last = target;
    }

    const bool tagged = dir.SubDirList.IndexOf(folder) >= 0;
    bool listed = false;
    // Here a tag holds for the whole subtree, so it is handed down in include. The other branch
    // needs no such flag, because the walk ends at a tagged folder.
    if (dir.IncludeDirs || walk.Invert) {
        listed = include || tagged;
        include = listed;
    } else {
        listed = !tagged;
    }

    const QString text = FolderText(walk, root, subDir);
    bool filesListed = false;
    if (listed == walk.Invert) {
        list.append({u'#' + text, 0});
    } else {
        // An index, because the list grows while the files are added and a reference to the line
        // could become invalid.
        const qsizetype line = list.size();
        list.append({u'*' + text, 0});
        const int before = count;
        const bool readable = ListFiles(selection, walk, folder, count, size, list, dir);
        // The count runs over the whole tree: 12 before and 17 after make 5 for this folder.
        list[line].Count = count - before;
        if (!readable)
            return;
        filesListed = true;
    }

    // Without Invert, a folder excluded by its tag ends the walk here, while with IncludeDirs an
    // untagged one is still entered, as a tagged folder may lie deeper.
    if (dir.IncludeDirs == walk.Invert && !filesListed)
        return;
    // Lives in this call and is passed down by pointer, so it is valid just for the recursive
    // calls below.
    const TWalkedFolder here = TWalkedFolder::Of(folder, way);
    TSearchRec sr;
    int rc = FindFirstDirs(folder + AllEntries, faAnyFile, sr);
    while (rc == 0) {
        if ((sr.Attr & faDirectory) && NotDotDir(sr.Name))
            ListTree(selection, walk, root, AddPath(subDir, sr.Name), last, include, count, size,
                     list, dir, &here);
        rc = FindNext(sr);
    }
    FindClose(sr);
}

} // namespace

// Starts with no folder on the way. Count and size are not reset, so several calls add up.
void ListBackupFiles(TFileSelection& selection, const TPreviewWalk& walk, const QString& root,
                     const QString& subDir, const QString& lastLink, bool include, int& count,
                     qint64& size, TPreviewList& list, const TExtensionList& dir)
{
    ListTree(selection, walk, root, subDir, lastLink, include, count, size, list, dir, nullptr);
}

} // namespace qv
