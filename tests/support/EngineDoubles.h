// Doubles of the engine's services: a log that keeps its lines, a progress display that keeps
// its values and answers questions from a script, an archive and the evaluation's services that
// record what they were asked. Header-only: link qv_engine to use it.
#pragma once

#include "base/Prompts.h"
#include "engine/CopyDecision.h"
#include "engine/CopyResult.h"
#include "engine/EngineServices.h"
#include "files/ExtFileTools.h"
#include "files/LongPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>

namespace qv::test {

// The file Rel below the source root Root as the selection hands it on, with its directory
// entry and time stamps; it keeps its name at the destination.
inline TSelectedFile SelectedFile(const QString& root, const QString& rel)
{
    TSelectedFile f;
    f.SName = root + u'/' + rel;
    f.RName = f.SName;
    f.DestName = QFileInfo(rel).fileName();
    EXPECT_TRUE(XlGetFileInfo(f.SName, f.SInfo)) << rel.toStdString();
    f.Timestamps = GetEntryTimestamps(f.SName, false, false);
    return f;
}

class TRecordingLog : public TRunLog
{
public:
    struct TEntry
    {
        int Mode = 0;
        QString Text;
        bool IsError = false;
        QStringList Details;
        bool Timed = false; // written while LogTime was on
    };
    std::vector<TEntry> Entries;
    int Level = 3;
    QString LogFile;
    // Calls of ReleaseLogFile and ReopenLogFile with their modes, in order ("release 1").
    QStringList FileCalls;

    int CurrentLogMode() const override { return Level; }
    void FlushLogFile(int /*mode*/) override { }
    QString LastLogFile() const override { return LogFile; }
    void ReleaseLogFile(int mode) override { FileCalls << QStringLiteral("release %1").arg(mode); }
    void ReopenLogFile(int mode) override { FileCalls << QStringLiteral("reopen %1").arg(mode); }
    // The last SetLogTime, and the mode word LogModeWord answers (the level when negative).
    bool LogTime = false;
    int ModeWord = -1;
    void SetLogTime(bool value) override { LogTime = value; }
    int LogModeWord() const override { return ModeWord < 0 ? Level : ModeWord; }
    // The name CloseMailCopy gives, and how often it was called.
    QString MailCopy;
    int MailCopyCloses = 0;
    QString CloseMailCopy() override
    {
        ++MailCopyCloses;
        return MailCopy;
    }

    // All lines as written, details after their error line.
    QStringList Lines() const
    {
        QStringList all;
        for (const auto& e : Entries) {
            all << e.Text;
            all << e.Details;
        }
        return all;
    }
    int ErrorLines() const
    {
        int n = 0;
        for (const auto& e : Entries)
            n += e.IsError ? 1 : 0;
        return n;
    }
    bool Contains(const QString& part) const
    {
        for (const auto& line : Lines())
            if (line.contains(part))
                return true;
        return false;
    }

protected:
    void AddLine(int mode, const QString& msg) override
    {
        Entries.push_back({mode, msg, false, {}, LogTime});
    }
    void AddError(int mode, const QString& gMsg, const QString& aMsg, const QString& eMsg1,
                  const QString& eMsg2) override
    {
        TEntry e{mode, gMsg.isEmpty() ? aMsg : gMsg + QStringLiteral(": ") + aMsg, true, {}};
        if (!eMsg1.isEmpty())
            e.Details << eMsg1;
        if (!eMsg2.isEmpty())
            e.Details << eMsg2;
        Entries.push_back(e);
    }
};

class TRecordingMail : public TRunMail
{
public:
    QStringList Lines;
    void AddToMail(const QString& line) override { Lines << line; }
};

class TFakeProgress : public TRunProgressView
{
public:
    bool FStopped = false;
    bool FPaused = false;
    int FLockStatus = 0;
    // Answers of Confirm, first to last; an empty script answers No.
    std::deque<bool> ConfirmAnswers;
    QStringList Questions;
    QStringList Errors;
    QString Status[3];
    QString Prompt;
    TSourceSelection Source = ssNoSrc;
    TFileAction Action = acNone;
    QString Speed;
    qint64 ElapsedMsecs = 0;
    TNewProgressBarStyle Style = npsNormal;
    int StepPercent = 0;
    qint64 StepSize = 0;
    int TotalPercent = 0;
    int TempTotalPercent = 0;
    int AddedTotal = 0;
    QString TotalAmountText;
    QString Destination;
    bool PauseEnabled = true;
    int Refreshes = 0;

