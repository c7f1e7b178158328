// What the FTP restore tests run against: a host that records exit statuses, a mail report
// that records what it would send, a confirmation that answers from the test, a progress window
// that counts the waits for the user, and server wrappers that list a name no server should
// list or a folder without end. Header-only.
#pragma once

#include "restore/ConfirmSelection.h"
#include "restore/RestoreSetup.h"

#include "engine/BackupRun.h"
#include "engine/RunProgress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qv::test {

class TRecordingRestoreHost : public TRestoreHost
{
public:
    int Code = 0;
    std::vector<int> Codes;
    TRunProgress* Display = nullptr;
    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override
    {
        Code = code;
        Codes.push_back(code);
    }
    void KeepAwake(bool /*on*/) override { }
    TRunProgress* Progress() override { return Display; }
};

class TRecordingMailReport : public TRunMailReport
{
public:
    bool Sent = false;
    QString Subject;
    QString Summary;
    QString Status;
    bool Error = false;
    void SendMail(TMailMode /*mode*/, const TMailData& /*data*/, TDateTime /*startTime*/,
                  TDateTime /*endTime*/, const QString& /*taskFile*/, const QString& subjectPrefix,
                  const QString& summary, const QString& status, bool error,
                  TInteraction /*interAct*/) override
    {
        Sent = true;
        Subject = subjectPrefix;
        Summary = summary;
        Status = status;
        Error = error;
    }
};

// The viewer as the test answers it, between the scan and the restore.
class TTestConfirm : public TConfirmService
{
public:
    std::function<bool(TFileTransferList&)> Answer;
    int Calls = 0;
    bool Execute(const TConfirmRequest& /*request*/, TFileTransferList& AFileList) override
    {
        ++Calls;
        return Answer ? Answer(AFileList) : true;
    }
};

// A progress window that counts the waits for the user and ends each at once.
class TCountingWaitWindow : public TProgressWindow
{
public:
    explicit TCountingWaitWindow(TRunProgress& progress)
        : FProgress(progress)
    {
        progress.SetWindow(this);
        QObject::connect(&progress, &TRunProgress::WaitStarted, &progress, [this] {
            ++Waits;
            FProgress.ButtonClick();
        });
    }
    ~TCountingWaitWindow() override { FProgress.SetWindow(nullptr); }
    TCountingWaitWindow(const TCountingWaitWindow&) = delete;
    TCountingWaitWindow& operator=(const TCountingWaitWindow&) = delete;
    int Waits = 0;
    bool Visible = false;
    bool IsVisible() const override { return Visible; }
    void ShowWindow() override { Visible = true; }
    void CloseWindow() override { Visible = false; }
    void Render() override { }
    void UpdateLayout() override { }
    void RaiseOnTop() override { }
    bool ApplicationActive() const override { return true; }
    QString ApplicationTitle() const override { return QString(); }
    void SetApplicationTitle(const QString& /*title*/) override { }
    int AskCancelAll(const QString& /*caption*/) override { return -1; }
    QPoint ConfirmPos() const override { return QPoint(); }
    void PlaySound(TResultStatus /*mode*/) override { }

private:
    TRunProgress& FProgress;
};

// The server script started through this wrapper lists "../evil" in every folder that holds a
// file "evil-here", as a hostile server might; the listed name reaches a real file so that
// the server's own listing code shows it.
inline const char* const EvilListingWrapper = R"PY(
import os, runpy, sys
from pyftpdlib.filesystems import AbstractedFS
plain = AbstractedFS.listdir
def listdir(self, path):
    names = plain(self, path)
    if 'evil-here' in names:
        names = names + ['../evil']
    return names
AbstractedFS.listdir = listdir
script = sys.argv[1]
sys.argv = sys.argv[1:]
runpy.run_path(script, run_name='__main__')
)PY";

// The server script started through this wrapper serves a folder that holds itself without end,
// as a server following a link "loop -> ." does: every "loop" of a path names the folder it is
// in, and a real folder "loop" makes the name show in the listing. (A real link stops at the
// kernel's limit of links in one path long before a scan would.)
inline const char* const LoopingFolderWrapper = R"PY(
import runpy, sys
from pyftpdlib.filesystems import AbstractedFS
plain = AbstractedFS.ftp2fs
def ftp2fs(self, ftppath):
    parts = [p for p in self.ftpnorm(ftppath).split('/') if p and p != 'loop']
    return plain(self, '/' + '/'.join(parts))
AbstractedFS.ftp2fs = ftp2fs
script = sys.argv[1]
sys.argv = sys.argv[1:]
runpy.run_path(script, run_name='__main__')
)PY";

} // namespace qv::test
