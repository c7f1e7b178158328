/*
 * Exercises the text viewer, its save, print and zip paths and its decoding functions against real
 * files in a temporary folder. Python encodes a known ten-line log, the test opens it through
 * ShowTextFile or a sibling call, drives the shared ShowTextDialog by clicks and keys, and then
 * compares caret, text, prompts and file bytes. Expected positions rest on the line order in
 * LogText, and several tests pick encodings by index from Fixtures. The viewer, printer settings
 * and permission for offscreen prompts outlive a test body, so TearDown resets them. Modal windows
 * need their WhenShown callback registered before the call that opens them.
 */
#include "controls/ShowMemo.h"

#include "DialogTestUtils.h"
#include "FileSizeLimit.h"
#include "TestUtils.h"
#include "base/IniFileUtils.h"
#include "controls/ListSelectDlg.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/TextPrinting.h"
#include "platform/RegularFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

const QString SectText = u"Qarvon -"_s;
const QString ErrText = u"  *** "_s;

// A log of three runs; Wide puts characters into it that Windows-1252 lacks.
QString LogText(bool wide, const QString& eol = u"\n"_s)
{
    const QStringList lines = {
        u"Qarvon - Backup \"Daily\" 01.05.2024 10:00"_s,
        wide ? S(u"  Copy: /home/u/Ωμέγα/日本.txt") : S(u"  Copy: /home/u/Äpfel/Übersicht.txt"),
        S(u"  *** Error: cannot open \"/home/u/naïve.doc\""),
        u"Qarvon - Backup \"Daily\" 02.05.2024 10:00"_s,
        S(u"  Copy: /home/u/Straße.txt – done (5 €)"),
        u"  *** Error: disk full"_s,
        u"  *** Error: cancelled"_s,
        u"Qarvon - Backup \"Daily\" 03.05.2024 10:00"_s,
        u"  Copy: nothing to do"_s,
    };
    return lines.join(eol) + eol;
}

// One way to store the log: how python is to write it, and which code page and mark the decoder
// must then report.
struct TFixture
{
    const char* Name;
    const char* Codec; // python's name
    bool Bom;
    // Must stay false for a codec that lacks the wide characters, since python's strict encode
    // raises an error on them instead of replacing them.
    bool Wide;
    int CodePage;
};

// Tests address entries by position: 0 is UTF-8 without a mark, 1 with one, 3 is UTF-16 big-endian
// and 4 is Windows-1252. Add new entries at the end.
const TFixture Fixtures[] = {
    {"utf8", "utf-8", false, true, 65001},      {"utf8bom", "utf-8", true, true, 65001},
    {"utf16le", "utf-16-le", true, true, 1200}, {"utf16be", "utf-16-be", true, true, 1201},
    {"cp1252", "cp1252", false, false, 1252},
};

// The bytes python writes for Text in Codec, with the codec's mark when asked.
QByteArray PythonBytes(const QString& text, const char* codec, bool bom)
{
    // Python does the encoding so that the expected bytes do not come from the encoder under test.
    // The text travels over stdin as UTF-8. The mark is looked up only when asked for; cp1252 has
    // no entry in marks, so it must be used with bom off.
    const QString script = uR"(import sys
codec, bom = sys.argv[1], sys.argv[2] == "1"
text = sys.stdin.buffer.read().decode("utf-8")
marks = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}
sys.stdout.buffer.write((marks[codec] if bom else b"") + text.encode(codec)))"_s;
    return RunTool(Python, {u"-c"_s, script, QString::fromLatin1(codec), bom ? u"1"_s : u"0"_s},
                   text.toUtf8());
}

// Common ground of the viewer tests: a folder for the files, a recorder that answers the prompts,
// and helpers to open the viewer, select text and read files back.
class ShowMemoTest : public TLookTest
{
protected:
    void SetUp() override
    {
        TLookTest::SetUp();
        // Questions are answered with yes unless a test changes this, so a deletion goes ahead
        // without further setup.
        FPrompts.Answer = mrYes;
    }

    void TearDown() override
    {
        // A viewer left open would be reused by the next test. It goes here, while FDir and
        // FPrompts still exist, because members are destroyed after TearDown. Deleting a null
        // pointer does nothing, so tests that already freed it are fine.
        delete ShowTextDialog.data();
        AllowOffscreenPrompts(false);
        LoadPrinterSettings(QString(), QString());
        TLookTest::TearDown();
    }

    // Replaces a file of the same name. The QFile closes on return, so the bytes are on disk
    // before the caller opens the path.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        const QString file = FDir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    }

    // An unreadable or missing file gives an empty array, just as an empty file does. Tests about
    // removal therefore ask QFileInfo::exists instead.
    static QByteArray Read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString Fixture(const TFixture& fx, const QString& eol = u"\n"_s) const
    {
        // The name comes from the fixture, so different encodings can lie side by side, while a
        // second call for the same fixture overwrites the first file.
        return Write(QString::fromLatin1(fx.Name) + u".log"_s,
                     PythonBytes(LogText(fx.Wide, eol), fx.Codec, fx.Bom));
    }

    // The log in the shared viewer, non-modal.
    static TShowTextDialog& Show(const QString& file, int line = 0, TShowDlgButtons buttons = 511,
                                 const QString& title = u"Show log file"_s)
    {
        // buttons is a bit mask: the default 511 sets the nine lowest bits, and 5 leaves just
        // Open, Update and Print among the buttons laid out from the left. The line counts from 1,
        // and 0 means the end.
        ShowTextFile(title, file, u"Previous section"_s, u"Next section"_s, SectText,
                     u"Previous error"_s, u"Next error"_s, ErrText, u"Log files|*.log|all|*.*"_s,
                     CenterOnMainForm, line, stShow, buttons, InitPrinterSettings(), 0);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a function that returns a reference.
        EXPECT_TRUE(ShowTextDialog);
        // Keys reach the window's shortcuts only while it is the active one.
        QApplication::setActiveWindow(ShowTextDialog);
        // The reference lives as long as the dialog. Loops that delete ShowTextDialog must fetch a
        // new one from the next call.
        return *ShowTextDialog;
    }

