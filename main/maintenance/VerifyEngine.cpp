/*
 * Runs one comparison worker at a time and turns the outcome of each file into log lines, counters
 * and progress. The comparisons built on it get the password, make the decryption from it, hand
 * over a worker, report the result through one of the log methods and then refresh the display.
 * The event loop keeps going while a worker runs, so pause and cancel arrive through the shared
 * pointers to the worker and the zip reader. The counters belong to the caller, whereas password,
 * announced size and start time stay here between calls and must fit the current run.
 */
#include "maintenance/VerifyEngine.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "files/FileErrors.h"
#include "files/RestoreThread.h"
#include "files/ZipRead.h"
#include "platform/Gettext.h"
#include "restore/AgeFilter.h"
#include "restore/ToolRunReports.h"
#include "services/ExtFtp.h"
#include "services/FtpThreads.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"V"_s;

} // namespace

TVerifyEngine::TVerifyEngine(TVerifyOptions& options)
    : FOptions(options)
    , FNoProgress(NewSilentRunProgress())
{
    FProgress = FNoProgress.get();
}

// Defined here because the header only forward-declares TEncryption, and the unique_ptr holding it
// needs the complete type to delete it.
TVerifyEngine::~TVerifyEngine() = default;

void TVerifyEngine::SetProgress(TRunProgressView* progress)
{
    FProgress = progress ? progress : FNoProgress.get();
}

void TVerifyEngine::SetLog(TRunLog* log)
{
    FLog = log ? log : &FNoLog;
}

void TVerifyEngine::SetMail(TRunMailReport* mail)
{
    FMail = mail ? mail : &FNoMail;
}

void TVerifyEngine::SetMainWindow(TMainWindowServices* main)
{
    FMain = main ? main : &FNoMain;
}

QString TVerifyEngine::ApplyFilter()
{
    return ApplyTaskFilter(RFilter, FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter);
}

bool TVerifyEngine::MatchesAge(int Kind, quint32 FileTime, quint32 Limit)
{
    // The qv:: qualifier is needed: unqualified, the name would find this member and call it
    // without end.
    return qv::MatchesAge(Kind, FileTime, Limit);
}

TPasswordAnswer TVerifyEngine::FilePassword(const QString& Prompt, const QString& File)
{
    // A password already held wins over the fixed one, so later files are not prompted for again.
    // If the user confirms an empty password, CryptPwd stays empty and the next encrypted file
    // asks anew.
    if (!CryptPwd.isEmpty())
        return pwCompare;
    if (!FOptions.DefPwd.isEmpty()) {
        CryptPwd = PasswordBytes(FOptions.DefPwd);
        return pwCompare;
    }
    const int answer = FProgress->GetPassword(Caption, SafeFormat(Prompt, {ShortenPath(File, 50)}),
                                              true, CryptPwd);
    if (answer == mrOk)
        return pwCompare;
    if (answer == mrCancel) {
        // The stop flag is set before returning, so a caller that tests Stopped() next already
        // sees the cancel.
        FProgress->SetStopped(true);
        return pwCancel;
    }
    return pwSkip;
}

void TVerifyEngine::MakeDecryption(int keyMode)
{
    if (CryptPwd.isEmpty()) {
        // Dropping the old object keeps a decryption made from an earlier password from being used
        // for the next file.
        Decryption.reset();
        return;
    }
    Decryption = std::make_unique<TEncryption>(CryptPwd,
                                               keyMode < 0 ? KeyModeOfPassword(CryptPwd) : keyMode,
                                               ProgramSettings.CopySettings.BufferSize);
}

int TVerifyEngine::RunWorker(TCopyThread& worker)
{
    worker.SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
        CompareProgress(action, count, speedLimit);
    });
    // Set before the start, so that a pause or cancel arriving during the wait finds the worker.
    // The pointer is cleared after the wait because the caller's unique_ptr frees the worker soon
    // after.
    CompThread = &worker;
    worker.Start();
    // Sleeps in the event loop until the worker reports or ends: pause and cancel of the
    // progress display reach it meanwhile.
    WaitUntilDone(worker);
    CompThread = nullptr;
    return worker.ErrorCode();
}

int TVerifyEngine::RunCompareThread(std::unique_ptr<TCopyThread> worker, QString& ErrText)
{
    ErrText.clear();
    // A missing worker gives 0 and an empty text, the same result as a successful comparison.
    if (!worker)
        return 0;
    const int code = RunWorker(*worker);
    if (code != 0)
        ErrText = worker->SysErrorMsg();
    return code;
}

// Judge success by the returned code and not by ErrText, which is filled from the client even when
// the code is 0.
int TVerifyEngine::RunFtpCompareThread(std::unique_ptr<TReadFtpThread> worker, QString& ErrText)
{
    ErrText.clear();
    if (!worker)
        return 0;
    const int code = RunWorker(*worker);
    // Read in every case: reading clears the stored error, which must not reach the next file.
    if (FTP)
        ErrText = FTP->IndyError();
    return code;
}

void TVerifyEngine::CompareProgress(TFileAction Action, qint64 Count, bool /*SpeedLimit*/)
{
    // A negative count announces the size of the item and a later one reports the amount done:
    // -2000 sets FSize to 2000, then 500 moves the bar to 25 percent.
    if (Count < 0) {
        FSize = -Count;
        FProgress->SetAction(Action);
        return;
    }
    if (FSize > 0) {
        // A stored form may decode to more than announced: the bar stops at full.
        const double percent = std::min(double(Count) / double(FSize) * 100.0, 100.0);
        FProgress->SetStepProgress(int(std::lround(percent)));
        // The difference of two TDateTime values is in days, so 0.0001 becomes 8640 milliseconds.
        // StartTime must be set before the first worker runs.
        FProgress->SetElapsedTime(qint64(std::llround((Now() - StartTime) * MSecsPerDay)));
    } else {
        FProgress->SetStepProgress(0);
    }
}

