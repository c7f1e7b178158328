/*
 * Checks a comma text format both ways, splitting a text into entries and joining entries into a
 * text, and splits each joined result again to show that nothing is lost.
 */
#include "controls/CommaText.h"

#include "TestUtils.h"

namespace qv {
namespace {

using test::S;

struct TSplitCase
{
    const char16_t* Text;
    QStringList Items;
};

TEST(CommaTextTest, Splits)
{
    // A comma outside quotes promises another entry, so "a," gives two, the second empty, while an
    // empty text gives none. Inside quotes a doubled quote stands for one; a text that ends
    // without its closing quote still yields its entry.
    const TSplitCase cases[] = {
        {u"", {}},
        {u"a", {S(u"a")}},
        {u"a,b", {S(u"a"), S(u"b")}},
        // Blanks outside quotes separate as commas do; around commas they vanish.
        {u"a b", {S(u"a"), S(u"b")}},
        {u"  a , b  ", {S(u"a"), S(u"b")}},
        {u"\"a b\",c", {S(u"a b"), S(u"c")}},
        {u"\"x,y\"", {S(u"x,y")}},
        {u"\"say \"\"hi\"\"\"", {S(u"say \"hi\"")}},
        {u"a,,b", {S(u"a"), QString(), S(u"b")}},
        {u"a,", {S(u"a"), QString()}},
        {u"\"\"", {QString()}},
        {u"\"a\"\"", {S(u"a\"")}},
        {u"C:\\Data,\"/home/u/My Files\"", {S(u"C:\\Data"), S(u"/home/u/My Files")}},
        {u"\u00e4\u00f6,\u20ac", {S(u"\u00e4\u00f6"), S(u"\u20ac")}},
    };
    for (const TSplitCase& c : cases)
        EXPECT_EQ(CommaTextToList(S(c.Text)), c.Items) << test::Str(S(c.Text));
}

struct TJoinCase
{
    QStringList Items;
    const char16_t* Text;
};

TEST(CommaTextTest, JoinsAndReadsBack)
{
    // Blanks, commas, quotes and tabs force quotes around an entry. An empty entry among others
    // needs none, since the commas already mark its place.
    const TJoinCase cases[] = {
        {{}, u""},
        {{S(u"a"), S(u"b")}, u"a,b"},
        {{S(u"a b"), S(u"c")}, u"\"a b\",c"},
        {{S(u"x,y")}, u"\"x,y\""},
        {{S(u"say \"hi\"")}, u"\"say \"\"hi\"\"\""},
        {{S(u"tab\there")}, u"\"tab\there\""},
        {{S(u"a"), QString(), S(u"b")}, u"a,,b"},
        // One empty entry needs its quotes, or it would read back as no entry.
        {{QString()}, u"\"\""},
        {{S(u"\u20ac"), S(u"\u00e4 \u00f6")}, u"\u20ac,\"\u00e4 \u00f6\""},
    };
    for (const TJoinCase& c : cases) {
        EXPECT_EQ(ListToCommaText(c.Items), S(c.Text)) << test::Str(S(c.Text));
        EXPECT_EQ(CommaTextToList(ListToCommaText(c.Items)), c.Items) << test::Str(S(c.Text));
    }
}

} // namespace
} // namespace qv