    static int CaretLine(const TShowTextDialog& d) { return d.Memo->textCursor().blockNumber(); }
    static QString SelectedText(const TShowTextDialog& d)
    {
        // Qt puts U+2029 in place of line breaks here, so compare it with plain text only for
        // selections within one line.
        return d.Memo->textCursor().selectedText();
    }
    // Selects from line L1, column C1 to line L2, column C2 (0-based).
    static void Select(TShowTextDialog& d, int l1, int c1, int l2, int c2)
    {
        QTextDocument* doc = d.Memo->document();
        QTextCursor c(doc);
        c.setPosition(doc->findBlockByNumber(l1).position() + c1);
        c.setPosition(doc->findBlockByNumber(l2).position() + c2, QTextCursor::KeepAnchor);
        d.Memo->setTextCursor(c);
    }

    std::vector<QString> Messages() const
    {
        // Questions and notices land in one list in the order they came. A confirmed deletion that
        // is then refused thus counts two: the question first, the refusal last.
        std::vector<QString> out;
        for (const TMessageRequest& r : FPrompts.Messages)
            out.push_back(r.Msg);
        return out;
    }

    QTemporaryDir FDir;
    TRecordingPrompts FPrompts;
};

} // namespace

TEST_F(ShowMemoTest, DecodesEachFixtureByItsMarkOrItsBytes)
{
    for (const TFixture& fx : Fixtures) {
        SCOPED_TRACE(fx.Name);
        const QByteArray bytes = PythonBytes(LogText(fx.Wide), fx.Codec, fx.Bom);
        TTextEncoding enc;
        // Starts as false so that a decoder which leaves the flag alone fails the check below.
        bool lossless = false;
        EXPECT_EQ(DecodeTextBytes(bytes, 0, enc, &lossless), LogText(fx.Wide));
        EXPECT_EQ(enc.CodePage, fx.CodePage);
        EXPECT_EQ(enc.Bom, fx.Bom);
        EXPECT_TRUE(lossless);
        // Encoding with the detected settings must give the input back, mark included. Saving from
        // the viewer depends on this round trip.
        EXPECT_EQ(EncodeTextBytes(LogText(fx.Wide), enc), bytes);
    }
}

TEST_F(ShowMemoTest, ZeroBytesGoOnlyFromEightBitText)
{
    TTextEncoding enc;
    // The length is passed because a QByteArray built from a plain literal would stop at the first
    // zero byte.
    EXPECT_EQ(DecodeTextBytes(QByteArray("ab\0c\0\0d", 7), 0, enc), u"abcd"_s);
    EXPECT_EQ(enc.CodePage, 65001);
    // E4 announces a longer UTF-8 sequence that does not follow, so detection falls back to
    // Windows-1252, where E4 is ä.
    EXPECT_EQ(DecodeTextBytes(QByteArray("\xE4\0x", 3), 0, enc), S(u"äx"));
    EXPECT_EQ(enc.CodePage, 1252);
    // UTF-16 keeps them: U+0100 and 'A' are 00 01 and 00 41 big-endian.
    EXPECT_EQ(DecodeTextBytes(QByteArray("\xFE\xFF\x01\x00\x00\x41", 6), 0, enc), S(u"ĀA"));
    EXPECT_EQ(enc.CodePage, 1201);
    // A chosen code page skips only its own mark.
    EXPECT_EQ(DecodeTextBytes(QByteArray("\xEF\xBB\xBFx", 4), 1252, enc), S(u"ï»¿x"));
    EXPECT_FALSE(enc.Bom);
    EXPECT_EQ(DecodeTextBytes(QByteArray("\xEF\xBB\xBFx", 4), 65001, enc), u"x"_s);
    // The same four bytes give three visible characters plus x under 1252, but just x under 65001,
    // whose mark they start with.
    EXPECT_TRUE(enc.Bom);
    // A decode that cannot come back byte for byte says so, dropped zero bytes included.
    const struct
    {
        QByteArray Data;
        int CodePage;
        // The expected flag. A lone E4 read as UTF-8 is lost, yet the same byte under detection
        // becomes 1252 and survives. Zero bytes cost the flag in eight-bit text, but not in
        // UTF-16, where they are halves of characters.
        bool Lossless;
    } cases[] = {
        {QByteArray("a\xE4z", 3), 65001, false},
        {QByteArray("ab\0c", 4), 0, false},
        {QByteArray("\xE4\0x", 3), 0, false},
        {QByteArray("\xEF\xBB\xBFx\0", 5), 65001, false},
        {QByteArray("\xE4x", 2), 0, true},
        {QByteArray("\xFE\xFF\x01\x00\x00\x41", 6), 0, true},
    };
    for (const auto& c : cases) {
        // Preset to the opposite of what is expected, so an untouched flag cannot pass.
        bool lossless = !c.Lossless;
        DecodeTextBytes(c.Data, c.CodePage, enc, &lossless);
        // Printed as hex because zero bytes would cut the raw data short in the failure message.
        EXPECT_EQ(lossless, c.Lossless) << c.Data.toHex().constData();
    }
}

