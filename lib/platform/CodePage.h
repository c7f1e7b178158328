// Windows-1252 text of the byte formats that need it, and the UTF-8-else-1252 rule for text files
// without a byte-order mark.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qv {

// Windows-1252, the code page that stands for the "ANSI code page" of Windows. The five bytes
// that the code page leaves undefined (81, 8D, 8F, 90, 9D) map to the control characters of
// the same number, so every byte sequence decodes and encodes back unchanged.
QString DecodeCp1252(QByteArrayView bytes);

// Characters without a Windows-1252 byte become '?'; Lossless (when given) tells whether
// every character had one.
QByteArray EncodeCp1252(QStringView text, bool* lossless = nullptr);

// True when the text can be written in Windows-1252 without loss.
bool FitsCp1252(QStringView text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(QByteArrayView bytes);

// Text file bytes without a byte-order mark: UTF-8 when they are valid UTF-8, else Windows-1252.
QString DecodeAnsiOrUtf8(QByteArrayView bytes, bool* wasUtf8 = nullptr);

} // namespace qv
