// The file-operation result codes and their log-line texts.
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

// Message indexes (bits 0 to 7), one per text of FileErrorText.
enum TFileErrorIndex : int {
    feNone = 0,
    feCreate = 1,
    feOpen = 2,
    feClose = 3,
    feRead = 4,
    feWrite = 5,
    feAttributes = 6,
    feDiskFull = 7,
    feHeader = 8,
    feCorrupt = 9,
    feEncrypt = 10,
    feDecrypt = 11,
    feVerify = 12,
    fePathTooLong = 13,
    feNotFound = 14,
    feTimeStamp = 15,
    feSummary = 16,
    feTimeout = 17,
    feNoStream = 18,
    fePermissions = 19,
    feExists = 20,
    feSizeDiffers = 21,
    feVerifyOpen = 22,
    feCreateDir = 23,
    feFtpRead = 24,
    feFtpWrite = 25,
    feFtpConnect = 26,
    feFtpClosed = 27,
    feFtpDataConnection = 28,
    feFtpTimeout = 29,
    feDiffers = 30,
    feNewSegment = 31,
    feZipSignature = 32,
    feExtract = 33,
    feUnsupported = 34,
    feRename = 35,
    feNextSegment = 36,
    feAltStreams = 37,
    feDelete = 38,
    feZipFormat = 40,
    feSourceChanged = 41,
    feCancelled = 128,
};

inline constexpr int FileResult(TFileErrorSeverity severity, TFileErrorIndex index)
{
    return int(severity) | int(index);
}

// The whole codes the workers and the archive classes end with, before the action bits are
// added: a severity and an index. Compare codes by FileErrorIndex where the action may be set.
enum TFileResult : int {
    rcOK = 0,
    rcCancelled = feCancelled,
    rcCreate = FileResult(fsError, feCreate),
    rcOpen = FileResult(fsError, feOpen),
    rcClose = FileResult(fsError, feClose),
    rcRead = FileResult(fsError, feRead),
    rcWrite = FileResult(fsError, feWrite),
    rcAttributes = FileResult(fsError, feAttributes),
    rcDiskFull = FileResult(fsError, feDiskFull),
    rcHeader = FileResult(fsError, feHeader),
    rcCorrupt = FileResult(fsError, feCorrupt),
    rcEncrypt = FileResult(fsError, feEncrypt),
    rcDecrypt = FileResult(fsError, feDecrypt),
    rcVerify = FileResult(fsError, feVerify),
    rcPathTooLong = FileResult(fsError, fePathTooLong),
    rcNotFound = FileResult(fsError, feNotFound),
    rcTimeStamp = FileResult(fsError, feTimeStamp),
    rcTimeout = FileResult(fsError, feTimeout),
    rcNoStream = FileResult(fsError, feNoStream),
    rcExists = FileResult(fsError, feExists),
    rcSizeDiffers = FileResult(fsError, feSizeDiffers),
    rcVerifyOpen = FileResult(fsError, feVerifyOpen),
    rcCreateDir = FileResult(fsError, feCreateDir),
    rcDiffers = FileResult(fsError, feDiffers),
    rcNewSegment = FileResult(fsError, feNewSegment),
    rcZipSignature = FileResult(fsError, feZipSignature),
    rcExtract = FileResult(fsError, feExtract),
    rcUnsupported = FileResult(fsError, feUnsupported),
    rcRename = FileResult(fsError, feRename),
    rcNextSegment = FileResult(fsError, feNextSegment),
    rcDelete = FileResult(fsError, feDelete),
    rcZipFormat = FileResult(fsError, feZipFormat),
    // The source was written to while it was copied, also when copied once more.
    rcSourceChanged = FileResult(fsError, feSourceChanged),
    // The copy is in place; only the named property could not be carried over.
    rcAttributesWarning = FileResult(fsWarning, feAttributes),
    rcTimeStampWarning = FileResult(fsWarning, feTimeStamp),
    rcSummaryWarning = FileResult(fsWarning, feSummary),
    rcPermissionsWarning = FileResult(fsWarning, fePermissions),
    rcAltStreamsWarning = FileResult(fsWarning, feAltStreams),
    rcSizeDiffersWarning = FileResult(fsWarning, feSizeDiffers), // the source grew while copied
    // Failures of the second file: the one verified or compared against.
    rcOpen2 = FileResult(fsError2, feOpen),
    rcRead2 = FileResult(fsError2, feRead),
    rcNotFound2 = FileResult(fsError2, feNotFound),
};

inline constexpr int FileErrorCancelled = rcCancelled;

inline constexpr int FileErrorIndex(qint32 code)
{
    return code & 0xFF;
}

// A worker's result without its action bits: its severity and index, to compare with the
// codes above (a cancelled copy ends with faCopy | rcCancelled).
inline constexpr int FileResultCode(qint32 code)
{
    return code & 0xFFF;
}

// Log-line text of a result code: severity prefix and message, then the quoted file name and
// the system text in parentheses (both only when FileName is given), then the action.
QString FileErrorText(qint32 Code, const QString& FileName = QString(),
                      const QString& SysText = QString());

// FileErrorText naming the destination for errors that concern it, else the source.
QString CopyFileErrorText(const QString& sourceName, const QString& destName, qint32 code);

} // namespace qv
