/*
 * Checks the prompt functions from both ends: which request they hand to the installed prompt
 * service, and what they make of its answer. The service is one process-wide pointer, set with
 * SetPromptService and cleared with nullptr. Tests on the PromptsTest fixture run against a
 * scripted service that records its message requests and returns a preset answer, while the plain
 * ones start without a service and so meet the unattended defaults. A test that installs a service
 * has to take it out again before the object dies, or later prompts would go through a dangling
 * pointer.
 */
#include "base/Prompts.h"

#include "TestUtils.h"

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qv;
using qv::test::S;

namespace {

// Records each request and answers from a script.
class TScriptedPrompts : public TPromptService
{
public:
    std::vector<TMessageRequest> Messages;
    std::vector<TTimedMessageRequest> Timed;
    // Shared by all three overrides, so a test sets it just before the call whose answer it wants
    // to steer.
    int Answer = mrCancel;
    QString Typed;

    int Message(const TMessageRequest& r) override
    {
        Messages.push_back(r);
        return Answer;
    }
    int TimedMessage(const TTimedMessageRequest& r) override
    {
        Timed.push_back(r);
        return Answer;
    }
    int Password(const TPasswordRequest&, QString& pwd) override
    {
        // Typed is written whatever Answer says. A wrapper that keeps the caller's password after
        // a refusal must therefore do so itself, and the password test relies on that.
        pwd = Typed;
        return Answer;
    }
};

class PromptsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPromptService(&FScript); }
    // Runs before the fixture's members are destroyed, so the global pointer is cleared while
    // FScript still exists.
    void TearDown() override { SetPromptService(nullptr); }
    TScriptedPrompts FScript;
};

TEST(Prompts, UnattendedAnswersCancelAndNothingForEmpty)
{
    // No service is installed here, so the call comes back at once with the cancel answer instead
    // of waiting for somebody.
    EXPECT_EQ(ErrorDialog(QStringLiteral("Error|Disk full")), mrCancel);
    EXPECT_FALSE(ConfirmDialog(QStringLiteral("Go on?")));
    // The result is true when the answer was cancel, the reverse of ConfirmDialog. The same
    // unattended mrCancel thus gives false one line above and true here.
    EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("Go on with new media?")));
    // An empty message is not a prompt at all: it gives mrNone, which callers can tell from a
    // cancelled box.
    EXPECT_EQ(InfoDialog(QString()), mrNone);
    QString pwd = QStringLiteral("kept");
    EXPECT_FALSE(AskUnicodePassword(CenterOnMainForm, S(u"Share"), S(u"Password?"), pwd));
    EXPECT_EQ(pwd, QStringLiteral("kept"));
    // A service without a choice window of its own answers a choice as cancelled.
    EXPECT_EQ(AskChoice(CenterOnMainForm, S(u"Backup"), S(u"Medium?"), mtConfirmation,
                        {S(u"Skip"), S(u"Retry")}),
              -1);
    // This class does not override Choice, so the call reaches the base implementation and its -1,
    // even though the object answers the other prompts.
    TScriptedPrompts withoutChoices;
    EXPECT_EQ(withoutChoices.Choice({}), -1);
}

// What standard error receives while Action runs.
QByteArray StandardErrorOf(const std::function<void()>& action)
{
    // Text still buffered from earlier output has to leave before the descriptor is swapped, or it
    // would land in the captured file.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    ::dup2(file.handle(), STDERR_FILENO);
    action();
    // Flushed while descriptor 2 still points to the file; anything left in the buffer would
    // otherwise appear on the real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its offset with the file, so the writes have moved it to
    // the end. Without the rewind nothing would be read back.
    file.seek(0);
    return file.readAll();
}

// A box nobody can see still says why, in one line each, for a terminal or a journal.
TEST(Prompts, UnattendedPromptsTellStandardErrorInOneLine)
{
    const QByteArray out = StandardErrorOf([] {
        // The bar parts caption from text and the CR LF in the text must shrink to one blank,
        // which gives "Error: Could not read from file: /data/t.buj".
        ErrorDialog(QStringLiteral("Error|Could not read from file:\r\n/data/t.buj"));
        QString pwd;
        AskUnicodePassword(CenterOnMainForm, S(u"Share"), S(u"Password?"), pwd);
        AskChoice(CenterOnMainForm, S(u"Backup"), S(u"First start.\nDefaults?"), mtConfirmation,
                  {S(u"Default")});
    });
    // Trimming first drops the final line feed, which would otherwise add an empty fourth element
    // to the list.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << out.constData();
    EXPECT_TRUE(lines[0].endsWith("Error: Could not read from file: /data/t.buj"))
        << out.constData();
    EXPECT_TRUE(lines[1].contains("Share")) << out.constData();
    EXPECT_TRUE(lines[2].endsWith("Backup: First start. Defaults?")) << out.constData();
}

