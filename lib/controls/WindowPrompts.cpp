#include "controls/WindowPrompts.h"

#include "controls/LangUtilsUi.h"
#include "controls/PasswordDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StatWind.h"

namespace qv {

int TWindowPrompts::Message(const TMessageRequest& request)
{
    return ShowMessageWindow(request);
}

int TWindowPrompts::TimedMessage(const TTimedMessageRequest& request)
{
    return ShowTimedMessageWindow(request);
}

int TWindowPrompts::Password(const TPasswordRequest& request, QString& pwd)
{
    return ShowPasswordWindow(request, pwd);
}

void InstallWindowPrompts()
{
    static TWindowPrompts prompts;
    SetPromptService(&prompts);
    InstallTextDisplay();
    InstallLanguageChangeHandler();
}

} // namespace qv