TEST_F(ShowMemoTest, ShowsTheEndOfALogAndNavigatesErrorsAndSections)
{
    TShowTextDialog& d = Show(Fixture(Fixtures[1]));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), u"Show log file ["_s + FDir.filePath(u"utf8bom.log"_s) + u"]"_s);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));
    EXPECT_EQ(CaretLine(d), 9);
    EXPECT_EQ(d.StatusPanel0->text(), u" Line: 10 of 10"_s);
    // The caret stands at the end, so the find window must be preset to search upwards, where the
    // text is.
    EXPECT_FALSE(d.FindDialog->Options().Down);

    d.PrevErrBtn->click();
    EXPECT_EQ(CaretLine(d), 6);
    EXPECT_EQ(SelectedText(d), ErrText);
    EXPECT_EQ(d.StatusPanel0->text(), u" Line: 7 of 10"_s);
    d.PrevErrBtn->click();
    EXPECT_EQ(CaretLine(d), 5);
    // F3 repeats the last navigation, Shift+F3 turns it round.
    QTest::keyClick(d.Memo, Qt::Key_F3);
    EXPECT_EQ(CaretLine(d), 2);
    QTest::keyClick(d.Memo, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(CaretLine(d), 5);
    EXPECT_TRUE(d.StatusPanel1->text().isEmpty());

    d.PrevSectBtn->click();
    EXPECT_EQ(CaretLine(d), 3);
    d.PrevSectBtn->click();
    EXPECT_EQ(CaretLine(d), 0);
    d.PrevSectBtn->click();
    EXPECT_EQ(d.Memo->textCursor().position(), 0);
    EXPECT_EQ(d.StatusPanel1->text(), u"No further sections!"_s);

    // From the start of the text the first section is the next one.
    d.NextSectBtn->click();
    EXPECT_EQ(CaretLine(d), 0);
    EXPECT_TRUE(d.StatusPanel1->text().isEmpty());
    d.NextSectBtn->click();
    EXPECT_EQ(CaretLine(d), 3);
    d.NextSectBtn->click();
    EXPECT_EQ(CaretLine(d), 7);
    d.NextSectBtn->click();
    // characterCount includes the closing paragraph separator, so the last possible caret position
    // is one less.
    EXPECT_EQ(d.Memo->textCursor().position(), d.Memo->document()->characterCount() - 1);
    EXPECT_EQ(d.StatusPanel1->text(), u"No further sections!"_s);
    EXPECT_EQ(d.StatusPanel0->text(), u" Line: 10 of 10"_s);

    d.NextErrBtn->click();
    EXPECT_EQ(d.StatusPanel1->text(), u"No further errors!"_s);
    // A navigation that finds nothing reports in the status panel and must not open a prompt.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ShowMemoTest, ShowsAGivenLineOrTheFirstOne)
{
    const QString file = Fixture(Fixtures[0]);
    // 0, beyond the text and negative lines mean the end.
    const struct
    {
        int Line;
        int Caret;
    } cases[] = {{1, 0}, {4, 3}, {9, 8}, {10, 9}, {0, 9}, {-1, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        Show(file, c.Line);
        EXPECT_EQ(CaretLine(*ShowTextDialog), c.Caret);
        EXPECT_FALSE(ShowTextDialog->Memo->textCursor().hasSelection());
        EXPECT_EQ(ShowTextDialog->Memo->textCursor().positionInBlock(), 0);
        // An open viewer would be reused and keep the line of its first call, so each case needs a
        // new one.
        delete ShowTextDialog.data();
    }
    ShowPlainTextFile(u"Changes"_s, file, CenterOnMainForm, stShow, 5, InitPrinterSettings(), false,
                      0);
    ASSERT_TRUE(ShowTextDialog);
    EXPECT_EQ(CaretLine(*ShowTextDialog), 0);
    EXPECT_EQ(ShowTextDialog->StatusPanel0->text(), u" Line: 1 of 10"_s);
    EXPECT_EQ(ShowTextDialog->Memo->verticalScrollBar()->value(), 0);
}

TEST_F(ShowMemoTest, FindSearchesWithTheOptionsOfTheFindWindow)
{
    TShowTextDialog& d = Show(Fixture(Fixtures[4]), 1);
    QTest::keyClick(d.Memo, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(d.FindDialog->isVisible());
    d.FindDialog->SetFindText(u"error"_s);
    d.FindDialog->SetDown(true);
    // Without case the first "Error" matches; with case nothing does.
    d.FindDialog->btFindNext->click();
    EXPECT_EQ(CaretLine(d), 2);
    EXPECT_EQ(SelectedText(d), u"Error"_s);
    EXPECT_EQ(d.StatusPanel0->text(), u" Line: 3 of 10"_s);
    d.FindDialog->cbMatchCase->setChecked(true);
    // The log contains "Error" but no "error". A failed search prompts, returns false and leaves
    // the caret on the last match.
    EXPECT_FALSE(d.FindNext(false));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"\"error\" not found!"_s);
    EXPECT_EQ(CaretLine(d), 2);

    // Whole words: "Copy" is one, "Cop" is not.
    d.FindDialog->cbMatchCase->setChecked(false);
    d.FindDialog->cbWholeWord->setChecked(true);
    d.FindDialog->SetFindText(u"cop"_s);
    EXPECT_FALSE(d.FindNext(false));
    d.FindDialog->SetFindText(u"copy"_s);
    EXPECT_TRUE(d.FindNext(false));
    EXPECT_EQ(CaretLine(d), 4);
    // Upwards from there.
    EXPECT_TRUE(d.FindNext(true));
    EXPECT_EQ(CaretLine(d), 1);
    // Characters beyond ASCII match without regard to case too.
    d.FindDialog->SetFindText(S(u"STRASSE"));
    d.FindDialog->cbWholeWord->setChecked(false);
    d.FindDialog->SetFindText(S(u"straße"));
    EXPECT_TRUE(d.FindNext(false));
    EXPECT_EQ(CaretLine(d), 4);
}

TEST_F(ShowMemoTest, DeletingASelectionKeepsTheRestByteForByte)
{
    // Lines 3..6 (the second run) go by the Delete button; then a part of a line by Del.
    for (const TFixture& fx : Fixtures) {
        SCOPED_TRACE(fx.Name);
        const QString file = Fixture(fx);
        TShowTextDialog& d = Show(file);
        QStringList lines = LogText(fx.Wide).split(u'\n');
        Select(d, 3, 0, 7, 0);
        d.DeleteBtn->click();
        lines.remove(3, 4);
        // Python encodes the expected rest afresh, so a changed code page, a lost mark or a
        // doubled one shows up as a difference.
        EXPECT_EQ(Read(file), PythonBytes(lines.join(u'\n'), fx.Codec, fx.Bom));
        EXPECT_EQ(d.Memo->toPlainText(), lines.join(u'\n'));

        // " - Backup" of the first line up to and including "Copy: " of the second.
        Select(d, 0, 6, 1, 8);
        QTest::keyClick(d.Memo, Qt::Key_Delete);
        const QString second = lines[1];
        // "Qarvon" is 6 characters and "  Copy: " is 8, so the two lines merge into one that
        // begins "Qarvon/home/u/".
        lines[0] = lines[0].left(6) + second.mid(8);
        lines.remove(1);
        EXPECT_EQ(Read(file), PythonBytes(lines.join(u'\n'), fx.Codec, fx.Bom));
        EXPECT_EQ(d.Memo->toPlainText(), lines.join(u'\n'));
        EXPECT_EQ(d.Encoding().CodePage, fx.CodePage);
        delete ShowTextDialog.data();
    }
    // Each deletion asked first.
    EXPECT_EQ(Messages().size(), 2 * std::size(Fixtures));
    EXPECT_EQ(Messages()[0], u"Delete selected text?"_s);
}

// A log cut short by a crash is full of zero bytes: the view drops them, a save would too.
TEST_F(ShowMemoTest, DeletingASelectionOfALogWithZeroBytesIsRefused)
{
    // Eight-bit codecs alone, since the decoder keeps zero bytes in UTF-16 text.
    for (const char* codec : {"utf-8", "cp1252"}) {
        SCOPED_TRACE(codec);
        QByteArray bytes = PythonBytes(LogText(false), codec, false);
        // Zero bytes go into the middle and to the end, so neither place may slip through the
        // check before saving.
        bytes.insert(bytes.indexOf('\n') + 1, QByteArray(3, '\0'));
        bytes.append(QByteArray(4096, '\0'));
        const QString file = Write(u"crash.log"_s, bytes);
        TShowTextDialog& d = Show(file);
        EXPECT_EQ(d.Memo->toPlainText(), LogText(false));
        Select(d, 3, 0, 7, 0);
        const size_t before = Messages().size();
        d.DeleteBtn->click();
        EXPECT_EQ(Read(file), bytes);
        // The list grows over both rounds of the loop, so the count is relative: the question and
        // then the refusal.
        ASSERT_EQ(Messages().size(), before + 2);
        EXPECT_EQ(Messages().back(),
                  u"\""_s + file
                      + u"\" cannot be saved in its code page without changing the rest of it!"_s);
        EXPECT_EQ(d.Memo->toPlainText(), LogText(false));
        delete ShowTextDialog.data();
    }
}

TEST_F(ShowMemoTest, DeletingASelectionKeepsWindowsLineBreaksAndAsksFirst)
{
    const QString file = Fixture(Fixtures[0], u"\r\n"_s);
    const QByteArray before = Read(file);
    TShowTextDialog& d = Show(file);
    // The memo holds plain \n breaks whatever the file uses. Saving has to put \r\n back, which
    // the last check of this test compares byte by byte.
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));
    Select(d, 1, 2, 2, 2);
    FPrompts.Answer = mrNo;
    d.DeleteBtn->click();
    EXPECT_EQ(Read(file), before);
    // A refused question must leave the selection in place, because the second click deletes that
    // same selection.
    EXPECT_TRUE(d.Memo->textCursor().hasSelection());
    FPrompts.Answer = mrYes;
    d.DeleteBtn->click();
    QStringList lines = LogText(true, u"\r\n"_s).split(u"\r\n"_s);
    lines[1] = lines[1].left(2) + lines[2].mid(2);
    lines.remove(2);
    EXPECT_EQ(Read(file), PythonBytes(lines.join(u"\r\n"_s), "utf-8", false));
}

