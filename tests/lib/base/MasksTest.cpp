/*
 * Checks wildcard matching of names, first with a table of masks whose sets are well formed, then
 * with broken sets. Both tests go through MatchesMask, which takes the text first and the mask
 * second, and the second test also holds it to the verdict of IsValidMask.
 */
#include "base/Masks.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Masks, MatchTable)
{
    struct Case
    {
        const char16_t* mask;
        const char16_t* text;
        bool match;
    };
    // A final ".*" also accepts a name without a dot: "Thumbs.*" takes "Thumbs" but not "Thumbsx".
    // Case is ignored outside ASCII too, as "ä*" against "Äpfel" shows.
    const Case cases[] = {
        {u"*", u"", true},
        {u"*", u"anything", true},
        {u"*.*", u"README", true},
        {u"*.*", u"", true},
        {u"?*.*", u"README", true},
        {u"Thumbs.*", u"Thumbs", true},
        {u"Thumbs.*", u"Thumbsx", false},
        {u"a.*", u"ab", false},
        {u"*.doc.*", u"x.doc", true},
        {u"*.*", u"a.b", true},
        {u"*.doc", u"Report.DOC", true},
        {u"*.doc", u"report.docx", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"a*b*c", u"aXXbYYc", true},
        {u"a*b*c", u"aXXbYY", false},
        {u"*a*", u"bab", true},
        {u"[a-c]x", u"Bx", true},
        {u"[a-c]x", u"dx", false},
        {u"[!a-c]x", u"dx", true},
        {u"[!a-c]x", u"ax", false},
        {u"[xyz]*", u"Zebra", true},
        {u"Thumbs.*", u"thumbs.db", true},
        {u"ä*", u"Äpfel", true},
        {u"", u"", true},
        {u"", u"a", false},
        {u"**a", u"xa", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(QStringView(c.text), QStringView(c.mask)), c.match)
            << QString::fromUtf16(c.mask).toStdString() << " / "
            << QString::fromUtf16(c.text).toStdString();
}

TEST(Masks, MalformedSetsAreInvalidAndMatchNothing)
{
    for (const char16_t* mask : {u"[abc", u"a[", u"[]", u"[!]", u"*[a-"}) {
        // Starts as true, so the check below proves that the call itself reports the broken mask.
        bool valid = true;
        EXPECT_FALSE(IsValidMask(QStringView(mask))) << QString::fromUtf16(mask).toStdString();
        EXPECT_FALSE(MatchesMask(u"abc", QStringView(mask), &valid));
        EXPECT_FALSE(valid);
    }
    // A hyphen right before the closing bracket stands for itself.
    EXPECT_TRUE(IsValidMask(u"[a-]"));
    EXPECT_TRUE(MatchesMask(u"-", u"[a-]"));
}
