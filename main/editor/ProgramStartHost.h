// The interactive start's host over the main program's control: the runs report to the main
// program, which also keeps the automatic-backup slots, the actions after a run, the error count
// and the status style of the command line.
#pragma once

#include "editor/DirectStart.h"

#include <functional>

namespace qv {

class TMainProgram;

// The host over the main program's control.
class TProgramStartHost : public TDirectStartHost
{
public:
    explicit TProgramStartHost(TMainProgram& program);

    TMainWindowServices& RunServices() override;
    TRunProgress* Progress() override;
    TmMailer* Mailer() override;
    TMailStatusView* MailStatus() override;
    bool CheckSchedule(const QString& aTask) const override;
    void SetExitCode(int code) override;
    void PerformAction(TBuResult result) override;
    void SetErrorCount(int count) override;
    TStatusStyle StatusStyle() const override;
    bool DownTask() const override;
    std::vector<TAutoStart> SlotStarts() const override;
    void RunStarted() override;
    void RunEnded() override;

    // The main window's error-status button follows a count set back to 0; empty: none.
    std::function<void(int count)> ErrorCountShown;

private:
    TMainProgram& FProgram;
};

} // namespace qv