TEST_F(PromptsTest, WrappersPassTypePositionAndDefault)
{
    struct TCase
    {
        // Returns int so that wrappers with boolean and with button results fit one table. The
        // value is ignored, as the test looks at the recorded request.
        std::function<int()> Call;
        TMsgDialogType Type;
        QPoint Pos;
        TMsgDlgBtn Default;
        int Delay;
    } cases[] = {
        {[] { return ShowTypedMessage(S(u"hint"), mdtCustom); }, mdtCustom, CenterOnMainForm, mbYes,
         0},
        {[] { return ErrorDialog(S(u"e"), 5); }, mdtError, CenterOnMainForm, mbYes, 5},
        {[] {
             // Without a button argument the positioned form defaults to mbCancel, whereas
             // ErrorDialog without a position defaults to mbYes. Both defaults are pinned by this
             // table.
             return ErrorDialogAt({10, 20}, S(u"e"));
         },
         mdtError,
         {10, 20},
         mbCancel,
         0},
        {[] { return InfoDialog(S(u"i"), 3); }, mdtInformation, CenterOnMainForm, mbYes, 3},
        {[] {
             return InfoDialogAt({1, 2}, S(u"i"));
         },
         mdtInformation,
         {1, 2},
         mbCancel,
         0},
        {[] { return int(ConfirmDialog(S(u"c"))); }, mdtConfirm, CenterOnMainForm, mbYes, 0},
        {[] {
             return int(ConfirmDialogAt({3, 4}, S(u"c"), mbNo));
         },
         mdtConfirm,
         {3, 4},
         mbNo,
         0},
        {[] { return int(ConfirmCancelDialog(S(u"c"))); }, mdtConfirmCancel, CenterOnMainForm,
         mbYes, 0},
        {[] {
             return int(ConfirmErrorDialogAt({5, 6}, S(u"c"), mbYes));
         },
         mdtConfirmError,
         {5, 6},
         mbYes,
         0},
        {[] { return int(RetryDialog(S(u"r"))); }, mdtConfirmRetry, CenterOnMainForm, mbYes, 0},
        {[] {
             return int(RetryDialogAt({7, 8}, S(u"r"), mbRetry));
         },
         mdtConfirmRetry,
         {7, 8},
         mbRetry,
         0},
        {[] {
             return YesNoCancelDialogAt({9, 9}, S(u"y"), mbNo);
         },
         mdtConfirmYesNo,
         {9, 9},
         mbNo,
         0},
    };
    for (const TCase& c : cases) {
        // The fixture's record lives through the whole loop, so it is emptied to let the count of
        // one apply to this row.
        FScript.Messages.clear();
        c.Call();
        // Must be a fatal check, since front() on an empty vector is undefined.
        ASSERT_EQ(FScript.Messages.size(), 1u);
        const TMessageRequest& r = FScript.Messages.front();
        EXPECT_EQ(r.Type, c.Type);
        EXPECT_EQ(r.Pos, c.Pos);
        EXPECT_EQ(r.DefaultButton, c.Default);
        EXPECT_EQ(r.Delay, c.Delay);
    }
}

TEST_F(PromptsTest, BooleanWrappersReadTheirOwnResult)
{
    // Each wrapper turns a different answer into true: mrYes for ConfirmDialog, mrCancel for
    // ConfirmCancelDialog, mrOk for ConfirmErrorDialogAt and mrRetry for the retry pair. The false
    // rows show that another wrapper's answer does not count.
    struct TCase
    {
        int Answer;
        std::function<bool()> Call;
        bool Expected;
    } cases[] = {
        {mrYes, [] { return ConfirmDialog(S(u"c")); }, true},
        {mrNo, [] { return ConfirmDialog(S(u"c")); }, false},
        {mrCancel, [] { return ConfirmCancelDialog(S(u"c")); }, true},
        {mrYes, [] { return ConfirmCancelDialog(S(u"c")); }, false},
        {mrOk,
         [] {
             return ConfirmErrorDialogAt({0, 0}, S(u"c"));
         },
         true},
        {mrYes,
         [] {
             return ConfirmErrorDialogAt({0, 0}, S(u"c"));
         },
         false},
        {mrRetry, [] { return RetryDialog(S(u"r")); }, true},
        {mrCancel,
         [] {
             return RetryDialogAt({0, 0}, S(u"r"));
         },
         false},
    };
    for (const TCase& c : cases) {
        FScript.Answer = c.Answer;
        EXPECT_EQ(c.Call(), c.Expected) << c.Answer;
    }
}

