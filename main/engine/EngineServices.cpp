/*
 * Gives the engine's service interfaces the behaviour they have without a window. A silent
 * progress display remembers the few values a run reads back and drops the rest. Error codes
 * become readable detail text before they reach a log's own AddError, and the main-window defaults
 * pass through to process-wide state.
 */
#include "engine/EngineServices.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "platform/Gettext.h"

namespace qv {

namespace {

// Only the stop flag, lock status and step style are stored, because they have getters: code that
// saves a value, changes it and restores it works as with a real window.
class TNoRunProgress : public TRunProgressView
{
public:
    bool Stopped() const override { return FStopped; }
    void SetStopped(bool value) override { FStopped = value; }
    bool Paused() const override { return false; }
    int LockStatus() const override { return FLock; }
    void SetLockStatus(int value) override { FLock = value; }
    void UpdatePrompt(TSourceSelection, const QString&, const QString&, qint64) override { }
    void UpdateTotalProgress(int) override { }
    void WriteStatus(int, const QString&) override { }
    // False is the No answer, so a step that depends on a confirmation is not approved unattended.
    bool Confirm(const QString&) override { return false; }
    void ShowError(const QString&) override { }
    // The password buffer is left as the caller passed it.
    int GetPassword(const QString&, const QString&, bool, QByteArray&) override { return mrCancel; }
    void Refresh() override { }
    void SetDestination(const QString&) override { }
    void SetPrompt(const QString&) override { }
    void SetActionHint(const QString&) override { }
    void SetAction(TFileAction) override { }
    void SetSourceType(TSourceSelection) override { }
    void SetSpeed(const QString&) override { }
    void SetElapsedTime(qint64) override { }
    TNewProgressBarStyle StepStyle() const override { return FStyle; }
    void SetStepStyle(TNewProgressBarStyle style) override { FStyle = style; }
    void SetStepProgress(int) override { }
    void SetStepAmount(qint64) override { }
    void SetTotalProgress(int) override { }
    void SetTempTotalProgress(int) override { }
    void SetTotalAmount(const QString&) override { }
    void SetPauseEnabled(bool) override { }

private:
    bool FStopped = false;
    int FLock = 0;
    TNewProgressBarStyle FStyle = npsNormal;
};

} // namespace

std::unique_ptr<TRunProgressView> NewSilentRunProgress()
{
    return std::make_unique<TNoRunProgress>();
}


void TRunLog::WriteErrorToLog(int mode, const QString& gMsg, const QString& aMsg, int errCode)
{
    QString detail;
    // Code 0 leaves the detail empty, while code 5 yields one line with the system's text for 5.
    if (errCode != 0)
        detail = SafeFormat(_("System error: %s"), {SystemErrorText(quint32(errCode))});
    AddError(mode, gMsg, aMsg, detail, QString());
}

// The qualified call reaches the namespace function; unqualified, the name would find this member
// and not the free function.
void TMainWindowServices::SetExitCode(int code, int nr)
{
    ::qv::SetExitCode(code, nr);
}

bool TMainWindowServices::EventLogEnabled() const
{
    // Read on each call, so a later change of the flag takes effect.
    return EventSourceRegistered;
}

} // namespace qv
