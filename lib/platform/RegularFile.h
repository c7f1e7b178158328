// Opens an existing file for reading only when it is a regular file, so a pipe or device in its
// place never hangs the caller; opens a log for appending under an exclusive lock, and deletes a
// log only while no writer holds that lock.
#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

namespace qv {

// Opens an existing file for reading without blocking and only when it is a regular file, so a
// named pipe or a device in the place of a file never hangs or feeds the caller. Returns the
// descriptor (close-on-exec, blocking again) or -1 with Code set: the Windows code of the
// failure, 5 for anything that is not a regular file. St receives the file's status.
int OpenRegularFile(const QString& fileName, quint32& code, struct stat* st = nullptr);

// Opens FileName for appending, creating it (0666 less the umask) when missing, and takes an
// exclusive flock on it that lasts as long as the descriptor stays open: two runs that ask for
// the same log never write one file, and the text viewer leaves a held file alone. Only a
// regular file is opened; a pipe or device in its place gives 5. The lock is taken without
// waiting: ERROR_SHARING_VIOLATION when another open file holds it. Returns the descriptor
// (close-on-exec) or -1 with Code set; St receives the status of the locked file.
int OpenLockedAppendFile(const QString& fileName, quint32& code, struct stat* st = nullptr);
// True when an open file (of this or another process) holds an flock on FileName.
bool FileLockHeld(const QString& fileName);

// Removes the entry Name of the folder DirFd unless an open file holds an flock on it (a log a
// run writes into): deleting an open file succeeds here, and the run would go on writing into
// a file nobody sees. The file goes while this call holds the lock itself, so a writer that
// opened it just before finds its name gone once it has the lock and opens the name anew
// (OpenLockedAppendFile does). A link is removed as itself. 0, ERROR_SHARING_VIOLATION when
// the lock is held, else the Windows code of the failure; ShownName names the file in it.
// With Listed (the file as the caller chose it), a file written to or replaced since then
// counts as held too.
[[nodiscard]] quint32 DeleteUnlessLockedAt(int dirFd, const QByteArray& name,
                                           const QString& shownName,
                                           const struct stat* listed = nullptr);
// The same for a path.
[[nodiscard]] quint32 DeleteUnlessLocked(const QString& fileName);

} // namespace qv
