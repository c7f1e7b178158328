/*
 * Opens the options page's dialogs through free functions and picks the mailer that the mail
 * dialog works with.
 */
#include "editor/ui/OptionDialogs.h"

#include "controls/PlaceholderDlg.h"
#include "services/Mailer.h"
#include "task/ui/ExtProgDlg.h"
#include "task/ui/MailDlg.h"

namespace qv {

TWindowOptionDialogs::TWindowOptionDialogs() = default;
// Defined here, where TmMailer is a complete type: the unique_ptr needs that to delete it.
TWindowOptionDialogs::~TWindowOptionDialogs() = default;

bool TWindowOptionDialogs::EditMailSettings(const QString& taskCaption, TMailData& mailData,
                                            TMailMode& sendMode)
{
    TmMailer* mailer = FMailer;
    if (!mailer) {
        // The own mailer is made on first need and kept for later calls; one set by SetMailer
        // takes precedence.
        if (!FOwnMailer)
            FOwnMailer = std::make_unique<TmMailer>();
        mailer = FOwnMailer.get();
    }
    return qv::EditMailSettings(*mailer, taskCaption, mailData, sendMode);
}

bool TWindowOptionDialogs::EditExternalPrograms(const QString& aPath, TExternalProg& preCmd,
                                                TExternalProg& postCmd, int& encrypt)
{
    return qv::EditExternalPrograms(aPath, preCmd, postCmd, encrypt);
}

QString TWindowOptionDialogs::SelectLogPlaceholder(QPoint pos, bool ftp)
{
    return SelectPlaceholder(pos, ftp ? ptOtherLog : ptBuLog, QString());
}

} // namespace qv
