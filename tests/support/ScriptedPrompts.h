// A prompt service that answers from a script and keeps what it was asked, installed for the
// lifetime of the object. Header-only.
#pragma once

#include "base/Prompts.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace qv::test {

class TScriptedPromptService : public TPromptService
{
public:
    TScriptedPromptService() { SetPromptService(this); }
    ~TScriptedPromptService() override { SetPromptService(nullptr); }
    TScriptedPromptService(const TScriptedPromptService&) = delete;
    TScriptedPromptService& operator=(const TScriptedPromptService&) = delete;

    // Answers of message boxes and password prompts, first to last; an empty script answers
    // mrCancel.
    std::deque<int> Answers;
    std::deque<QString> Passwords;
    QStringList Asked;
    std::vector<TMessageRequest> Messages;
    // Answers of choice questions (button indexes, -1 cancels), first to last; an empty script
    // answers -1. The questions asked are kept in Choices and their captions in Asked.
    std::deque<int> ChoiceAnswers;
    std::vector<TChoiceRequest> Choices;
    // Called while a question is open, e.g. to look at the asking window's state.
    std::function<void()> WhileAsked;

    int Message(const TMessageRequest& request) override
    {
        Messages.push_back(request);
        return Next(request.Msg);
    }
    int TimedMessage(const TTimedMessageRequest& request) override { return Next(request.Msg); }
    int Password(const TPasswordRequest& request, QString& pwd) override
    {
        const int answer = Next(request.Prompt);
        if (answer == mrOk && !Passwords.empty()) {
            pwd = Passwords.front();
            Passwords.pop_front();
        }
        return answer;
    }

    int Choice(const TChoiceRequest& request) override
    {
        Choices.push_back(request);
        Asked << request.Caption;
        if (WhileAsked)
            WhileAsked();
        if (ChoiceAnswers.empty())
            return -1;
        const int answer = ChoiceAnswers.front();
        ChoiceAnswers.pop_front();
        return answer;
    }

private:
    int Next(const QString& text)
    {
        Asked << text;
        if (WhileAsked)
            WhileAsked();
        if (Answers.empty())
            return mrCancel;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

} // namespace qv::test
