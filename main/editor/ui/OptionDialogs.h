// The windows the options page opens: the mail-report settings, the programs before and after a
// backup and the placeholder picker of log names.
#pragma once

#include "editor/OptionPages.h"

#include <memory>

namespace qv {

class TmMailer;

class TWindowOptionDialogs : public TOptionDialogs
{
public:
    TWindowOptionDialogs();
    ~TWindowOptionDialogs() override;

    // The program's mailer, which sends the test mail of the mail dialog (not owned); without
    // one the dialog sends through a mailer of its own.
    void SetMailer(TmMailer* mailer) { FMailer = mailer; }

    bool EditMailSettings(const QString& taskCaption, TMailData& mailData,
                          TMailMode& sendMode) override;
    bool EditExternalPrograms(const QString& aPath, TExternalProg& preCmd, TExternalProg& postCmd,
                              int& encrypt) override;
    QString SelectLogPlaceholder(QPoint pos, bool ftp) override;

private:
    TmMailer* FMailer = nullptr;
    std::unique_ptr<TmMailer> FOwnMailer;
};

} // namespace qv
