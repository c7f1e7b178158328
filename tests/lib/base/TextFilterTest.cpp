/*
 * Pins down TTextFilter, which passes or blocks a text by a list of masks or by a regular
 * expression. A filter is given its kind, mode and separator and then its text, which comes last
 * because it is checked and rebuilt under the settings in force. Filter() shows what was stored,
 * and MatchesFilter() what passes. Bad text raises EFilterError while it is being set, but a
 * failure during matching counts as no match.
 */
#include "base/TextFilter.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// A file name whose UTF-16 form holds a lone high surrogate before the extension.
QString BrokenName()
{
    return QStringLiteral("bad") + QChar(char16_t(0xD800)) + QStringLiteral(".txt");
}

// SetRegular comes before SetFilter because the kind decides whether the text is read as masks or
// as an expression, and in which of two separate stores it lands. Malformed text throws out of
// here to the calling test.
TTextFilter MakeFilter(bool isFile, bool ignoreCase, bool regular, TFilterMode mode,
                       const QString& text)
{
    TTextFilter f(isFile, ignoreCase);
    f.SetRegular(regular);
    f.SetMode(mode);
    f.SetFilter(text);
    return f;
}

} // namespace

TEST(TextFilter, NewFilterLetsEverythingPass)
{
    for (bool isFile : {false, true}) {
        TTextFilter f(isFile, true);
        EXPECT_EQ(f.Mode(), fmOff);
        EXPECT_FALSE(f.Regular());
        EXPECT_EQ(f.Filter(), u"*");
        EXPECT_EQ(f.MatchAll(), u"*");
        EXPECT_EQ(f.Separator(), u'|');
        for (const char16_t* text : {u"", u"README", u"a.b", u"image.png"})
            EXPECT_TRUE(f.MatchesFilter(QString::fromUtf16(text)));
    }
}

TEST(TextFilter, MaskMatchTable)
{
    struct Case
    {
        bool isFile;
        const char16_t* filter;
        TFilterMode mode;
        const char16_t* text;
        bool passes;
    };
    // One matching item is enough, but a leading plus demands that all match, and an exclamation
    // mark negates its item. So +*.txt|!secret* stops secret.txt: the first item fits, the negated
    // second does not. fmExclude turns the result of the whole list round, so abc passes +a*|*z
    // there because it does not end in z. In a file filter Thumbs stands for Thumbs.*, which also
    // covers the bare name.
    const Case cases[] = {
        {true, u"*.doc|*.txt", fmInclude, u"report.TXT", true},
        {true, u"*.doc|*.txt", fmInclude, u"image.png", false},
        {true, u"*.doc|*.txt", fmExclude, u"image.png", true},
        {true, u"*.doc|*.txt", fmExclude, u"report.txt", false},
        {false, u"+a*|*z", fmInclude, u"abcz", true},
        {false, u"+a*|*z", fmInclude, u"abc", false},
        {false, u"+a*|*z", fmInclude, u"bcz", false},
        {false, u"+a*|*z", fmExclude, u"abc", true},
        {true, u"!*.tmp", fmInclude, u"notes.txt", true},
        {true, u"!*.tmp", fmInclude, u"README", true},
        {true, u"!*.tmp", fmInclude, u"cache.TMP", false},
        {true, u"+*.txt|!secret*", fmInclude, u"notes.txt", true},
        {true, u"+*.txt|!secret*", fmInclude, u"secret.txt", false},
        // "*." selects names without extension; a hidden name has one.
        {true, u"*.", fmInclude, u"README", true},
        {true, u"*.", fmInclude, u"README.md", false},
        {true, u"*.", fmInclude, u".profile", false},
        {true, u"*.", fmInclude, u"src.d/README", true},
        {true, u"*.", fmInclude, u"src.d/README.md", false},
        {true, u"!*.", fmInclude, u"README", false},
        {true, u"!*.", fmInclude, u"a.b", true},
        // In a mask filter "*." is a plain mask.
        {false, u"*.", fmInclude, u"README", false},
        // "*" in a file filter is stored as "*.*", which still selects names without extension.
        {true, u"*", fmInclude, u"a.b", true},
        {true, u"*", fmInclude, u".profile", true},
        {true, u"*", fmInclude, u"README", true},
        {true, u"*|*.", fmInclude, u"README", true},
        {false, u"*", fmInclude, u"README", true},
        // An empty first item in any-mode lets everything pass; later empty items change nothing.
        {false, u"|*.doc", fmInclude, u"image.png", true},
        {true, u"|*.doc", fmInclude, u"image.png", true},
        {true, u"*.doc||*.txt", fmInclude, u"a.txt", true},
        {true, u"*.doc||*.txt", fmInclude, u"a.png", false},
        {true, u"*.doc|", fmInclude, u".hidden", false},
        {false, u"+|a*", fmInclude, u"abc", true},
        {false, u"+|a*", fmInclude, u"xbc", false},
        {true, u"[a-c]*.txt", fmInclude, u"Beta.txt", true},
        {true, u"[a-c]*.txt", fmInclude, u"delta.txt", false},
        {true, u"ä*.txt", fmInclude, u"Ärger.TXT", true},
        {true, u"*.txt", fmInclude, u"Ärger.TXT", true},
        {true, u"Thumbs", fmExclude, u"thumbs.db", false},
        {true, u"Thumbs", fmExclude, u"Thumbs", false},
        {true, u"Makefile", fmInclude, u"Makefile", true},
    };
    for (const auto& c : cases) {
        TTextFilter f = MakeFilter(c.isFile, true, false, c.mode, QString::fromUtf16(c.filter));
        EXPECT_EQ(f.MatchesFilter(QString::fromUtf16(c.text)), c.passes)
            << (c.isFile ? "file " : "text ") << Str(QString::fromUtf16(c.filter)) << " / "
            << Str(QString::fromUtf16(c.text));
    }
}

