#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The shared libraries an ELF program or library names as needed (its DT_NEEDED entries:
// "libc.so.6", "libQt6Widgets.so.6"), read from the file and never by running or loading it.
// False for a file that is no well-formed ELF file, and for one without dynamic section (a
// static program), with Needed empty.
bool ReadElfNeeded(const QString& fileName, QStringList& needed);

} // namespace qv
