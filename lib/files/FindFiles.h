// Directory listing in the suite's find-first/find-next form, without following links.
#pragma once

#include "files/FileAttributes.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace qv {

// An entry whose name is not valid UTF-8: it cannot be named as text without turning into a
// different name, so listings never hand it out as an ordinary entry. Callers that walk trees
// report it as an invalid file name.
struct TInvalidEntry
{
    QByteArray Name; // the name's bytes
    quint32 Attr = 0;
};

// The state of a directory search (find-first, find-next, find-close).
struct TSearchRec
{
    TDateTime TimeStamp = 0; // local last-write time
    qint64 Size = 0;
    quint32 Attr = 0;
    QString Name;
    quint32 ExcludeAttr = 0;
    TWin32FindData FindData;
    // Entries met so far that matched but have no valid name.
    QList<TInvalidEntry> InvalidEntries;

    struct TFindHandle;
    std::shared_ptr<TFindHandle> FindHandle;
};

// Starts a search. Path is a folder and a name or mask; the mask has "*" and "?" as wildcards,
// matches without regard to case, and "*.*" means every entry ("." and ".." included, as the
// search hands them out). A name without wildcards is looked up exactly. Attr selects, as on
// Windows, which hidden, system and directory entries are included (faAnyFile: all).
// 0 or a Windows error code: 2 when nothing matches, 3 when the folder is missing.
int FindFirst(const QString& path, quint32 attr, TSearchRec& f);
// FindFirst for a walk that wants the folders only: entries the listing itself shows to be
// neither a folder nor a link are passed over unread, so that a folder of many files costs no
// look at each of them. Where the listing cannot tell, the entry is read and handed out as by
// FindFirst, a file among them; FindNext goes on in the same way.
int FindFirstDirs(const QString& path, quint32 attr, TSearchRec& f);
// The entry Path names, looked up exactly: on Linux "*" and "?" are ordinary name characters,
// so a single named entry is never searched as a mask. 0, 2 when it is missing or excluded by
// Attr, or another Windows error code.
int FindEntry(const QString& path, quint32 attr, TSearchRec& f);
// As FindFirst, in the folder open as DirFd, which Dir names (for the attributes kept beside the
// entries); Mask is a name or mask without folder. The folder's name is never resolved again,
// so a folder renamed or replaced by a link meanwhile is not searched in its place. DirFd stays
// the caller's.
int FindFirstAt(int dirFd, const QString& dir, const QString& mask, quint32 attr, TSearchRec& f);
// The next entry; 18 (no more files) at the end.
int FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

} // namespace qv