TEST(TextFilter, WrittenMaskListIsStoredRebuilt)
{
    struct Case
    {
        bool isFile;
        char16_t sep;
        const char16_t* written;
        const char16_t* stored;
    };
    // A non-empty file filter item whose last path part has no dot gets .* added. The dot in
    // src.d/Makefile belongs to the folder, so the item still becomes src.d/Makefile.*. With a
    // semicolon as separator a|b is one item and gets one ending. A mask filter is stored as
    // written, except that empty text becomes a star in both kinds.
    const Case cases[] = {
        {true, u'|', u"*|Thumbs", u"*.*|Thumbs.*"},
        {true, u'|', u"*.doc|*.txt", u"*.doc|*.txt"},
        {true, u'|', u"+a|!b", u"+a.*|!b.*"},
        {true, u'|', u"|*.doc|", u"|*.doc|"},
        {true, u'|', u".profile|*.", u".profile|*."},
        {true, u'|', u"src.d/Makefile", u"src.d/Makefile.*"},
        // "\" is an ordinary character in Linux names, so "a.b\c" has an extension.
        {true, u'|', u"a.b\\c", u"a.b\\c"},
        {true, u';', u"*;Thumbs", u"*.*;Thumbs.*"},
        {true, u';', u"a|b", u"a|b.*"},
        {true, u'|', u"", u"*"},
        {false, u'|', u"*|Thumbs", u"*|Thumbs"},
        {false, u'|', u"", u"*"},
    };
    for (const auto& c : cases) {
        TTextFilter f(c.isFile, true);
        f.SetSeparator(QChar(c.sep));
        f.SetFilter(QString::fromUtf16(c.written));
        EXPECT_EQ(f.Filter(), QString::fromUtf16(c.stored)) << Str(QString::fromUtf16(c.written));
    }
}

TEST(TextFilter, OtherSeparatorSplitsItems)
{
    TTextFilter f(true, true);
    f.SetSeparator(u';');
    f.SetMode(fmInclude);
    f.SetFilter(u"*.doc;*.txt"_s);
    EXPECT_TRUE(f.MatchesFilter(u"a.txt"_s));
    EXPECT_FALSE(f.MatchesFilter(u"a.png"_s));
}

TEST(TextFilter, MalformedMaskRaisesAndLeavesStar)
{
    for (bool isFile : {false, true}) {
        // The fault sits in the sole item, in a later one, behind a negation and behind a plus, so
        // checking just the first item would not do.
        for (const char16_t* mask : {u"[abc", u"*.doc|[abc", u"![x", u"+*.txt|a[]"}) {
            TTextFilter f(isFile, true);
            f.SetMode(fmExclude);
            try {
                f.SetFilter(QString::fromUtf16(mask));
                ADD_FAILURE() << "no error for " << Str(QString::fromUtf16(mask));
            } catch (const EFilterError& e) {
                EXPECT_EQ(e.Message(), u"Illegal mask!");
            }
            EXPECT_EQ(f.Filter(), u"*");
            EXPECT_EQ(f.Mode(), fmExclude);
            // The star left behind matches everything and the mode is still fmExclude, so even
            // README is blocked.
            EXPECT_FALSE(f.MatchesFilter(u"README"_s));
        }
    }
}