TEST_F(PromptsTest, TimedDialogDefaultsAndPasswords)
{
    // Ends up as a timed request with a single OK button. Its 0 seconds are checked below.
    ShowErrorMessage(S(u"Error executing process"), S(u"Stdout pipe creation failed"),
                     dmActiveForm);
    ASSERT_EQ(FScript.Timed.size(), 1u);
    EXPECT_EQ(FScript.Timed[0].Type, mtError);
    EXPECT_EQ(FScript.Timed[0].Buttons, MsgButton(mbOK));
    EXPECT_EQ(FScript.Timed[0].DefaultButton, mbOK);
    EXPECT_EQ(FScript.Timed[0].Seconds, 0);
    EXPECT_EQ(FScript.Timed[0].Pos, CenterOnMainForm);
    TimedMessageDlgStd(S(u"c"), S(u"m"), mtConfirmation, MsgButton(mbYes) | MsgButton(mbNo),
                       CenterOnScreen, 3, dmActiveForm);
    // No default button was passed, so it is derived from the button set: Yes out of Yes and No
    // here, Retry out of Retry and Cancel in the next call.
    EXPECT_EQ(FScript.Timed[1].DefaultButton, mbYes);
    TimedMessageDlgStd(S(u"c"), S(u"m"), mtError, MsgButton(mbRetry) | MsgButton(mbCancel),
                       CenterOnScreen, 3, dmActiveForm);
    EXPECT_EQ(FScript.Timed[2].DefaultButton, mbRetry);

    QString pwd = S(u"old");
    FScript.Typed = S(u"new");
    FScript.Answer = mrYes; // Skip
    // The answer is passed through, but the password stays "old" although the service wrote "new"
    // into its argument: a skipped prompt must not change the caller's password.
    EXPECT_EQ(RunPasswordDialog(CenterOnMainForm, S(u"t"), S(u"p"), true, pwd), mrYes);
    EXPECT_EQ(pwd, S(u"old"));
    FScript.Answer = mrOk;
    EXPECT_TRUE(AskUnicodePassword(CenterOnMainForm, S(u"t"), S(u"p"), pwd));
    EXPECT_EQ(pwd, S(u"new"));
}

// Records the choice and answers with its last button.
class TChoosingPrompts : public TScriptedPrompts
{
public:
    std::vector<TChoiceRequest> Choices;
    int Choice(const TChoiceRequest& r) override
    {
        Choices.push_back(r);
        // The index of the last button, for example 1 for Skip and Retry. An empty list would give
        // -1, the same value as a cancelled choice.
        return int(r.Buttons.size()) - 1;
    }
};

TEST(Prompts, ChoiceReachesTheInstalledService)
{
    TChoosingPrompts prompts;
    SetPromptService(&prompts);
    EXPECT_EQ(AskChoice(QPoint(3, 4), S(u"Backup of /x/"), S(u"Volume?"), mtWarning,
                        {S(u"Skip"), S(u"Retry")}),
              1);
    // Taken out before the fatal check below, which could leave the function and destroy the local
    // service while it is still installed.
    SetPromptService(nullptr);
    ASSERT_EQ(prompts.Choices.size(), 1u);
    const TChoiceRequest& r = prompts.Choices[0];
    EXPECT_EQ(r.Pos, QPoint(3, 4));
    EXPECT_EQ(r.Title, S(u"Backup of /x/"));
    EXPECT_EQ(r.Caption, S(u"Volume?"));
    EXPECT_EQ(r.Type, mtWarning);
    EXPECT_EQ(r.Buttons, (QStringList {S(u"Skip"), S(u"Retry")}));
}

TEST(Prompts, CaptionSplit)
{
    // The split happens at the first bar, so "A|B|C" keeps "B|C" as its text. A leading bar gives
    // an empty caption, and a message without a bar is all text.
    struct TCase
    {
        const char* Msg;
        const char* Caption;
        const char* Text;
    } cases[] = {
        {"Backup|Disk full", "Backup", "Disk full"},
        {"|Disk full", "", "Disk full"},
        {"A|B|C", "A", "B|C"},
        {"No caption", "", "No caption"},
    };
    for (const TCase& c : cases) {
        QString caption, text;
        SplitMessageCaption(QString::fromUtf8(c.Msg), caption, text);
        EXPECT_EQ(caption, QString::fromUtf8(c.Caption));
        EXPECT_EQ(text, QString::fromUtf8(c.Text));
    }
}

} // namespace