    bool Stopped() const override { return FStopped; }
    void SetStopped(bool value) override { FStopped = value; }
    bool Paused() const override { return FPaused; }
    int LockStatus() const override { return FLockStatus; }
    void SetLockStatus(int value) override { FLockStatus = value; }
    void UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                      qint64 fileSize) override
    {
        Source = source;
        if (!hint.isEmpty())
            SetActionHint(hint);
        StepSize = fileSize;
        Prompt = prompt;
    }
    void UpdateTotalProgress(int value) override { AddedTotal += value; }
    void WriteStatus(int index, const QString& text) override
    {
        if (index >= 0 && index < 3)
            Status[index] = text;
    }
    bool Confirm(const QString& msg) override
    {
        Questions << msg;
        if (ConfirmAnswers.empty())
            return false;
        const bool answer = ConfirmAnswers.front();
        ConfirmAnswers.pop_front();
        return answer;
    }
    void ShowError(const QString& msg) override { Errors << msg; }
    // Answers of GetPassword, first to last; an empty script answers mrCancel.
    std::deque<std::pair<int, QByteArray>> PasswordAnswers;
    QStringList PasswordPrompts;
    int GetPassword(const QString& /*title*/, const QString& prompt, bool /*skip*/,
                    QByteArray& pwd) override
    {
        PasswordPrompts << prompt;
        if (PasswordAnswers.empty())
            return mrCancel;
        const auto [result, typed] = PasswordAnswers.front();
        PasswordAnswers.pop_front();
        if (result == mrOk)
            pwd = typed;
        return result;
    }
    void Refresh() override { ++Refreshes; }
    void SetDestination(const QString& path) override { Destination = path; }
    void SetPrompt(const QString& text) override { Prompt = text; }
    void SetActionHint(const QString& /*text*/) override { Action = acNone; }
    void SetAction(TFileAction action) override { Action = action; }
    void SetSourceType(TSourceSelection source) override { Source = source; }
    void SetSpeed(const QString& text) override { Speed = text; }
    void SetElapsedTime(qint64 msecs) override { ElapsedMsecs = msecs; }
    TNewProgressBarStyle StepStyle() const override { return Style; }
    void SetStepStyle(TNewProgressBarStyle style) override { Style = style; }
    // Called with every step percentage, as a person watching the bar might act on it.
    std::function<void(int)> OnStepProgress;
    void SetStepProgress(int percent) override
    {
        StepPercent = percent;
        if (OnStepProgress)
            OnStepProgress(percent);
    }
    void SetStepAmount(qint64 size) override { StepSize = size; }
    void SetTotalProgress(int percent) override { TotalPercent = percent; }
    void SetTempTotalProgress(int percent) override { TempTotalPercent = percent; }
    void SetTotalAmount(const QString& text) override { TotalAmountText = text; }
    void SetPauseEnabled(bool value) override { PauseEnabled = value; }
};

// Records what the engine asked of the archive being written.
class TRecordingZipArchive : public TZipArchiveControl
{
public:
    QStringList Calls;

    void Suspend() override { Calls << QStringLiteral("suspend"); }
    void Resume() override { Calls << QStringLiteral("resume"); }
    void Cancel() override { Calls << QStringLiteral("cancel"); }
    void SetError() override { Calls << QStringLiteral("error"); }
    void DiscardDirArchive() override { Calls << QStringLiteral("discard"); }
};

// The destination's directory creation and the FTP reconnect of the evaluation: directories
// are made for real unless the script refuses them; the reconnect answers as told.
class TFakeCopyResultServices : public TCopyResultServices
{
public:
    QStringList CreatedDirs;
    // Answers of CreateDestDir, first to last; an empty script creates the folder.
    std::deque<bool> CreateAnswers;
    bool ReConnectAnswer = true;
    int ReConnects = 0;

    bool CreateDestDir(const QString& dir, bool /*subDir*/) override
    {
        CreatedDirs << dir;
        if (!CreateAnswers.empty()) {
            const bool answer = CreateAnswers.front();
            CreateAnswers.pop_front();
            return answer;
        }
        return QDir().mkpath(dir);
    }
    bool ReConnect() override
    {
        ++ReConnects;
        return ReConnectAnswer;
    }
};

} // namespace qv::test