TEST(TextFilter, MalformedMaskInMatchingCountsAsNoMatch)
{
    // "![a|b]" is one valid negated set until the separator changes and splits it into the
    // malformed "![a" and "b]". The broken item must not match, negated or not.
    TTextFilter f(false, true);
    f.SetMode(fmInclude);
    f.SetSeparator(u';');
    f.SetFilter(u"![a|b]"_s);
    EXPECT_TRUE(f.MatchesFilter(u"z"_s));
    // Changing the separator neither checks the text again nor throws; the new split shows up at
    // the next match.
    f.SetSeparator(u'|');
    EXPECT_FALSE(f.MatchesFilter(u"zzz"_s));
    EXPECT_TRUE(f.MatchesFilter(u"B]"_s));
}

TEST(TextFilter, RegularExpressionTable)
{
    struct Case
    {
        const char16_t* expr;
        bool ignoreCase;
        TFilterMode mode;
        const char16_t* text;
        bool passes;
    };
    // An expression matches anywhere in the text unless it is anchored. Matching counts whole
    // characters: ^.{5}\. fits Ärger.TXT, and \x{1F600} finds a character that takes two UTF-16
    // units. The empty expression is stored as a dot, which needs at least one character, so it
    // passes x and fails on empty text.
    const Case cases[] = {
        {u"ab", false, fmInclude, u"xaby", true},
        {u"^ab", false, fmInclude, u"xaby", false},
        {u"ab", false, fmInclude, u"XABY", false},
        {u"ab", true, fmInclude, u"XABY", true},
        {u"ab", true, fmExclude, u"XABY", false},
        {u"ab", true, fmExclude, u"xyz", true},
        {u"\\.txt$", false, fmInclude, u"notes.txt", true},
        {u"\\.txt$", false, fmInclude, u"notes.txt.bak", false},
        {u"ärger", true, fmInclude, u"Ärger.TXT", true},
        {u"ärger", false, fmInclude, u"Ärger.TXT", false},
        {u"^.{5}\\.", false, fmInclude, u"Ärger.TXT", true},
        {u"\\x{1F600}", false, fmInclude, u"smile\U0001F600.png", true},
        {u".", false, fmInclude, u"", false},
        {u"^$", false, fmInclude, u"", true},
        {u"", false, fmInclude, u"", false},
        {u"", false, fmInclude, u"x", true},
    };
    for (const auto& c : cases) {
        TTextFilter f = MakeFilter(true, c.ignoreCase, true, c.mode, QString::fromUtf16(c.expr));
        EXPECT_EQ(f.MatchAll(), u".");
        EXPECT_EQ(f.MatchesFilter(QString::fromUtf16(c.text)), c.passes)
            << Str(QString::fromUtf16(c.expr)) << " / " << Str(QString::fromUtf16(c.text));
    }
}

TEST(TextFilter, EmptyExpressionIsStoredAsDot)
{
    TTextFilter f(false, false);
    f.SetRegular(true);
    f.SetFilter(QString());
    EXPECT_EQ(f.Filter(), u".");
}

TEST(TextFilter, BadExpressionRaisesAndLeavesDot)
{
    // An open group, a reversed range, a repeat with nothing before it, the \C escape and a lone
    // low surrogate must each be refused when set, not later at the first match.
    const QString bad[]
        = {u"a("_s, u"[z-a]"_s, u"*x"_s, u"\\C"_s, QStringLiteral("a") + QChar(char16_t(0xDC00))};
    for (const QString& expr : bad) {
        TTextFilter f(true, true);
        f.SetRegular(true);
        f.SetMode(fmInclude);
        try {
            f.SetFilter(expr);
            ADD_FAILURE() << "no error for " << Str(expr);
        } catch (const EFilterError& e) {
            EXPECT_EQ(e.Message(), u"Illegal regular expression!");
        }
        EXPECT_EQ(f.Filter(), u".");
        EXPECT_EQ(f.Mode(), fmInclude);
        EXPECT_TRUE(f.MatchesFilter(u"anything"_s));
        EXPECT_FALSE(f.MatchesFilter(QString()));
    }
}

