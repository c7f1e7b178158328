// Opens an existing file for reading only when it is a regular file, so a pipe or device in its
// place never hangs the caller.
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

} // namespace qv
