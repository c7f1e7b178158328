// What a backup run does with a folder of a source tree that is a link (a junction or a
// symbolic link) or where another file system is mounted: follow it and back up what it leads
// to, pass it over, or record it in a link description file ".qvlink" at the destination, from
// which a restore recreates the link.
#pragma once

#include "engine/DestFileOps.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "files/ExtFileTools.h"

#include <QByteArray>
#include <QString>

namespace qv {

class TTaskData;

// The extension of link description files.
inline constexpr char16_t LinkFileExt[] = u"qvlink";

// The description file of the link whose destination folder is DestDir: the whole folder name
// with ".qvlink" appended ("my.data" gives "my.data.qvlink"), beside the folder.
QString LinkFileName(const QString& destDir);
// The name older runs gave it: the folder name's extension replaced ("my.data" gave
// "my.qvlink").
QString OldLinkFileName(const QString& destDir);
// The bytes of a description file: the UTF-8 byte-order mark, "# Junction", the target and the
// kind, each line ended by CR LF.
QByteArray LinkFileContent(const QString& target, int kind);
// Reads the description of the link at DestDir, from the current name or else the older one.
// False when neither exists or the file is no description.
bool ReadLinkFile(const QString& destDir, QString& target, int& kind);

// A folder where another file system (or a bind mount) is mounted: on Windows a mounted volume
// is a reparse point of kind lkJunction, on Linux the folder looks like any other.
bool IsMountPointDir(const QString& dir);
// A mount of a folder that contains the mount point (a bind mount of an ancestor) leads a walk
// back to where it came from; its path says nothing of that, the folders' identities do.
bool MountLeadsToAncestor(const QString& dir);
// The link kind and target of the source folder Dir (Attr as listed, −1 unknown): a link as the
// file layer reports it, or a mount point as lkJunction leading to the folder itself.
bool GetDirLinkInfo(const QString& dir, int attr, QString& target, quint8& kind);

// One folder the walk is in on its way down from the source root, by its identity (links
// followed), so that a link leading back to any of them is known whatever path it names.
struct TWalkedFolder
{
    bool Known = false; // the folder could be read
    quint64 Dev = 0;
    quint64 Ino = 0;
    const TWalkedFolder* Up = nullptr; // the folder above, null at the top

    // The folder Dir, below Up.
    static TWalkedFolder Of(const QString& dir, const TWalkedFolder* up);
    // Dir is this folder or one above it.
    bool OnTheWay(const QString& dir) const;
};

// Where the walk stands in one folder of a source tree; a followed link may move it.
struct TLinkWalk
{
    QString Root; // the source root, or the target of a followed link
    QString DestRoot; // the destination folder of Root
    QString SubDir; // below Root, empty for the root itself
    QString LastLink; // the folder the walk came from, or the target of the last followed link
    TFileTimestamps DirTimestamps;
    quint32 DirAttr = 0;
    // The folders the walk went through to get here, the innermost first; null when unknown.
    const TWalkedFolder* Way = nullptr;

    // Root + "/" + SubDir with a trailing delimiter.
    QString SrcDir() const;
    // DestRoot + "/" + SubDir.
    QString DestDir() const;
};

// The scan going on in a folder: its files and subfolders, with Walk.LastLink as the LastLink
// of the subfolders and Walk.Way as the way of the subfolders, which lives as long as the call.
class TLinkScanContinuation
{
public:
    virtual ~TLinkScanContinuation() = default;
    virtual void ContinueWalk(const TLinkWalk& walk) = 0;
};

// The upload of a description file into the current remote folder; failures are passed over.
class TFtpLinkWriter
{
public:
    virtual ~TFtpLinkWriter() = default;
    virtual void WriteFtpLinkFile(const QString& destDir, const QString& target, int kind) = 0;
};

enum TLinkOutcome : int {
    loNoLink, // a plain folder: the walk went on in it
    loFollowed, // the walk went on through the link
    loRecursive, // leads to a folder the walk is in: passed over
    loIgnored, // neither followed nor recorded
    loInfoWritten // recorded in a description file, nothing below it backed up
};

class TLinkHandling
{
public:
    // Ftp may be null when the destination is no FTP server.
    TLinkHandling(const TTaskData& task, const TRunState& state, TRunLog& log,
                  TDestFileOps& destOps, TFtpLinkWriter* ftp = nullptr);

    // For a selected subfolder of the walk (never the source root): follows, passes over or
    // records a link; the walk goes on in the folder (through Scan) for a plain folder and a
    // followed link, and ends for the rest.
    TLinkOutcome HandleDirectory(const TLinkWalk& walk, TLinkScanContinuation& scan);

    // Writes the description file of the link at DestDir, its parent folder created first
    // (group "B"); an existing file is replaced. False when it could not be written.
    bool WriteLinkFile(const QString& destDir, const QString& target, int kind);

private:
    // With FollowJunctions, in the layout of one folder per source drive: the target is backed
    // up as a source of its own drive (Root, DestRoot and the folder's attributes and stamps
    // become the target's) and the link's place is recorded.
    void RelocateFollowed(const TLinkWalk& walk, const QString& target, int kind, TLinkWalk& next);

    const TTaskData& FTask;
    const TRunState& FState;
    TRunLog& FLog;
    TDestFileOps& FDestOps;
    TFtpLinkWriter* FFtp;
};

} // namespace qv
