// The OEM (CP437) names of zip entries.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qv {

// Conversion of zip entry names between the ANSI code page (Windows-1252) and the OEM code
// page (CP437), by the suite's own two tables, so names stay what older archives hold.

// True when every character can be stored in the OEM code page: none above U+00FF, and each
// from U+0080 up has an OEM form. U+0014 and U+0015 are refused too: the OEM bytes 14 and 15
// are read back as "¶" and "§", so such names would not come back as they went in.
bool IsOemName(QStringView Name);

// Every byte from 0x80 up replaced by its OEM form (a blank where there is none).
QByteArray AnsiToOemName(QByteArrayView Name);

// Every byte from 0x80 up replaced by its ANSI form (0xD7 where there is none); the OEM
// bytes 0x14 and 0x15 become "¶" (0xB6) and "§" (0xA7).
QByteArray OemToAnsiName(QByteArrayView Name);

// OEM bytes straight to text: every byte from 0x80 up its CP437 character, so that no two
// names read as one; the bytes 0x14 and 0x15 "¶" and "§" as above. For every character that
// IsOemName admits the same text as the way through OemToAnsiName.
QString DecodeOemName(QByteArrayView name);

} // namespace qv
