/*
 * Helpers that keep no state of their own: what must last between calls sits in the engine
 * (CryptPwd and Decryption) or in the list entry, and the counters are passed in by the caller.
 * For an encrypted file, AskFilePassword has to fill CryptPwd before StartDecryption builds the
 * decryption object from it, while RestoreAsStored drops that object and rewrites the entry. The
 * remaining functions turn an entry and the counters into progress display, log text or "R" error
 * lines.
 */
#include "restore/PassCommon.h"

#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "files/AesLib.h"
#include "files/FileErrors.h"
#include "platform/Gettext.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"R"_s;

} // namespace

int AskFilePassword(TRestoreEngine& engine, const QString& prompt, const QString& shownPath)
{
    const TRestoreOptions& opts = engine.Options();
    // A fixed password skips the prompt, so this path returns mrOk and cannot stop the run.
    if (!opts.DefPwd.isEmpty()) {
        engine.CryptPwd = PasswordBytes(opts.DefPwd);
        return mrOk;
    }
    TRunProgressView& progress = *engine.Progress();
    const int answer = progress.GetPassword(
        engine.Caption, SafeFormat(prompt, {ShortenPath(shownPath, 50)}), true, engine.CryptPwd);
    // Other answers leave the run going; the caller has to act on the returned value.
    if (answer == mrCancel)
        progress.SetStopped(true);
    return answer;
}

void StartDecryption(TRestoreEngine& engine)
{
    // Key mode and key both come from the current CryptPwd, so a password changed later has no
    // effect until this is called again. The assignment frees the previous object.
    engine.Decryption
        = std::make_unique<TEncryption>(engine.CryptPwd, KeyModeOfPassword(engine.CryptPwd),
                                        ProgramSettings.CopySettings.BufferSize);
}

void RestoreAsStored(TRestoreEngine& engine, TFileTransferList& list, int index)
{
    engine.Decryption.reset();
    TFileTransferInfo& e = list.GetFileTransferInfo(index);
    QString ext = u".enc"_s;
    // ZipCompressed is read before the flags are cleared, as the suffix depends on it. "a.txt"
    // becomes "a.txt.zip" or "a.txt.gze" when compressed, otherwise "a.txt.enc".
    if (e.Compressed) {
        ext = e.ZipCompressed ? u".zip"_s : u".gze"_s;
        e.Compressed = false;
        e.ZipCompressed = false;
    }
    list.SetDest(index, e.FDest + ext);
}

int CountSelectedFiles(const TFileTransferList& list)
{
    // Counted afresh on each call, so a total taken earlier does not follow later changes of the
    // selection.
    int total = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetFileType(i) == ftFile && list.GetSelected(i))
            ++total;
    return total;
}

void ShowRestoreProgress(TRestoreEngine& engine, const QString& rJobName,
                         const TFileTransferInfo& e, const QString& shownPath, const QString& hint,
                         int total, int restored, int errors, int warnings)
{
    TRunProgressView& progress = *engine.Progress();
    progress.UpdatePrompt(ssFile, hint, shownPath, e.USize);
    QString status;
    if (errors == 0) {
        status = CountText(_("No files restored"), _("1 file restored"), _("%u files restored"),
                           restored, true);
        if (warnings > 0)
            status += u" - "_s
                + CountText(QString(), _("1 warning"), _("%u warnings"), warnings, true);
    } else {
        // Restored includes the failed files here: 5 with 2 errors shows 3 files restored and 2
        // errors. Warnings are left out once there is an error.
        status = CountText(_("No files restored"), _("1 file restored"), _("%u files restored"),
                           restored - errors, true)
            + u" - "_s + CountText(QString(), _("1 error"), _("%u errors"), errors, true);
    }
    progress.WriteStatus(1, status);
    progress.SetStepProgress(0);
    // Links count as restored but not in the total: the bar stops at its end.
    const int percent
        = total > 0 ? std::min(100, int(std::lround(100.0 / double(total) * restored))) : 0;
    // With a total of 3, 1 restored gives 33, and 4 gives 133, cut to 100. A total of 0 gives 0
    // without dividing.
    progress.SetTotalProgress(percent);
    QString task = _("Restore files");
    if (!rJobName.isEmpty())
        task += u": "_s + DelExt(QFileInfo(rJobName).fileName());
    engine.MainWindow().SetProgressInfo(task, percent);
    // Lets the window repaint and handle input during the pass; event handlers can therefore run
    // before this returns.
    QCoreApplication::processEvents();
}

QString CopyActionLine(const TFileTransferInfo& e)
{
    // The arguments must stay in the order source, size, destination that the pattern's
    // placeholders expect.
    return SafeFormat(CopyActionText(true, e.Compressed, e.Encrypted),
                      {e.FSource, SizeToStr(e.USize, false), e.FDest});
}

void LogFailedFile(TRestoreEngine& engine, const TFileTransferInfo& e, int result,
                   const QString& errText)
{
    engine.Log().WriteErrorToLog(1, GroupCode,
                                 FileErrorText(FileResultCode(result)) + u": "_s + _("Restoring")
                                     + u' ' + e.FSource + _(" to ") + e.FDest,
                                 errText, QString());
}

void LogRefusedEntry(TRestoreEngine& engine, const TFileTransferInfo& e, const QString& link)
{
    engine.Log().WriteErrorToLog(
        1, GroupCode,
        SafeFormat(_("Not restored: \"%s\" would be written through the link \"%s\""),
                   {e.FDest, link}));
}

void LogLinkNotMade(TRestoreEngine& engine, qint64 kind, const QString& linkPath, quint32 code)
{
    const QString pattern = kind == 1 ? _("Error creating junction: \"%s\" (%s)")
                                      : _("Error creating symbolic link: \"%s\" (%s)");
    engine.Log().WriteErrorToLog(1, GroupCode,
                                 SafeFormat(pattern, {linkPath, SystemErrorText(code)}));
}

} // namespace qv
