// The version record our executables carry in an ELF section (what a Windows version resource
// holds).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Our executables carry their version record in an ELF section of its own: "Key=Value" entries,
// each closed by a NUL byte. A program states it once, in one of its own source files:
//   QV_VERSION_RECORD("CompanyName=Qarvon\0FileDescription=Backup\0FileVersion=6.0.0.0\0");
// Keys: CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, Comments.
#define QV_VERSION_SECTION ".qvversion"
#define QV_VERSION_RECORD(entries)                                                                 \
    [[gnu::used, gnu::retain,                                                                      \
      gnu::section(QV_VERSION_SECTION)]] static const char qvVersionRecord[]                       \
        = entries

namespace qv {

// The content of the named section of an ELF file (32 or 64 bit, either byte order). False when
// the file cannot be read, is no regular file (a pipe or device), is not ELF, is damaged, lacks
// the section or the section is larger than MaxSize.
bool ReadElfSection(const QString& fileName, const QByteArray& sectionName, QByteArray& content,
                    qint64 maxSize = 65536);

// The shared libraries an ELF program or library names as needed (its DT_NEEDED entries:
// "libc.so.6", "libQt6Widgets.so.6"), read from the file, never by running or loading it. True
// with an empty list for a file without such entries (a static program); False, with Needed
// empty, as ReadElfSection.
bool ReadElfNeeded(const QString& fileName, QStringList& needed);

} // namespace qv