// A log a run writes into is not deleted from the viewer: the run would go on writing into a
// file nobody sees.
TEST_F(ShowMemoTest, ALogARunHoldsIsNotDeleted)
{
    const QString file = Fixture(Fixtures[0]);
    quint32 code = 0;
    // Stands in for a running task: the descriptor keeps the log locked until it is closed. A
    // negative result means the lock was not obtained, with the reason in code.
    const int runFd = OpenLockedAppendFile(file, code);
    ASSERT_GE(runFd, 0) << code;
    TShowTextDialog& d = Show(file);
    FPrompts.Answer = mrYes;
    // With nothing selected the button is about the whole file. The question comes first and the
    // failure second, which makes two messages.
    d.DeleteBtn->click();
    ::close(runFd);
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(Messages()[1].startsWith(u"Could not delete file \""_s + file))
        << Str(Messages()[1]);
    // Once the run has let go, it goes.
    d.DeleteBtn->click();
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(ShowMemoTest, AFailedSaveLeavesTextAndFileAlone)
{
    // The log gets a folder of its own, so that this folder can be swapped for a file without
    // touching the rest of FDir.
    QDir(FDir.path()).mkdir(u"logs"_s);
    const QString file = FDir.filePath(u"logs/run.log"_s);
    QFile::copy(Fixture(Fixtures[0]), file);
    TShowTextDialog& d = Show(file);
    // The folder becomes a file: nothing can be written there any more.
    QDir(FDir.filePath(u"logs"_s)).removeRecursively();
    Write(u"logs"_s, "not a folder");
    Select(d, 0, 0, 1, 0);
    d.DeleteBtn->click();
    ASSERT_EQ(Messages().size(), 2u);
    // The comparison with the loaded state comes before any writing, so a file that can no longer
    // be read is reported as changed and not as a failed save.
    EXPECT_EQ(Messages()[1], u"\""_s + file + u"\" has changed since it was loaded!"_s);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));
}

TEST_F(ShowMemoTest, AFailedWriteLeavesTextAndFileAlone)
{
    const QString file = Fixture(Fixtures[0]);
    const QByteArray before = Read(file);
    TShowTextDialog& d = Show(file);
    Select(d, 0, 0, 1, 0);
    // Files may grow to 16 bytes only: the new text cannot be written (also as root).
    {
        // The limit is confined to this block, so it is lifted before the checks below.
        const TFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        d.DeleteBtn->click();
    }
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(Messages()[1].startsWith(u"Could not save file \""_s + file + u"\": "_s))
        << Str(Messages()[1]);
    EXPECT_EQ(Read(file), before);
    // The fixture must be the one file left. Hidden entries are listed too, so a leftover of the
    // broken save under a dot name would also be noticed.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));
}

