/*
 * Routes each kind of prompt to the matching window function and returns that function's result
 * unchanged. Installing the service also sets up the text display and the language change handler.
 */
#include "controls/WindowPrompts.h"

#include "controls/LangUtilsUi.h"
#include "controls/PasswordDlg.h"
#include "controls/SelectDlg.h"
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

int TWindowPrompts::Choice(const TChoiceRequest& request)
{
    return ChoiceDialogAt(request.Pos, request.Title, request.Caption, request.Type, {},
                          request.Buttons, request.Option);
}

void InstallWindowPrompts()
{
    // Static, so the pointer handed over stays valid after this function returns.
    static TWindowPrompts prompts;
    SetPromptService(&prompts);
    InstallTextDisplay();
    InstallLanguageChangeHandler();
}

} // namespace qv