void TVerifyEngine::PauseResume(bool pause)
{
    if (CompThread && !CompThread->Done())
        CompThread->SetPaused(pause);
    // A zip comparison runs in the reader's own worker.
    if (RZip && RZip->ZipThread && !RZip->ZipThread->Done())
        RZip->ZipThread->SetPaused(pause);
}

void TVerifyEngine::CancelRun()
{
    if (CompThread) {
        // The pause is lifted before cancelling, so that a paused worker can run on to its end;
        // RunWorker returns only once it is done.
        CompThread->SetPaused(false);
        if (!CompThread->Done())
            CompThread->CancelThread();
    }
    if (RZip)
        RZip->Cancel();
}

void TVerifyEngine::LogVerified(const QString& RelName, qint64 Size, const QString& RefFile)
{
    FLog->WriteToLog(
        2, u"      "_s + _("Verified: ") + RelName + u" ("_s + SizeToStr(Size, false) + u')');
    FLog->WriteToLog(3, u"      => "_s + _("Reference file: ") + RefFile);
    // Sets the bar to full explicitly, since a file without an announced size leaves it at 0 in
    // CompareProgress.
    FProgress->SetStepProgress(100);
}

void TVerifyEngine::LogSkipped(TVerifyCounters& counters, const QString& RelName, bool counted)
{
    // A file skipped because the run was cancelled is logged like the others but leaves the
    // counter alone.
    if (counted)
        ++counters.MissingCount;
    FLog->WriteToLog(2, u"      "_s + _("Skipped: ") + RelName);
    FProgress->SetStepProgress(0);
}

void TVerifyEngine::LogReferenceMissing(TVerifyCounters& counters, TVerifyFileKind Kind, int Level,
                                        const QString& RelName, const QString& RefFile)
{
    ++counters.MissingCount;
    FLog->WriteErrorToLog(Level, GroupCode, FileErrorText(OutcomeCode(Kind, true), RelName), u"N"_s,
                          QString());
    FLog->WriteToLog(2, u"      => "_s + _("Reference file not found: ") + RefFile);
    FProgress->SetStepProgress(0);
}

// Unlike a missing reference, the code comes ready-made from the caller, so it can carry a read or
// system error as well as one from OutcomeCode.
void TVerifyEngine::LogFailed(TVerifyCounters& counters, int Level, qint32 Code,
                              const QString& RelName, const QString& Detail,
                              const QString& DetailLine)
{
    ++counters.ErrorCount;
    FLog->WriteErrorToLog(Level, GroupCode, FileErrorText(Code, RelName), Detail, QString());
    if (!DetailLine.isEmpty())
        FLog->WriteToLog(2, DetailLine);
    FProgress->SetStepProgress(0);
}

qint32 TVerifyEngine::OutcomeCode(TVerifyFileKind Kind, bool Missing)
{
    // The base tells a missing reference (a warning) from a failed verify; the action for the kind
    // of file is then combined with it by OR. Plain files and unknown kinds keep the base alone.
    const int base = Missing ? FileResult(fsWarning, feVerify) : int(rcVerify);
    switch (Kind) {
    case vkCompressed:
        return faGunzip | base;
    case vkEncrypted:
        return faDecrypt | base;
    case vkZipEntry:
        return faZip | base;
    case vkPlain:
    default:
        return base;
    }
}

// Call it after the outcome was logged, since it shows the counters as they stand and sets the
// file's bar back to 0.
void TVerifyEngine::ShowFileProgress(const TVerifyCounters& counters, const QString& hint,
                                     const QString& prompt, qint64 size)
{
    FProgress->UpdatePrompt(ssFile, hint, prompt, size);
    FProgress->WriteStatus(1, FilesVerifiedText(counters.FileCount));
    FProgress->WriteStatus(2, MissingAndErrorsText(counters.MissingCount, counters.ErrorCount));
    FProgress->SetStepProgress(0);
    // The count of the counting pass may fall short of what the walk finds: the bar stops at
    // its end.
    const int percent = TotalFiles > 0
        ? std::min(100, int(std::lround(100.0 / double(TotalFiles) * double(counters.FileCount))))
        : 0;
    // With 250 files counted, 50 verified give 20 percent, and 260 would give 104 but show 100. A
    // total of 0 shows 0 and avoids the division.
    FProgress->SetTotalProgress(percent);
    QString task = _("Verify files");
    if (!VJobName.isEmpty())
        task += u": "_s + DelExt(QFileInfo(VJobName).fileName());
    FMain->SetProgressInfo(task, percent);
    // Lets waiting clicks and repaints run between files. A cancel can therefore take effect
    // inside this call, so Stopped() may have changed when it returns.
    QCoreApplication::processEvents();
}

QString TVerifyEngine::MissingAndErrorsText(quint32 MissingCount, quint32 ErrorCount)
{
    QString text;
    if (MissingCount != 0)
        text = CountText(QString(), _("1 file not found"), _("%u files not found"),
                         int(MissingCount), true);
    if (ErrorCount != 0) {
        // The separator is added only when both parts exist: 0 missing and 3 errors give "3
        // errors" without a leading dash.
        if (!text.isEmpty())
            text += u" - "_s;
        text += CountText(QString(), _("1 error"), _("%u errors"), int(ErrorCount), true);
    }
    return text;
}

QString TVerifyEngine::FilesVerifiedText(quint32 FileCount)
{
    return CountText(_("No files verified"), _("1 file verified"), _("%u files verified"),
                     int(FileCount), true);
}

} // namespace qv