TEST(TextFilter, UnpairedSurrogateInSubjectIsNoMatch)
{
    TTextFilter rx = MakeFilter(true, true, true, fmInclude, u"\\.txt$"_s);
    EXPECT_FALSE(rx.MatchesFilter(BrokenName()));
    // A plain mismatch and a failed match both return false; LastError tells them apart and goes
    // back to 0 after a good match.
    EXPECT_NE(rx.LastError(), 0);
    EXPECT_TRUE(rx.MatchesFilter(u"good.txt"_s));
    EXPECT_EQ(rx.LastError(), 0);

    // The mask matcher works on code units and copes with the same name.
    TTextFilter masks = MakeFilter(true, true, false, fmInclude, u"*.txt"_s);
    EXPECT_TRUE(masks.MatchesFilter(BrokenName()));
}

TEST(TextFilter, RunawayExpressionGivesUpAsNoMatch)
{
    // The nested repeats can split 200 letters in 2 to the power of 199 ways, and the closing
    // exclamation mark makes each fail at the $. The matcher must give up with an error instead of
    // trying them all. Without that mark the text matches.
    TTextFilter f = MakeFilter(false, false, true, fmInclude, u"^(a+)+$"_s);
    const QString subject = QString(200, u'a') + u'!';
    EXPECT_FALSE(f.MatchesFilter(subject));
    EXPECT_NE(f.LastError(), 0);
    EXPECT_TRUE(f.MatchesFilter(QString(200, u'a')));
}

TEST(TextFilter, AssignCopiesRegularExpressionFilter)
{
    TTextFilter copy(false, false);
    {
        // The source is changed after the copy and destroyed at the end of this block, so the
        // checks below fail if the copy depends on the source's expression.
        TTextFilter source(true, true);
        source.SetRegular(true);
        source.SetMode(fmExclude);
        source.SetSeparator(u';');
        source.SetFilter(u"ab"_s);
        ASSERT_FALSE(source.MatchesFilter(u"xaby"_s)); // compiled in the source
        copy.Assign(source);
        source.SetFilter(u"zz"_s);
    }
    EXPECT_TRUE(copy.Regular());
    EXPECT_EQ(copy.Mode(), fmExclude);
    EXPECT_EQ(copy.Separator(), u';');
    EXPECT_EQ(copy.Filter(), u"ab");
    // The mode is fmExclude, so false means the expression ab was found. That xzzy passes shows
    // that the later zz did not reach the copy.
    EXPECT_FALSE(copy.MatchesFilter(u"xaby"_s));
    EXPECT_TRUE(copy.MatchesFilter(u"xzzy"_s));
    // The copy keeps its own case option.
    EXPECT_TRUE(copy.MatchesFilter(u"XABY"_s));
}

TEST(TextFilter, AssignOfMaskFilterKeepsOwnExpressionAndKind)
{
    TTextFilter target(false, true);
    target.SetRegular(true);
    // This expression must survive the Assign below, which brings over a mask list and the mask
    // kind but leaves the receiver's own expression and file flag alone.
    target.SetFilter(u"q+"_s);

    TTextFilter source = MakeFilter(true, true, false, fmInclude, u"*.|*.doc"_s);
    target.Assign(source);
    EXPECT_FALSE(target.Regular());
    EXPECT_EQ(target.Filter(), u"*.|*.doc");
    EXPECT_TRUE(target.MatchesFilter(u"a.DOC"_s));
    // The receiver is no file filter, so "*." does not select names without extension.
    EXPECT_FALSE(target.MatchesFilter(u"README"_s));

    target.SetRegular(true);
    EXPECT_EQ(target.Filter(), u"q+");
}

TEST(TextFilter, ResetKeepsStoredExpression)
{
    TTextFilter f = MakeFilter(true, true, true, fmInclude, u"^a"_s);
    // Reset returns to the mask kind, turns the mode off and shows a star, but the expression
    // stays in its own store and is back once SetRegular(true) is called.
    f.Reset();
    EXPECT_FALSE(f.Regular());
    EXPECT_EQ(f.Mode(), fmOff);
    EXPECT_EQ(f.Filter(), u"*");
    f.SetRegular(true);
    f.SetMode(fmInclude);
    EXPECT_EQ(f.Filter(), u"^a");
    EXPECT_TRUE(f.MatchesFilter(u"abc"_s));
    EXPECT_FALSE(f.MatchesFilter(u"bca"_s));
}