TEST_F(ShowMemoTest, TheCodePageListReloadsTheText)
{
    const QString file = Fixture(Fixtures[1]);
    TShowTextDialog& d = Show(file);
    d.EncBtn->click();
    TListSelectDialog* list = d.ListSelectDialog;
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->GetItem(0), u" Automatic"_s);
    EXPECT_EQ(list->lbSelect->currentRow(), 0);
    int row = -1;
    // The row is searched by the number at the end of its text, so the test does not depend on
    // which code pages the list offers or in what order.
    for (int i = 0; i < list->Count(); ++i)
        if (list->GetItem(i).endsWith(u"(1252)"_s))
            row = i;
    ASSERT_GE(row, 0);
    QListWidgetItem* item = list->lbSelect->item(row);
    // Without scrolling, the row could lie outside the visible part and the click would miss it.
    list->lbSelect->scrollToItem(item);
    const QPoint at = list->lbSelect->visualItemRect(item).center();
    // The click goes to the native window, so the point is mapped from the list's viewport to the
    // dialog first.
    QTest::mouseClick(list->windowHandle(), Qt::LeftButton, {},
                      list->lbSelect->viewport()->mapTo(list, at));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(d.FCodePage, 1252);
    EXPECT_EQ(d.Encoding().CodePage, 1252);
    // Under a chosen 1252 the three mark bytes EF BB BF are ordinary characters and become
    // visible.
    EXPECT_TRUE(d.Memo->toPlainText().startsWith(S(u"ï»¿Qarvon -")));
    // The line the caller asked for applies again: the end.
    EXPECT_EQ(CaretLine(d), 9);

    // Back to automatic, preselected in the list as the current one.
    d.EncBtn->click();
    EXPECT_EQ(list->lbSelect->currentRow(), row);
    d.SetCodePage(0);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));
}

TEST_F(ShowMemoTest, AnUnknownCodePageFallsBackToWindows1252)
{
    const QString file = Fixture(Fixtures[4]);
    // 4711 is no known code page. The log is stored as cp1252, so the fallback must show it
    // unchanged, after one message.
    ShowTextFile(u"T"_s, file, {}, {}, {}, {}, {}, {}, {}, CenterOnMainForm, 0, stShow, 511,
                 InitPrinterSettings(), 4711);
    ASSERT_TRUE(ShowTextDialog);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"Invalid code page - Windows default is used!"_s);
    EXPECT_EQ(ShowTextDialog->FCodePage, 1252);
    EXPECT_EQ(ShowTextDialog->Memo->toPlainText(), LogText(false));
}

TEST_F(ShowMemoTest, MissingAndVanishedFiles)
{
    const QString missing = FDir.filePath(u"none.log"_s);
    Show(missing);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"File: \""_s + missing + u"\" not found!"_s);
    // The viewer object exists after the failed call but stays hidden, and the following call
    // shows it.
    EXPECT_FALSE(ShowTextDialog->isVisible());

    const QString file = Fixture(Fixtures[0]);
    TShowTextDialog& d = Show(file);
    QFile::remove(file);
    d.UpdateBtn->click();
    // Reloading a vanished file puts the error into the text area; no prompt is added.
    EXPECT_EQ(d.Memo->toPlainText(), u"*** Error loading file: \""_s + file + u"\""_s);
    // What is shown then is no text of the file: deleting a part of it writes nothing.
    Select(d, 0, 0, 0, 5);
    QTest::keyClick(d.Memo, Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(file));
    // Still the one message from the first part: the Del key did not even ask, as there is no
    // loaded text to delete from.
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(ShowMemoTest, ASecondCallReusesTheOpenViewer)
{
    const QString first = Fixture(Fixtures[0]);
    const QString second = Fixture(Fixtures[4]);
    TShowTextDialog& d = Show(first, 0, 511, u"Show log file"_s);
    TShowTextDialog* const shared = &d;
    Show(second, 1, 5, u"Other title"_s);
    EXPECT_EQ(ShowTextDialog.data(), shared);
    EXPECT_EQ(d.TextName, second);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(false));
    // Title and buttons of the first call stay; the caption names the file shown.
    EXPECT_EQ(d.windowTitle(), u"Show log file ["_s + second + u"]"_s);
    EXPECT_FALSE(d.DeleteBtn->isHidden());
    EXPECT_FALSE(d.NextErrBtn->isHidden());
    EXPECT_EQ(CaretLine(d), 9);

    // Closing only hides it; the next call shows it again.
    d.EndeBtn->click();
    EXPECT_FALSE(d.isVisible());
    Show(first, 1, 5);
    EXPECT_EQ(ShowTextDialog.data(), shared);
    EXPECT_TRUE(d.isVisible());
    // A hidden viewer, unlike a visible one, takes over the new call's buttons: mask 5 is now in
    // force on the same object.
    EXPECT_TRUE(d.DeleteBtn->isHidden());
}

TEST_F(ShowMemoTest, ButtonsAreLaidOutFromTheLeftSharingAPixel)
{
    TShowTextDialog& d = Show(Fixture(Fixtures[0]), 0, 5);
    // Open covers x 2 to 102, Update starts at 102 and ends at 147, and Print starts at 147.
    // Neighbours overlap by one pixel so that their borders coincide.
    EXPECT_EQ(d.OpenBtn->geometry(), QRect(2, 2, 101, 46));
    EXPECT_EQ(d.UpdateBtn->geometry(), QRect(102, 2, 46, 46));
    EXPECT_EQ(d.PrintBtn->geometry(), QRect(147, 2, 101, 46));
    for (QWidget* hidden :
         {(QWidget*)d.ExportBtn, (QWidget*)d.FontBtn, (QWidget*)d.EncBtn, (QWidget*)d.DeleteBtn,
          (QWidget*)d.SearchBtn, (QWidget*)d.PrevSectBtn, (QWidget*)d.NextSectBtn,
          (QWidget*)d.PrevErrBtn, (QWidget*)d.NextErrBtn})
        EXPECT_TRUE(hidden->isHidden());
    // right() is the last pixel inside the button, so width - 3 leaves two pixels free, the same
    // as on the left.
    EXPECT_EQ(d.EndeBtn->geometry().right(), d.pnTop->width() - 3);
    // Without a printer printing is off.
    EXPECT_FALSE(d.PrintBtn->isEnabled());
}

