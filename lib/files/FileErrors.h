#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// Layout of a file-operation result code (0 = success):
//   bits 0 to 7    message index (128: cancelled by the user)
//   bits 8 to 11   severity (TFileErrorSeverity)
//   bits 12 to 15  action (TFileErrorAction)
enum TFileErrorSeverity : int {
    fsNone = 0,
    fsError = 0x100,
    fsWarning = 0x200,
    fsError2 = 0x300, // concerns the second file: the one verified or compared against
};

enum TFileErrorAction : int {
    faNone = 0,
    faCopy = 0x1000,
    faGzip = 0x2000,
    faGunzip = 0x3000,
    faZip = 0x4000,
    faEncrypt = 0x5000,
    faDecrypt = 0x6000,
    faUnzip = 0x7000,
};

inline constexpr int FileErrorCancelled = 128;

inline constexpr int FileErrorIndex(qint32 code)
{
    return code & 0xFF;
}

// Log-line text of a result code: severity prefix and message, then the quoted file name and
// the system text in parentheses (both only when FileName is given), then the action.
QString FileErrorText(qint32 Code, const QString& FileName = QString(),
                      const QString& SysText = QString());

// FileErrorText naming the destination for errors that concern it, else the source.
QString CopyFileErrorText(const QString& SourceName, const QString& DestName, qint32 Code);

} // namespace qv
