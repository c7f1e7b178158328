// What the tests of the local restore run need around it: backups written by our own backup
// run, trees compared by content and time, the run's host, mail report and progress window
// as recording doubles, and a confirmation viewer that answers from a script. Header-only.
#pragma once

#include "base/QvUtils.h"
#include "engine/BackupRun.h"
#include "engine/RunProgress.h"
#include "engine/SourceLoop.h"
#include "engine/TaskLog.h"
#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreSetup.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test {

// Backs Source up into Dest with our backup run, unattended: Layout is the task's destination
// mode, Compress its gzip switch.
inline void OurBackup(const QString& source, const QString& dest, int layout, bool compress,
                      const QString& driveId = QStringLiteral("Drv?"))
{
    TTaskData task;
    auto entry = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
    entry->SPath = source;
    task.SourceDirs.push_back(std::move(entry));
    task.Destination = dest;
    task.DestMode = layout;
    task.Compress = compress;
    task.DriveId = driveId;
    TMainWindowServices main;
    TTaskLog log(main);
    TRunProgress progress(main);
    TSourceLoop loop;
    TQvSettings settings;
    TBackupRun run({.Task = task,
                    .Log = log,
                    .Progress = progress,
                    .MainWindow = main,
                    .Settings = settings,
                    .Loop = loop});
    EXPECT_EQ(run.RunBackupTask(0, dest + QStringLiteral("/backup.buj"), iaQuietError), brOK)
        << run.Values().StatusLine.toStdString();
    ReleaseLockFile();
}

// Every file below Root as "relative path|MD5 of the content|modification time", sorted; with
// Times false without the time.
inline QStringList TreeOf(const QString& root, bool times = true)
{
    QStringList rows;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray md5 = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
        struct stat st;
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        QString row = path.mid(root.size() + 1) + u'|' + QString::fromLatin1(md5.toHex());
        if (times)
            row += u'|' + QString::number(qint64(st.st_mtime));
        rows << row;
    }
    rows.sort();
    return rows;
}

// The host of the tests: the exit codes the run sets and the logs it shows; the progress
// display it lends, null for none.
class TRecordingRestoreHost : public TRestoreHost
{
public:
    std::vector<int> Codes;
    int Code = 0;
    TRunProgress* Display = nullptr;
    QStringList ShownLogs;
    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override
    {
        Code = code;
        Codes.push_back(code);
    }
    void KeepAwake(bool /*on*/) override { }
    void ShowLog(const QString& logName) override { ShownLogs << logName; }
    TRunProgress* Progress() override { return Display; }
};

// The mail report of the tests: the lines and what the send was given.
class TRecordingRunMail : public TRunMailReport
{
public:
    int Sent = 0;
    QString Prefix;
    QString Summary;
    QString Status;
    bool Error = false;
    QString Header;
    void InitMail(TMailMode mode, TDateTime startTime, const QString& action,
                  const QString& header) override
    {
        TRunMailReport::InitMail(mode, startTime, action, header);
        Header = header;
    }
    void SendMail(TMailMode /*mode*/, const TMailData& /*data*/, TDateTime /*startTime*/,
                  TDateTime /*endTime*/, const QString& /*taskFile*/, const QString& subjectPrefix,
                  const QString& summary, const QString& status, bool error,
                  TInteraction /*interAct*/) override
    {
        ++Sent;
        Prefix = subjectPrefix;
        Summary = summary;
        Status = status;
        Error = error;
    }
};

// A progress window that ends every wait for the user at once and keeps the final status.
class TAnsweringWindow : public TProgressWindow
{
public:
    explicit TAnsweringWindow(TRunProgress& progress)
    {
        progress.SetWindow(this);
        QObject::connect(&progress, &TRunProgress::WaitStarted, &progress,
                         [&progress] { progress.ButtonClick(); });
    }
    bool Visible = false;
    int Renders = 0;
    // Called at every drawing, as a person watching might act on it.
    std::function<void()> OnRender;
    bool IsVisible() const override { return Visible; }
    void ShowWindow() override { Visible = true; }
    void CloseWindow() override { Visible = false; }
    void Render() override
    {
        ++Renders;
        if (OnRender)
            OnRender();
    }
    void UpdateLayout() override { }
    void RaiseOnTop() override { }
    bool ApplicationActive() const override { return true; }
    QString ApplicationTitle() const override { return QString(); }
    void SetApplicationTitle(const QString& /*title*/) override { }
    int AskCancelAll(const QString& /*caption*/) override { return -1; }
    QPoint ConfirmPos() const override { return QPoint(); }
    void PlaySound(TResultStatus /*mode*/) override { }
};

// The confirmation viewer of the tests: keeps the requests, runs OnRequest and answers from
// its script (Yes when it is empty).
class TScriptedConfirm : public TConfirmService
{
public:
    TScriptedConfirm() { SetConfirmService(this); }
    ~TScriptedConfirm() override { SetConfirmService(nullptr); }
    TScriptedConfirm(const TScriptedConfirm&) = delete;
    TScriptedConfirm& operator=(const TScriptedConfirm&) = delete;

    std::vector<TConfirmRequest> Requests;
    std::deque<bool> Answers;
    std::function<void(const TConfirmRequest&, TFileTransferList&)> OnRequest;
    bool Execute(const TConfirmRequest& request, TFileTransferList& AFileList) override
    {
        Requests.push_back(request);
        if (OnRequest)
            OnRequest(request, AFileList);
        if (Answers.empty())
            return true;
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

} // namespace qv::test