TEST_F(ShowMemoTest, F11ShowsTheHintOfTheFocusedButton)
{
    TShowTextDialog& d = Show(Fixture(Fixtures[0]));
    QApplication::setActiveWindow(&d);
    d.ExportBtn->setFocus();
    QTest::keyClick(d.ExportBtn, Qt::Key_F11);
    d.PrevErrBtn->setFocus();
    QTest::keyClick(d.PrevErrBtn, Qt::Key_F11);
    d.OpenBtn->setFocus();
    QTest::keyClick(d.OpenBtn, Qt::Key_F11);
    // Three keys but two messages: F11 on the Open button shows nothing.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0], u"Save as zip"_s);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtCustom);
    EXPECT_EQ(Messages()[1], u"Previous error"_s);
}

TEST_F(ShowMemoTest, AModalViewerIsFreedAfterwardsAndDeleteEndsIt)
{
    AllowOffscreenPrompts(true);
    const QString file = Fixture(Fixtures[0]);
    // Proves that the callback ran. Otherwise the checks inside it would be skipped unnoticed.
    bool shown = false;
    // Registered beforehand, because the modal call below does not return until the viewer has
    // closed.
    WhenShown<TShowTextDialog>([&](TShowTextDialog* d) {
        shown = true;
        EXPECT_EQ(d->TextName, file);
        EXPECT_EQ(ShowTextDialog.data(), d);
        // No to the question still ends the viewer.
        FPrompts.Answer = mrNo;
        d->DeleteBtn->click();
    });
    ShowTextFile(u"Errors"_s, file, {}, {}, {}, {}, {}, {}, {}, CenterOnMainForm, 0, stModal, 207,
                 InitPrinterSettings(), 0);
    EXPECT_TRUE(shown);
    // The modal viewer is freed when the call returns, and the shared pointer is empty again.
    EXPECT_FALSE(ShowTextDialog);
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"Delete file \""_s + file + u"\"?"_s);

    WhenShown<TShowTextDialog>([&](TShowTextDialog* d) {
        FPrompts.Answer = mrYes;
        d->DeleteBtn->click();
    });
    ShowTextFile(u"Errors"_s, file, {}, {}, {}, {}, {}, {}, {}, CenterOnMainForm, 0, stModal, 207,
                 InitPrinterSettings(), 0);
    EXPECT_FALSE(QFileInfo::exists(file));

    // Without a display nobody waits: no window, nothing kept.
    AllowOffscreenPrompts(false);
    ShowTextFile(u"Errors"_s, Fixture(Fixtures[0]), {}, {}, {}, {}, {}, {}, {}, CenterOnMainForm, 0,
                 stModal, 207, InitPrinterSettings(), 0);
    EXPECT_FALSE(ShowTextDialog);
}

TEST_F(ShowMemoTest, AModalRequestBesideAnOpenViewerGetsItsOwnWindow)
{
    AllowOffscreenPrompts(true);
    const QString first = Fixture(Fixtures[0]);
    const QString second = Fixture(Fixtures[4]);
    TShowTextDialog& open = Show(first);
    bool shown = false;
    WhenShown<TShowTextDialog>([&](TShowTextDialog* d) {
        shown = true;
        // The modal request must not take over the visible viewer, which would replace its text.
        EXPECT_NE(d, &open);
        EXPECT_EQ(d->TextName, second);
        QTest::keyClick(d->Memo, Qt::Key_Escape);
    });
    ShowPlainTextFile(u"Changes"_s, second, CenterOnMainForm, stModal, 5, InitPrinterSettings(),
                      false, 0);
    EXPECT_TRUE(shown);
    // The shared pointer must name the first viewer again after the modal one has gone.
    ASSERT_EQ(ShowTextDialog.data(), &open);
    EXPECT_TRUE(open.isVisible());
    EXPECT_EQ(open.TextName, first);
}

