// The prompt service answered with the suite's windows.
#pragma once

#include "base/Prompts.h"

namespace qv {

// The prompt service of programs with windows: the suite's message box, timed dialog, password
// dialog and choice dialog. Without a display they answer as the unattended service does.
class TWindowPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& request) override;
    int TimedMessage(const TTimedMessageRequest& request) override;
    int Password(const TPasswordRequest& request, QString& pwd) override;
    int Choice(const TChoiceRequest& request) override;
};

// Makes the windows answer every prompt of the program (and shows console output of started
// programs in the text window, and lets the windows follow a change of language).
void InstallWindowPrompts();

} // namespace qv
