/*
 * Turns a packed result code into one translated log line. The low byte picks a message from a
 * fixed table, and the severity and action bits are decoded separately into a prefix and a suffix.
 * FileErrorText joins these with the optional file name and system text, and CopyFileErrorText
 * only decides which of two names to pass to it. Nothing is stored between calls.
 */
#include "files/FileErrors.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"

#include <iterator>

namespace qv {

namespace {

// Marks a literal for the catalogue; it is translated where it is shown.
#define N_(text) text

const char* MessageOfIndex(int index)
{
    // The position in this table is the message index, so entries must stay in step with
    // TFileErrorIndex. An index without a text, such as 39, keeps a nullptr to hold the later ones
    // in place.
    static const char* const texts[] = {
        nullptr,
        N_("Could not create file"),
        N_("Could not open file"),
        N_("Could not close file"),
        N_("Could not read from file"),
        N_("Could not write to file"),
        N_("Attributes could not be set"),
        N_("Low disk space"),
        N_("Illegal file header"),
        N_("Corrupt file"),
        N_("Encryption failed"),
        N_("Decryption failed"),
        N_("Verification failed"),
        N_("Path too long"),
        N_("File not found"),
        N_("Timestamp could not be set"),
        N_("Error copying document summary"),
        N_("Timeout error on copying file"),
        N_("Undefined stream"),
        N_("Permissions could not be copied"),
        N_("File already exists"),
        N_("Size mismatch"),
        N_("Could not open destination file for verification"),
        N_("Could not create directory"),
        N_("Could not read from FTP"),
        N_("Could not write to FTP"),
        N_("Could not connect to FTP server"),
        N_("FTP connection was closed by server"),
        N_("Could not open FTP data connection"),
        N_("Timeout error on copying file via FTP"),
        N_("Different content"),
        N_("Error creating new zip segment"),
        N_("Illegal zip signature"),
        N_("Could not extract file"),
        N_("Unsupported file format"),
        N_("Could not rename temporary file"),
        N_("Error reading next zip segment"),
        N_("Error copying alternate data streams"),
        N_("Error deleting file"),
        nullptr,
        N_("Invalid zip format"),
        N_("File changed while it was copied"),
    };
    // Cancellation is 128, far beyond the table's last index 41, so it is answered before the
    // bounds check.
    if (index == FileErrorCancelled)
        return N_("Terminated by user");
    if (index < int(std::size(texts)))
        return texts[index];
    // A null result makes FileErrorText print the raw code instead.
    return nullptr;
}

QString SeverityPrefix(qint32 code)
{
    // The severities are values, not flags: fsError2 (0x300) contains the bits of both fsError and
    // fsWarning, so the whole field is compared.
    switch (code & 0xF00) {
    case fsError:
        return _("Error - ");
    case fsWarning:
        return _("Warning - ");
    case fsError2:
        return _("Error(2) - ");
    default:
        return QString();
    }
}

QString ActionName(qint32 code)
{
    switch (code & 0xF000) {
    case faCopy:
        return _("Copy");
    case faGzip:
        return _("gzip");
    case faGunzip:
        return _("gunzip");
    case faZip:
        return _("Zip");
    case faEncrypt:
        return _("Encrypt");
    case faDecrypt:
        return _("Decrypt");
    case faUnzip:
        return _("Unzip");
    default:
        return QString();
    }
}

} // namespace

// For example, 0x1105 with the name a.txt splits into index 5, severity 0x100 and action 0x1000,
// and untranslated gives: Error - Could not write to file: "a.txt" (-> Copy).
QString FileErrorText(qint32 Code, const QString& FileName, const QString& SysText)
{
    const int index = FileErrorIndex(Code);
    QString text;
    if (index == 0) {
        text = WinErrorMessage(ERROR_SUCCESS);
    } else if (const char* message = MessageOfIndex(index)) {
        text = SeverityPrefix(Code) + _(message);
    } else {
        // The whole code is shown, action bits included, not just the index that had no text.
        text = SeverityPrefix(Code) + SafeFormat(_("Unknown error code ($%.8x)"), {quint32(Code)});
    }
    if (!FileName.isEmpty()) {
        text = SafeFormat(QStringLiteral("%s: \"%s\""), {text, FileName});
        if (!SysText.isEmpty())
            text = SafeFormat(QStringLiteral("%s (%s)"), {text, SysText});
    }
    const QString action = ActionName(Code);
    if (!action.isEmpty())
        text = SafeFormat(QStringLiteral("%s (-> %s)"), {text, action});
    return text;
}

QString CopyFileErrorText(const QString& sourceName, const QString& destName, qint32 code)
{
    // Only the index decides, so severity and action bits may be set. The cases are the numeric
    // values of TFileErrorIndex, from feCreate (1) to feRename (35), and must follow any
    // renumbering there.
    switch (FileErrorIndex(code)) {
    case 1:
    case 5:
    case 6:
    case 13:
    case 15:
    case 20:
    case 23:
    case 25:
    case 35:
        return FileErrorText(code, destName);
    default:
        return FileErrorText(code, sourceName);
    }
}

} // namespace qv