TEST_F(ShowMemoTest, ViewSettingsComeFromTheIniFileAndGoBack)
{
    const QString iniName = FDir.filePath(u"Qarvon.ini"_s);
    {
        // Written and closed before LoadPrinterSettings reads it. The entry under Other belongs to
        // nobody here and serves to show later that foreign entries survive.
        auto ini = TUnicodeIniFile::CreateForWrite(iniName, false);
        ini->WriteString(u"Other"_s, u"Key"_s, S(u"Wert ä"));
        ini->WriteInteger(u"View"_s, u"Top"_s, 40);
        ini->WriteInteger(u"View"_s, u"Left"_s, 50);
        ini->WriteInteger(u"View"_s, u"Height"_s, 400);
        ini->WriteInteger(u"View"_s, u"Width"_s, 700);
        ini->WriteString(u"View"_s, u"ExportPath"_s, u"/srv/export"_s);
        ini->WriteString(u"View"_s, u"FontName"_s, u"DejaVu Sans Mono"_s);
        ini->WriteInteger(u"View"_s, u"FontSize"_s, 11);
        // A sum of flags: 1 is bold and 2 is italic. Italic is switched off further down, so 1
        // must be written back.
        ini->WriteInteger(u"View"_s, u"FontStyle"_s, 3);
        ini->Close();
    }
    // Has to come before the viewer is created, which takes its position, export folder and font
    // from this ini file.
    LoadPrinterSettings(iniName, u"Printer"_s);
    TShowTextDialog& d = Show(Fixture(Fixtures[0]));
    EXPECT_TRUE(d.PosFromIni);
    EXPECT_EQ(d.pos(), QPoint(50, 40));
    EXPECT_EQ(d.size(), QSize(700, 400));
    EXPECT_EQ(d.ExportPath, u"/srv/export"_s);
    EXPECT_EQ(d.Memo->font().family(), u"DejaVu Sans Mono"_s);
    EXPECT_EQ(d.Memo->font().pointSize(), 11);
    EXPECT_TRUE(d.Memo->font().bold());
    EXPECT_TRUE(d.Memo->font().italic());

    d.move(60, 45);
    d.resize(720, 410);
    d.ExportPath = u"/srv/other"_s;
    QFont font = d.Memo->font();
    font.setItalic(false);
    d.Memo->setFont(font);
    d.EndeBtn->click();
    delete ShowTextDialog.data();

    const QByteArray bytes = Read(iniName);
    // FF FE is the mark of UTF-16 little-endian, the form the ini file must keep after the
    // viewer's write.
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    const TMemIniFile ini(iniName);
    EXPECT_EQ(ini.ReadString(u"Other"_s, u"Key"_s, {}), S(u"Wert ä"));
    EXPECT_EQ(ini.ReadInteger(u"View"_s, u"Left"_s, 0), 60);
    EXPECT_EQ(ini.ReadInteger(u"View"_s, u"Top"_s, 0), 45);
    EXPECT_EQ(ini.ReadInteger(u"View"_s, u"Width"_s, 0), 720);
    EXPECT_EQ(ini.ReadInteger(u"View"_s, u"Height"_s, 0), 410);
    EXPECT_EQ(ini.ReadString(u"View"_s, u"ExportPath"_s, {}), u"/srv/other"_s);
    EXPECT_EQ(ini.ReadInteger(u"View"_s, u"FontStyle"_s, 0), 1);

    // (0, -1) keeps a new viewer from the ini file.
    ShowTextFile(u"T"_s, Fixture(Fixtures[0]), {}, {}, {}, {}, {}, {}, {}, QPoint(0, -1), 0, stShow,
                 511, InitPrinterSettings(), 0);
    ASSERT_TRUE(ShowTextDialog);
    EXPECT_FALSE(ShowTextDialog->PosFromIni);
    EXPECT_TRUE(ShowTextDialog->FIniName.isEmpty());
}

TEST_F(ShowMemoTest, PrintTextFileUsesAViewerOfItsOwn)
{
    const QString pdf = FDir.filePath(u"log.pdf"_s);
    // The process-wide printer is pointed at a PDF file, so that the output can be read back as
    // text without a real printer.
    QPrinter& printer = ProcessPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));

    const QString open = Fixture(Fixtures[4]);
    TShowTextDialog& d = Show(open);
    const QString file = Fixture(Fixtures[3]);
    EXPECT_TRUE(PrintTextFile(file, InitPrinterSettings(), 0));
    // Printing another file must leave the open viewer, its text and the shared pointer as they
    // were.
    ASSERT_EQ(ShowTextDialog.data(), &d);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.TextName, open);

    const QString text = QString::fromUtf8(RunTool(u"pdftotext"_s, {pdf, u"-"_s}));
    // The file name appears nowhere in the log itself, so finding it means the printout names the
    // file.
    EXPECT_TRUE(text.contains(u"utf16be.log"_s)) << Str(text);
    EXPECT_TRUE(text.contains(S(u"/home/u/Ωμέγα/"))) << Str(text);
    EXPECT_TRUE(text.contains(S(u"Straße.txt – done (5 €)"))) << Str(text);
    EXPECT_TRUE(text.contains(u"Copy: nothing to do"_s)) << Str(text);

    EXPECT_FALSE(PrintTextFile(FDir.filePath(u"none.log"_s), InitPrinterSettings(), 0));
}

TEST_F(ShowMemoTest, ThePrintButtonPrintsTheSelectedLines)
{
    const QString pdf = FDir.filePath(u"sel.pdf"_s);
    QPrinter& printer = ProcessPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    AllowOffscreenPrompts(true);
    TShowTextDialog& d = Show(Fixture(Fixtures[0]));
    Select(d, 3, 5, 4, 3);
    bool dialog = false;
    WhenShown<QPrintDialog>([&](QPrintDialog* p) {
        dialog = true;
        p->accept();
    });
    // Calls the handler itself, so the test does not depend on the button being enabled.
    d.PrintBtnClick();
    EXPECT_TRUE(dialog);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], u"Print selected lines?"_s);
    const QString text = QString::fromUtf8(RunTool(u"pdftotext"_s, {pdf, u"-"_s}));
    EXPECT_TRUE(text.contains(u"02.05.2024"_s)) << Str(text);
    EXPECT_TRUE(text.contains(S(u"Straße.txt"))) << Str(text);
    EXPECT_FALSE(text.contains(u"01.05.2024"_s)) << Str(text);
    EXPECT_FALSE(text.contains(u"disk full"_s)) << Str(text);
}

TEST_F(ShowMemoTest, SavesTheShownFileAsTheOneEntryOfAZip)
{
    AllowOffscreenPrompts(true);
    const QString file = Fixture(Fixtures[3]);
    QDir(FDir.path()).mkdir(u"export"_s);
    TShowTextDialog& d = Show(file);
    d.ExportPath = FDir.filePath(u"export"_s);
    const QString zipName = FDir.filePath(u"export/utf16be.zip"_s);
    bool shown = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), u"Save text file as zip archive"_s);
        // The suggestion joins ExportPath with the base name of the shown file and the ending zip.
        EXPECT_EQ(dialog->selectedFiles(), QStringList {zipName});
        EXPECT_EQ(dialog->nameFilters(), QStringList {u"Zip archives (*.zip)"_s});
        // QFileDialog declares accept as protected, while it is public in QDialog. The call is
        // virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    d.ExportBtn->click();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(d.ExportPath, FDir.filePath(u"export"_s));

    // Read back by python and by unzip.
    const QString script = uR"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
i = z.infolist()
print(len(i), i[0].filename, i[0].compress_type == zipfile.ZIP_DEFLATED, z.testzip()))"_s;
    // One entry, named without its folder, deflated, and testzip returns None when all checksums
    // hold.
    EXPECT_EQ(RunTool(Python, {u"-c"_s, script, zipName}), "1 utf16be.log True None\n");
    EXPECT_EQ(RunTool(u"unzip"_s, {u"-p"_s, zipName, u"utf16be.log"_s}), Read(file));
}

