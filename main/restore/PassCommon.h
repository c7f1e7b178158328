// What the local and the FTP restore pass do alike: the password of an encrypted file and the
// copy of it as stored, the total the progress bar counts to, the progress display after each
// file, the first detail line of the verbose log, and the "R" error lines of a file that
// failed, an entry refused and a link not made.
#pragma once

#include <QString>

namespace qv {

class TFileTransferInfo;
class TFileTransferList;
class TRestoreEngine;

// Asks for the password of an encrypted file (Prompt with ShownPath) into the engine's
// CryptPwd, or takes the fixed one of the options; a cancel also stops the run. mrOk, or the
// answer that refused it.
int AskFilePassword(TRestoreEngine& engine, const QString& prompt, const QString& shownPath);
// The engine's decryption of separate encrypted files, with the password it holds.
void StartDecryption(TRestoreEngine& engine);
// After an empty password was confirmed: the file at Index is written as it is stored, neither
// decrypted nor unpacked, under a name that says what it holds (".enc", ".gze" or ".zip").
void RestoreAsStored(TRestoreEngine& engine, TFileTransferList& list, int index);

// The selected file entries of the list: links count as restored but not in the total.
int CountSelectedFiles(const TFileTransferList& list);

// After a file: ShownPath (the name the pass shows the file by) with its hint, the counters in
// the status line, the bar and the main window's progress with the name of the restore task
// file RJobName (none when empty).
void ShowRestoreProgress(TRestoreEngine& engine, const QString& rJobName,
                         const TFileTransferInfo& e, const QString& shownPath, const QString& hint,
                         int total, int restored, int errors, int warnings);

// The detail line of the verbose log that says how the file is written where.
QString CopyActionLine(const TFileTransferInfo& e);

// The error line of a file that ended with the file result Result and ErrText.
void LogFailedFile(TRestoreEngine& engine, const TFileTransferInfo& e, int result,
                   const QString& errText);
// The error line of an entry that is not written because it would go through Link.
void LogRefusedEntry(TRestoreEngine& engine, const TFileTransferInfo& e, const QString& link);
// The error line of a link not made at LinkPath with the system error Code: Kind 1 is a
// junction, anything else a symbolic link.
void LogLinkNotMade(TRestoreEngine& engine, qint64 kind, const QString& linkPath, quint32 code);

} // namespace qv