TEST_F(ShowMemoTest, AFailedZipExportIsReportedAndLeavesNothing)
{
    const QString file = Fixture(Fixtures[0]);
    TShowTextDialog& d = Show(file);
    // A plain file blocks the path, so no archive can be created below it, whatever the user's
    // rights.
    Write(u"plain"_s, "a file where a folder must be");
    EXPECT_FALSE(d.SaveAsZip(FDir.filePath(u"plain/run.zip"_s)));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_FALSE(Messages()[0].isEmpty());
    // The archive may not take the place of the file it is to hold.
    const QByteArray before = Read(file);
    EXPECT_FALSE(d.SaveAsZip(file));
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], u"\""_s + file + u"\" cannot be saved into itself!"_s);
    EXPECT_EQ(Read(file), before);
}

TEST_F(ShowMemoTest, OpenLoadsAnotherFileAndFontTakesTheChosenOne)
{
    AllowOffscreenPrompts(true);
    const QString first = Fixture(Fixtures[0]);
    const QString other = Fixture(Fixtures[4]);
    TShowTextDialog& d = Show(first);
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), u"Show log file"_s);
        EXPECT_EQ(dialog->directory().absolutePath(), QFileInfo(first).absolutePath());
        // The viewer's own filter text pairs names and patterns with bars. It must arrive as Qt
        // filters, with *.* turned into a single star so that names without a dot match too.
        EXPECT_EQ(dialog->nameFilters(), (QStringList {u"Log files (*.log)"_s, u"all (*)"_s}));
        dialog->selectFile(other);
        static_cast<QDialog*>(dialog)->accept();
    });
    d.OpenBtn->click();
    EXPECT_EQ(d.TextName, other);
    EXPECT_EQ(d.windowTitle(), u"Show log file ["_s + other + u"]"_s);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(false));

    QFont chosen;
    WhenShown<QFontDialog>([&](QFontDialog* dialog) {
        QFont wanted = dialog->currentFont();
        wanted.setPointSize(30);
        dialog->setCurrentFont(wanted);
        // Read back from the dialog, which may settle on another family or style than the one
        // passed in.
        chosen = dialog->currentFont();
        dialog->accept();
    });
    d.FontBtn->click();
    // Name and style as chosen; sizes stay between 6 and 24 points.
    EXPECT_EQ(d.Memo->font().family(), chosen.family());
    EXPECT_EQ(d.Memo->font().italic(), chosen.italic());
    EXPECT_EQ(d.Memo->font().bold(), chosen.bold());
    EXPECT_EQ(d.Memo->font().pointSize(), 24);
}

TEST_F(ShowMemoTest, ALogWrittenToSinceItWasShownIsNotSavedOver)
{
    // A run appends to the log while the viewer shows it.
    const QString file = Fixture(Fixtures[0]);
    TShowTextDialog& d = Show(file);
    const QByteArray appended = "Qarvon - Backup \"Daily\" 04.05.2024 10:00\n  Copy: a.txt\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(appended);
    }
    const QByteArray now = Read(file);
    Select(d, 3, 0, 7, 0);
    // The deletion would write the old text without the appended run, so the viewer has to compare
    // the file with its loaded state first.
    d.DeleteBtn->click();
    EXPECT_EQ(Read(file), now);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], u"\""_s + file + u"\" has changed since it was loaded!"_s);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));

    // Shown again, its current text is what a deletion starts from.
    d.UpdateBtn->click();
    Select(d, 3, 0, 7, 0);
    d.DeleteBtn->click();
    QStringList lines = LogText(true).split(u'\n');
    lines.remove(3, 4);
    // The lines list ends with an empty entry, so the joined text closes with a line break and the
    // appended run follows directly.
    EXPECT_EQ(Read(file), lines.join(u'\n').toUtf8() + appended);
}

TEST_F(ShowMemoTest, ALogARunHoldsIsNotReplaced)
{
    // The run would write on into the file it holds, not into the saved one.
    const QString file = Fixture(Fixtures[0]);
    const QByteArray before = Read(file);
    quint32 code = 0;
    const int run = OpenLockedAppendFile(file, code);
    ASSERT_GE(run, 0);
    TShowTextDialog& d = Show(file);
    Select(d, 3, 0, 7, 0);
    d.DeleteBtn->click();
    EXPECT_EQ(Read(file), before);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1],
              u"\""_s + file + u"\" is in use by a running task and cannot be saved now!"_s);
    EXPECT_EQ(d.Memo->toPlainText(), LogText(true));

    // The run is over: now it may.
    ::close(run);
    // No new selection is needed: the refused save left text and selection as they were.
    d.DeleteBtn->click();
    QStringList lines = LogText(true).split(u'\n');
    lines.remove(3, 4);
    EXPECT_EQ(Read(file), lines.join(u'\n').toUtf8());
}

TEST_F(ShowMemoTest, DeletingASelectionOfALinkedLogRewritesTheLogItself)
{
    QDir(FDir.path()).mkdir(u"real"_s);
    const QString target = FDir.filePath(u"real/run.log"_s);
    QFile::copy(Fixture(Fixtures[0]), target);
    const QString link = FDir.filePath(u"run.log"_s);
    // The viewer gets the path of the link, while the log itself lies in another folder.
    ASSERT_TRUE(QFile::link(target, link));
    TShowTextDialog& d = Show(link);
    Select(d, 3, 0, 7, 0);
    d.DeleteBtn->click();
    QStringList lines = LogText(true).split(u'\n');
    lines.remove(3, 4);
    EXPECT_EQ(Read(target), lines.join(u'\n').toUtf8());
    // Replacing the file under the link's name would turn the link into a plain file and leave the
    // real log unchanged.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    // Saving must leave no helper file beside the real log, hidden ones included.
    EXPECT_EQ(QDir(FDir.filePath(u"real"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList {u"run.log"_s});
}
