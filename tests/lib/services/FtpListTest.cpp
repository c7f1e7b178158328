// Listing lines of the forms servers send, MDTM replies in two time zones, the lists the client
// fills, and a cross-check against the listings of a real FTP server.
#include "services/FtpList.h"
#include "services/FtpListParse.h"

#include "TestUtils.h"
#include "ZoneScope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace qv;
using namespace qv::test;

namespace {

// Parsing a string without an offset gives a local time. Setting the spec afterwards relabels the
// reading without converting it, so "2024-01-02T03:04:05" stays 03:04:05 and becomes UTC. An empty
// string gives an invalid value, so callers test for "" before they come here.
QDateTime Utc(const char* iso)
{
    QDateTime dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    dt.setTimeSpec(Qt::UTC);
    return dt;
}

// Same steps as Utc, but the reading is tied to the time zone in force at the call. An expected
// value must therefore be built while the zone that the parser ran in is still set.
QDateTime Local(const char* iso)
{
    QDateTime dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    dt.setTimeSpec(Qt::LocalTime);
    return dt;
}

// The day count of a wall-clock reading, computed without the library.
TDateTime Wall(const char* iso)
{
    // Both ends are held in UTC so that every day between them has 86400000 ms. Measured in local
    // time, a summer date would come out an hour off.
    const QDateTime dt = Utc(iso);
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Whole days count from 1899-12-30 and the time of day is the fraction: 1900-01-01 12:00 is
    // two and a half days on, so 2.5.
    return double(epoch.msecsTo(dt)) / 86400000.0;
}

// ------------------------------------------------------------------------------------------------
// MLSD facts

struct TMlsdRow
{
    const char* Line;
    // When false, the loop checks the return value and goes to the next row, so the other fields
    // of such a row are not compared.
    bool Ok;
    // UTF-16, while Line is read as UTF-8 bytes, so the comparison also covers the decoding.
    const char16_t* Name;
    TFtpEntryType Type;
    // 0 is expected where the line has no size fact, as for the directory and the device.
    qint64 Size;
    const char* Modify; // UTC, "" for none
};

// The first blank ends the facts and all that follows is the name, so "two  blanks ; semi;colon"
// keeps its blanks and semicolons. Fact names and type values match in any case. The two kinds of
// damage differ: an unreadable time only leaves Modified invalid, while an unreadable, negative or
// overflowing size rejects the whole line.
TEST(FtpListParse, MlsdLines)
{
    // Further rules in the rows: a line without a type counts as a file, a trailing CR LF is no
    // part of the name, cdir and pdir are refused although well formed, and a line with no name
    // after the facts fails. The size 99999999999999 needs more than 32 bits.
    const TMlsdRow rows[] = {
        {"type=file;size=1234;modify=20240102030405; a.txt", true, u"a.txt", etFile, 1234,
         "2024-01-02T03:04:05"},
        {"Type=DIR;Modify=20231231235959.123;UNIX.mode=0755; sub dir", true, u"sub dir",
         etDirectory, 0, "2023-12-31T23:59:59.123"},
        {"TYPE=File;SIZE=5;PERM=rw; two  blanks ; semi;colon", true, u"two  blanks ; semi;colon",
         etFile, 5, ""},
        {"type=OS.unix=slink:/etc/x;size=6;modify=20240102030405; link", true, u"link", etLink, 6,
         "2024-01-02T03:04:05"},
        {"type=OS.unix=chr-1/3;modify=20240102030405; null", true, u"null", etOther, 0,
         "2024-01-02T03:04:05"},
        {"size=10;modify=20240102030405; untyped", true, u"untyped", etFile, 10,
         "2024-01-02T03:04:05"},
        {"type=file;size=3;modify=2024010203; badtime", true, u"badtime", etFile, 3, ""},
        {"type=file;size=3;modify=20241302030405; nomonth", true, u"nomonth", etFile, 3, ""},
        {"type=file;size=99999999999999;modify=20240102030405; big\r\n", true, u"big", etFile,
         99999999999999, "2024-01-02T03:04:05"},
        {"type=cdir;modify=20240102030405; /home/x", false, u"", etFile, 0, ""},
        {"type=pdir;modify=20240102030405; ..", false, u"", etFile, 0, ""},
        {"type=file;size=abc; badsize", false, u"", etFile, 0, ""},
        {"type=file;size=-5; negative", false, u"", etFile, 0, ""},
        {"type=file;size=99999999999999999999; overflow", false, u"", etFile, 0, ""},
        {"type=file;size=1;", false, u"", etFile, 0, ""},
        {"type=file;size=1; ", false, u"", etFile, 0, ""},
        {"no facts here", false, u"", etFile, 0, ""},
        {"", false, u"", etFile, 0, ""},
    };
    for (const TMlsdRow& row : rows) {
        SCOPED_TRACE(row.Line);
        // A new entry for each row, so a field that the parser leaves alone can't pass on a value
        // from the row before.
        TFtpListEntry entry;
        const bool ok = ParseMlsdLine(QString::fromUtf8(row.Line), entry);
        // A mismatch ends the whole test here, because the fields of an entry whose parse went the
        // wrong way say nothing.
        ASSERT_EQ(ok, row.Ok);
        if (!ok)
            continue;
        EXPECT_EQ(entry.Name, QString::fromUtf16(row.Name));
        EXPECT_EQ(entry.Type, row.Type);
        EXPECT_EQ(entry.Size, row.Size);
        // Reads the first character: for "" that is the terminating zero, which means no time is
        // expected.
        if (*row.Modify) {
            EXPECT_EQ(entry.Modified, Utc(row.Modify));
            // Comparing two QDateTime values compares moments, so an equal local time would pass
            // the line above. The spec needs its own check.
            EXPECT_EQ(entry.Modified.timeSpec(), Qt::UTC);
        } else {
            EXPECT_FALSE(entry.Modified.isValid());
        }
    }
}

// Facts may come in any order, here with the type after the mode. Both values are kept as text, so
// the mode keeps its leading zero.
TEST(FtpListParse, MlsdFactsOfModeAndPerm)
{
    TFtpListEntry entry;
    ASSERT_TRUE(ParseMlsdLine(u"perm=adfrw;unix.MODE=0644;type=file;size=1; f"_s, entry));
    EXPECT_EQ(entry.UnixMode, u"0644");
    EXPECT_EQ(entry.Perm, u"adfrw");
}

// ------------------------------------------------------------------------------------------------
// Unix LIST lines

struct TListRow
{
    const char* Line;
    bool Ok;
    const char16_t* Name;
    TFtpEntryType Type;
    qint64 Size;
    // Read by Local in the zone of the moment. Rows with Ok false leave it empty and are not
    // compared.
    const char* Modified; // local wall-clock time
    // Rows that give no target still check it: everything but a link must leave LinkTarget empty.
    const char16_t* Target = u"";
};

// Runs one table through a parser of either LIST form. Parse is anything callable with a line and
// an entry that returns bool, so a parser needing more arguments is wrapped in a lambda. ASSERT_EQ
// returns from this function only, which is why it must return void and why the tests call it
// last.
template<size_t N, typename Parse> void CheckListRows(const TListRow (&rows)[N], Parse parse)
{
    for (const TListRow& row : rows) {
        SCOPED_TRACE(row.Line);
        TFtpListEntry entry;
        const bool ok = parse(QString::fromUtf8(row.Line), entry);
        ASSERT_EQ(ok, row.Ok);
        if (!ok)
            continue;
        EXPECT_EQ(entry.Name, QString::fromUtf16(row.Name));
        EXPECT_EQ(entry.Type, row.Type);
        EXPECT_EQ(entry.Size, row.Size);
        EXPECT_EQ(entry.Modified, Local(row.Modified));
        EXPECT_EQ(entry.LinkTarget, QString::fromUtf16(row.Target));
    }
}

// Mid-March: "Nov 3" without a year is last November, "Mar 16" (a day ahead) still this year.
const QDateTime ListNow = Local("2025-03-15T12:00:00");

// The size is expected from the field just before the date, so a missing group column does no
// harm: "1 owner 77 Feb" gives 77. One blank separates date and name, and any further blank
// belongs to the name. The first date on the line counts, so a file may itself be called "Jan 2
// 10:00 x". Devices show a number pair such as "1,   3" in place of a size and get 0.
TEST(FtpListParse, UnixListLines)
{
    // Dates without a year are settled against 2025-03-15. "Mar 16" is less than a day ahead and
    // stays in 2025, while "Mar 20" is five days ahead and falls back to 2024. "Feb 29" doesn't
    // exist in 2025, so it reads as 2024. Unlike in MLSD, a date that can't be read rejects the
    // line, as "Feb 30" and "25:00" show.
    const TListRow rows[] = {
        {"-rw-r--r--   1 owner    group        1234 Mar 14 09:05 report.txt", true, u"report.txt",
         etFile, 1234, "2025-03-14T09:05:00"},
        {"-rw-r--r--   1 owner    group        1234 Jan 01  2019 old.txt", true, u"old.txt", etFile,
         1234, "2019-01-01T00:00:00"},
        {"drwxr-xr-x   2 owner    group        4096 Nov  3 17:40 Sub Dir", true, u"Sub Dir",
         etDirectory, 4096, "2024-11-03T17:40:00"},
        {"-rw-r--r--   1 owner    group          10 Mar 16 08:00 ahead", true, u"ahead", etFile, 10,
         "2025-03-16T08:00:00"},
        {"-rw-r--r--   1 owner    group          10 Mar 20 08:00 future", true, u"future", etFile,
         10, "2024-03-20T08:00:00"},
        {"-rw-r--r-- 1 owner 77 Feb  1 10:00 nogroup.bin", true, u"nogroup.bin", etFile, 77,
         "2025-02-01T10:00:00"},
        {"-rw-r--r-- 1 1000 1000 5 Feb  1 10:00 numeric", true, u"numeric", etFile, 5,
         "2025-02-01T10:00:00"},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00  leading blank", true, u" leading blank", etFile,
         5, "2025-02-01T10:00:00"},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00 Jan 2 10:00 x", true, u"Jan 2 10:00 x", etFile, 5,
         "2025-02-01T10:00:00"},
        {"lrwxrwxrwx 1 owner group 11 Feb  1 10:00 my link -> target file", true, u"my link",
         etLink, 11, "2025-02-01T10:00:00", u"target file"},
        {"crw-rw-rw- 1 root root 1,   3 Feb  1 10:00 null", true, u"null", etOther, 0,
         "2025-02-01T10:00:00"},
        {"brw-rw---- 1 root disk 8, 0 Feb  1 10:00 sda", true, u"sda", etOther, 0,
         "2025-02-01T10:00:00"},
        {"-rw-r--r--+ 1 owner group 5 Feb  1 10:00 acl", true, u"acl", etFile, 5,
         "2025-02-01T10:00:00"},
        {"-rw-r--r-- 1 owner group 5 Feb 29 10:00 leap", true, u"leap", etFile, 5,
         "2024-02-29T10:00:00"},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00:07 seconds", true, u"seconds", etFile, 5,
         "2025-02-01T10:00:07"},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00 crlf\r", true, u"crlf", etFile, 5,
         "2025-02-01T10:00:00"},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00 caf\xc3\xa9", true, u"caf\u00e9", etFile, 5,
         "2025-02-01T10:00:00"},
        {"total 1234", false, u"", etFile, 0, ""},
        {"", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group 5 Feb  1 10:00 ", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group abc Feb  1 10:00 badsize", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group -5 Feb  1 10:00 negative", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group 5 Feb 30 10:00 nodate", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group 5 Feb  1 25:00 nohour", false, u"", etFile, 0, ""},
        {"-rw-r--r-- 1 owner group 5 Foo  1 10:00 nomonth", false, u"", etFile, 0, ""},
        {"-rwxr-xr 1 owner group 5 Feb  1 10:00 shortmode", false, u"", etFile, 0, ""},
        {"xrw-r--r-- 1 owner group 5 Feb  1 10:00 badtype", false, u"", etFile, 0, ""},
        {"drwxr-xr-x 2 owner group", false, u"", etFile, 0, ""},
    };
    // Binds the fixed reference time, as CheckListRows passes only line and entry. With the real
    // clock the expected years would change from one run to the next.
    CheckListRows(rows, [](const QString& line, TFtpListEntry& entry) {
        return ParseUnixListLine(line, ListNow, entry);
    });
}

TEST(FtpListParse, YearOfADateWithoutOne)
{
    // Early January: December belongs to the year before, early January to this one.
    const QDateTime now = Local("2025-01-05T08:00:00");
    // Against 2025-01-05 08:00, "Jan  6 07:00" is 23 hours ahead and keeps the year. "Jul 10"
    // would lie six months ahead, so it is read as 2024.
    struct
    {
        const char* Line;
        const char* Modified;
    } const rows[] = {
        {"-rw-r--r-- 1 o g 1 Dec 31 23:59 a", "2024-12-31T23:59:00"},
        {"-rw-r--r-- 1 o g 1 Jan  5 07:00 a", "2025-01-05T07:00:00"},
        {"-rw-r--r-- 1 o g 1 Jan  6 07:00 a", "2025-01-06T07:00:00"},
        {"-rw-r--r-- 1 o g 1 Jul 10 07:00 a", "2024-07-10T07:00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Line);
        TFtpListEntry entry;
        ASSERT_TRUE(ParseUnixListLine(QString::fromLatin1(row.Line), now, entry));
        EXPECT_EQ(entry.Modified, Local(row.Modified));
    }
}

// ------------------------------------------------------------------------------------------------
// DOS/Windows LIST lines

TEST(FtpListParse, DosListLines)
{
    // The month comes first, so "13-01-24" fails. Two-digit years fall in both centuries: 24 is
    // 2024 and 99 is 1999. With AM or PM the hour runs from 1 to 12, so 12:00AM is 00:00, 12:30PM
    // is 12:30 and 13:15PM is refused; without a suffix 17:45 is a 24-hour time. Commas must split
    // the size into groups of three: "1,234,567" reads as 1234567, "1,23" fails. A size beyond 64
    // bits rejects the line instead of wrapping.
    const TListRow rows[] = {
        {"12-31-24  10:15PM       <DIR>          Sub Dir", true, u"Sub Dir", etDirectory, 0,
         "2024-12-31T22:15:00"},
        {"01-05-2025  09:03AM            1,234,567 file name.txt", true, u"file name.txt", etFile,
         1234567, "2025-01-05T09:03:00"},
        {"01-05-25  12:00AM                  17 midnight", true, u"midnight", etFile, 17,
         "2025-01-05T00:00:00"},
        {"01-05-25  12:30PM                  17 noon", true, u"noon", etFile, 17,
         "2025-01-05T12:30:00"},
        {"03-04-99  17:45                    42 old.dat", true, u"old.dat", etFile, 42,
         "1999-03-04T17:45:00"},
        {"03-04-99  05:45pm  42 lower\r", true, u"lower", etFile, 42, "1999-03-04T17:45:00"},
        {"13-01-24  10:15PM  12 nomonth", false, u"", etFile, 0, ""},
        {"02-30-24  10:15PM  12 nodate", false, u"", etFile, 0, ""},
        {"02-03-24  13:15PM  12 nohour", false, u"", etFile, 0, ""},
        {"02-03-24  10:15PM  1,23 badgroups", false, u"", etFile, 0, ""},
        {"02-03-24  10:15PM  <DIR>", false, u"", etFile, 0, ""},
        {"02-03-24  10:15PM  99999999999999999999 overflow", false, u"", etFile, 0, ""},
        {"02-03-24 junk", false, u"", etFile, 0, ""},
    };
    // No wrapper is needed: this form has the year on every line, so the parser takes no reference
    // time.
    CheckListRows(rows, ParseDosListLine);
}

// The LIST form is chosen line by line, so a Unix and a DOS line may stand in one reply. Of the
// eight lines two survive, in their listed order. "a/b" is a well-formed line and falls only
// because of the slash in its name.
TEST(FtpListParse, ListingOfMixedLines)
{
    // One reply: what neither form reads is dropped, and so are entries that are no name of
    // this directory.
    const QStringList lines = {
        u"total 12"_s,
        u"drwxr-xr-x 2 o g 4096 Mar  1 10:00 ."_s,
        u"drwxr-xr-x 2 o g 4096 Mar  1 10:00 .."_s,
        u"-rw-r--r-- 1 o g 3 Mar  1 10:00 unix"_s,
        u"03-01-25  10:00AM  4 dos"_s,
        u"garbage line"_s,
        u"-rw-r--r-- 1 o g 3 Mar  1 10:00 a/b"_s,
        u""_s,
    };
    const QList<TFtpListEntry> entries = ParseListing(lines, false, ListNow);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, u"unix");
    EXPECT_EQ(entries[1].Name, u"dos");
    EXPECT_EQ(entries[1].Size, 4);

    // Here the flag selects MLSD. The first line goes because of its type, the next two because of
    // their names although they claim to be files, and only the last is kept.
    const QStringList mlsd = {u"type=cdir; /x"_s, u"type=file;size=1; .."_s,
                              u"type=file;size=1; a/../b"_s, u"type=file;size=2; ok"_s};
    const QList<TFtpListEntry> m = ParseListing(mlsd, true, ListNow);
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].Name, u"ok");
}

// ------------------------------------------------------------------------------------------------
// MDTM

TEST(FtpListParse, FtpTimeForms)
{
    // A time is exactly 14 digits, with blanks around it allowed, so 13 and 15 digits both fail. A
    // fraction needs at least one digit after the point and is cut to milliseconds: ".5" is 500 ms
    // and ".123456" is 123 ms. Date and time must exist, which rules out 29 February 2023 and
    // minute 60.
    struct
    {
        const char* Text;
        // Hides the helper of the same name only inside this struct; the call in the loop still
        // reaches the function.
        const char* Utc; // "" for not a time
    } const rows[] = {
        {"20240102030405", "2024-01-02T03:04:05"},
        {" 20240102030405 ", "2024-01-02T03:04:05"},
        {"20240102030405.5", "2024-01-02T03:04:05.500"},
        {"20240102030405.123456", "2024-01-02T03:04:05.123"},
        {"20240229000000", "2024-02-29T00:00:00"},
        {"20230229000000", ""},
        {"20240102036005", ""},
        {"2024010203040", ""},
        {"202401020304050", ""},
        {"20240102030405.", ""},
        {"2024-01-02 03:04", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        const auto t = ParseFtpTime(QString::fromLatin1(row.Text));
        if (!*row.Utc) {
            EXPECT_FALSE(t.has_value());
            continue;
        }
        // Must stop the test on failure, since reading an empty optional on the next line is
        // undefined.
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, Utc(row.Utc));
    }
}

// A reply that gives no time yields 0, not an error. The boolean after the reply text selects the
// result: true for UTC, false for local time.
TEST(FtpListParse, MdtmReplyCodesAndForms)
{
    const TFtpTimeFeatures utcServer {true, false, {}, {}};
    // The code is decisive: with 550 even a readable time in the text counts for nothing. A 213
    // whose text can't be read gives 0 as well, and of a longer text the first line is enough.
    EXPECT_EQ(MdtmReplyToDateTime(550, u"20240102030405"_s, true, utcServer), 0);
    EXPECT_EQ(MdtmReplyToDateTime(213, u"not a time"_s, true, utcServer), 0);
    EXPECT_EQ(MdtmReplyToDateTime(213, u"20240102030405\r\nsecond line"_s, true, utcServer),
              Wall("2024-01-02T03:04:05"));
    // A server of unknown kind reports UTC, as the times the client sets go out: read back in
    // a zone an hour ahead, the local time is an hour later.
    {
        const TZoneScope zone("Europe/Berlin");
        const TFtpTimeFeatures plain;
        EXPECT_EQ(MdtmReplyToDateTime(213, u"20240102030405"_s, false, plain),
                  Wall("2024-01-02T04:04:05"));
        // The way back: the local 04:04:05 goes out as the UTC digits that came in.
        EXPECT_EQ(FtpSetTimeArgument(Wall("2024-01-02T04:04:05"), false, 0), u"20240102030405");
    }
    // Known offset of the server: taken off the reading.
    const TFtpTimeFeatures ahead {false, false, {}, 120};
    // 120 minutes off 03:04:05 leaves 01:04:05. Taking off a fraction of a day can change the last
    // bits of a double, so this check allows a small rounding difference where the others are
    // exact.
    EXPECT_DOUBLE_EQ(MdtmReplyToDateTime(213, u"20240102030405"_s, false, ahead),
                     Wall("2024-01-02T01:04:05"));
    // A bare MDTM line isn't enough: the feature line must show the zone part of the format.
    // Letter case, a leading blank, and ";" or a blank before the file name make no difference.
    EXPECT_TRUE(FeatHasMdtmTz({u" MDTM YYYYMMDDHHMMSS[+-TZ];filename"_s}));
    EXPECT_TRUE(FeatHasMdtmTz({u"mdtm yyyymmddhhmmss[+-tz] filename"_s}));
    EXPECT_FALSE(FeatHasMdtmTz({u" MDTM"_s, u" MFMT"_s}));

    // Commands are found in any letter case, and the welcome text and offset are passed through
    // unchanged. The last check below shows that the whole word has to match: MFMTX is not MFMT.
    const TFtpTimeFeatures f = FtpTimeFeatures({u" MDTM"_s, u" mfmt"_s, u" SIZE"_s}, u"x"_s, 60);
    EXPECT_TRUE(f.HasMfmt);
    EXPECT_FALSE(f.HasMdtmTz);
    EXPECT_EQ(f.Welcome, u"x");
    EXPECT_EQ(f.GmtOffset, 60);
    EXPECT_FALSE(FtpTimeFeatures({u" MFMTX"_s, u" MDTM"_s}, {}).HasMfmt);
}

// Each zone changes to summer time at its own moment; the local reading of a UTC time must
// follow the offset in force at that date, not the one of today.
struct TZoneCase
{
    const char* Zone;
    // UTC, in the 14-digit form, because the test also expects it back as the argument that sets
    // the time.
    const char* Reply;
    // The wall-clock reading of that moment in Zone.
    const char* Local;
};

// Holds no state; it only ties the parameter type to the tests and to the instantiation below.
class FtpTimeZones : public testing::TestWithParam<TZoneCase>
{
};

// Takes one moment round the full circle: reply to local time, local time back to the set-time
// argument, and the same digits through an MLSD line into a file list. If reading and writing used
// different offsets, a file's time would shift with each transfer.
TEST_P(FtpTimeZones, MdtmToLocalAndBack)
{
    const TZoneCase& c = GetParam();
    // Has to come before the conversions, as they depend on the zone in force when they run.
    const TZoneScope zone(c.Zone);
    SCOPED_TRACE(std::string(c.Zone) + " " + c.Reply);
    // Taken without a check, so every reply in the table has to be a readable time.
    const QDateTime utc = *ParseFtpTime(QString::fromLatin1(c.Reply));
    const TDateTime gmt = UtcDateTimeFromQDateTime(utc);

    // Four kinds of server that report UTC: one with either feature flag set, and two known by
    // their welcome text alone. None has an offset, so all must give the same result.
    for (const TFtpTimeFeatures& f :
         {TFtpTimeFeatures {true, false, {}, {}}, TFtpTimeFeatures {false, true, {}, {}},
          TFtpTimeFeatures {false, false, u"Serv-U FTP Server v15"_s, {}},
          TFtpTimeFeatures {false, false, u"BPFTP Server ready"_s, {}}}) {
        EXPECT_EQ(MdtmReplyToDateTime(213, QString::fromLatin1(c.Reply), false, f), Wall(c.Local));
        EXPECT_EQ(MdtmReplyToDateTime(213, QString::fromLatin1(c.Reply), true, f), gmt);
    }

    // The argument that sets the same moment from the local reading is the reply again.
    EXPECT_EQ(FtpSetTimeArgument(Wall(c.Local), false, 0), QString::fromLatin1(c.Reply));
    // With true the value is already UTC and no zone is applied. The check after it passes 90
    // minutes and still expects the same digits.
    EXPECT_EQ(FtpSetTimeArgument(gmt, true, 0), QString::fromLatin1(c.Reply));
    // TimeOffset shifts only the local time that is sent.
    EXPECT_EQ(FtpSetTimeArgument(gmt, true, 90), QString::fromLatin1(c.Reply));

    // A listed MLSD time lands in the list in both forms.
    TFileList list;
    // An MLSD time names its own year, so the current date can serve as the reference without
    // making the result depend on the day of the run.
    FillFileList(QStringList {u"type=file;size=1;modify=%1; f"_s.arg(QString::fromLatin1(c.Reply))},
                 true, QDateTime::currentDateTime(), {}, list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Objects(0)->FModifiedDate, Wall(c.Local));
    EXPECT_EQ(list.Objects(0)->FModifiedDateGMT, gmt);
}

// Each zone gets the last second before the change, the first one after it, and a day in winter
// and in summer. In Berlin one second takes 01:59:59 to 03:00:00. The rows keep out of the hour
// that repeats in autumn: there 00:30 and 01:30 UTC both read 02:30, so the local time alone
// couldn't lead back to one reply.
INSTANTIATE_TEST_SUITE_P(
    TwoZones, FtpTimeZones,
    testing::Values(
        // Berlin: summer time from 2024-03-31 01:00 UTC, back on 2024-10-27 01:00 UTC.
        TZoneCase {"Europe/Berlin", "20240331005959", "2024-03-31T01:59:59"},
        TZoneCase {"Europe/Berlin", "20240331010000", "2024-03-31T03:00:00"},
        TZoneCase {"Europe/Berlin", "20240115120000", "2024-01-15T13:00:00"},
        TZoneCase {"Europe/Berlin", "20240715120000", "2024-07-15T14:00:00"},
        // New York: summer time from 2024-03-10 07:00 UTC.
        TZoneCase {"America/New_York", "20240310065959", "2024-03-10T01:59:59"},
        TZoneCase {"America/New_York", "20240310070000", "2024-03-10T03:00:00"},
        TZoneCase {"America/New_York", "20240115120000", "2024-01-15T07:00:00"},
        TZoneCase {"America/New_York", "20240715120000", "2024-07-15T08:00:00"}));

TEST(FtpListParse, SetTimeArgumentWithTimeOffset)
{
    const TZoneScope zone("Europe/Berlin");
    // Local 14:00 in summer plus 60 minutes is 15:00 CEST, 13:00 UTC.
    EXPECT_EQ(FtpSetTimeArgument(Wall("2024-07-15T14:00:00"), false, 60), u"20240715130000");
    // A negative offset works the same way and is applied before the zone: 14:00 less 30 minutes
    // is 13:30 in winter time, which is 12:30 UTC.
    EXPECT_EQ(FtpSetTimeArgument(Wall("2024-01-15T14:00:00"), false, -30), u"20240115123000");
}

TEST(FtpListParse, ListTimeInTheSkippedHour)
{
    // 02:30 does not exist in Berlin on 2024-03-31: it reads as 03:30 summer time, not as none.
    const TZoneScope zone("Europe/Berlin");
    TFileList list;
    // The reference is two days after the change, so the second line, which has no year, falls on
    // 31 March 2024 like the others.
    FillFileList(QStringList {u"-rw-r--r-- 1 o g 3 Mar 31  2024 a"_s,
                              u"-rw-r--r-- 1 o g 3 Mar 31 02:30 b"_s, u"03-31-24  02:30AM  3 c"_s},
                 false, Local("2024-04-02T12:00:00"), {}, list);
    ASSERT_EQ(list.Count(), 3);
    // Midnight lies before the change, so the winter offset of one hour applies and the UTC time
    // is on the day before.
    EXPECT_EQ(list.Objects(0)->FModifiedDateGMT, Wall("2024-03-30T23:00:00"));
    EXPECT_EQ(list.Objects(1)->FModifiedDate, Wall("2024-03-31T03:30:00"));
    // 02:30 less the winter offset is 01:30 UTC, which is 03:30 in summer time. Both stored forms
    // therefore name one moment, and the DOS line must agree with the Unix one.
    EXPECT_EQ(list.Objects(1)->FModifiedDateGMT, Wall("2024-03-31T01:30:00"));
    EXPECT_EQ(list.Objects(2)->FModifiedDateGMT, Wall("2024-03-31T01:30:00"));
}

// New York is 4 hours behind UTC in July and 5 in January: midnight becomes 04:00 and 07:00
// becomes 12:00. Both lines carry their year, so ListNow has nothing to settle here.
TEST(FtpListParse, ListTimesAreLocalInBothForms)
{
    const TZoneScope zone("America/New_York");
    TFileList list;
    FillFileList(
        QStringList {u"-rw-r--r-- 1 o g 3 Jul 15  2024 summer"_s, u"01-15-24  07:00AM  3 winter"_s},
        false, ListNow, {}, list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Objects(0)->FModifiedDate, Wall("2024-07-15T00:00:00"));
    EXPECT_EQ(list.Objects(0)->FModifiedDateGMT, Wall("2024-07-15T04:00:00"));
    EXPECT_EQ(list.Objects(1)->FModifiedDate, Wall("2024-01-15T07:00:00"));
    EXPECT_EQ(list.Objects(1)->FModifiedDateGMT, Wall("2024-01-15T12:00:00"));
}

// ------------------------------------------------------------------------------------------------
// Lists

TEST(FtpList, FillSplitsFilesAndDirectories)
{
    // One listing for both fills. It has two names that differ only in case among the directories
    // and two among the files, and each of them has to stay an entry of its own.
    const QStringList lines = {
        u"type=cdir;modify=20240102030405; /here"_s,
        u"type=pdir;modify=20240102030405; .."_s,
        u"type=dir;modify=20240102030405; Sub"_s,
        u"type=dir;modify=20240102030405; sub"_s,
        u"type=file;size=5;modify=20240102030405; Name"_s,
        u"type=file;size=6;modify=20240102030405; name"_s,
        u"type=OS.unix=slink:/x;size=2;modify=20240102030405; link"_s,
        u"type=file;size=7; a%003Ab"_s,
    };
    TFileList files;
    // An entry from an earlier fill. It must be gone afterwards, since a fill replaces the list
    // and doesn't add to it.
    files.Add(u"stale"_s, std::make_unique<TFtpFileInfo>(u"stale"_s, 1, 0, 0));
    FillFileList(lines, true, ListNow, u":"_s, files);
    // The order is that of the listing, and the link counts as a file. "%003A" is a percent sign
    // with the four hex digits of the colon, which becomes a colon because ":" is passed as a
    // replaced character.
    EXPECT_EQ(files.Names(), (QStringList {u"Name"_s, u"name"_s, u"link"_s, u"a:b"_s}));
    // The entry keeps the name as listed; the key is the local form.
    EXPECT_EQ(files.Objects(3)->FFileName, u"a%003Ab");
    EXPECT_EQ(files.Objects(3)->FSize, 7);
    // No modify fact gives 0, the same value that MDTM uses for no time.
    EXPECT_EQ(files.Objects(3)->FModifiedDate, 0);
    EXPECT_EQ(files.IndexOf(u"name"_s), 1);
    // Look-ups respect case, as "Name" and "name" are different files on the server.
    EXPECT_EQ(files.IndexOf(u"NAME"_s), -1);
    EXPECT_EQ(files.Objects(files.IndexOf(u"Name"_s))->FSize, 5);

    TDirectoryList dirs;
    FillDirList(lines, true, ListNow, u":"_s, dirs);
    EXPECT_EQ(dirs.Names(), (QStringList {u"Sub"_s, u"sub"_s}));

    // Without replaced characters the escaped form stays as it was listed.
    FillFileList(lines, true, ListNow, {}, files);
    EXPECT_EQ(files.Strings(3), u"a%003Ab");
}

TEST(FtpList, DotEntriesOnlyGiveAnEmptyList)
{
    TDirectoryList dirs;
    // The leftover shows that a listing with nothing to keep still empties the list.
    dirs.Add(u"old"_s);
    FillDirList(QStringList {u"drwxr-xr-x 2 o g 4096 Mar  1 10:00 ."_s,
                             u"drwxr-xr-x 2 o g 4096 Mar  1 10:00 .."_s},
                false, ListNow, {}, dirs);
    EXPECT_EQ(dirs.Count(), 0);
}

TEST(FtpList, EscapedSeparatorIsNoLocalName)
{
    // "%002F" would turn into a path separator in local form.
    TFileList files;
    // The check has to apply to the name after unescaping: as listed, none of these has a slash or
    // is "..". The first would become "../../etc" and leave the target directory, the second would
    // become "..". Both are dropped whole, and the third shows that a harmless escape still works.
    FillFileList(QStringList {u"type=file;size=1; ..%002F..%002Fetc"_s,
                              u"type=file;size=1; %002E%002E"_s, u"type=file;size=1; ok%003A"_s},
                 true, ListNow, u"/:"_s, files);
    EXPECT_EQ(files.Names(), (QStringList {u"ok:"_s}));
}

TEST(FtpList, PlainNamesAndClear)
{
    TFileList names;
    names.Add(u"a"_s);
    names.AddObject(u"b"_s, new TFtpFileInfo(u"b"_s, 2, 1, 1));
    // A name added without an object gives null here, so code that reads Objects has to expect it.
    EXPECT_EQ(names.Objects(0), nullptr);
    EXPECT_EQ(names.Objects(1)->FSize, 2);
    names.Clear();
    EXPECT_EQ(names.Count(), 0);
    // Clear must also empty the look-up, or a name would still lead to a position that no longer
    // exists.
    EXPECT_EQ(names.IndexOf(u"b"_s), -1);
}

// Positions aren't stable: Delete moves the last item into the gap, so deleting the first of a, b,
// c leaves c, b. A caller that deletes while walking the list must look at the same index again.
// The name look-up has to follow both the removed and the moved item.
TEST(FtpList, DeleteAndRenameKeepTheLookUps)
{
    // Each step on a list of the names before it, and every name's position afterwards.
    struct Case
    {
        QStringList Names;
        std::function<void(TFileList&)> Step;
        QStringList After;
    };
    // The hardest case is a, a, b with the first deleted: b moves to position 0, and "a", found at
    // 0 until then, must now be found at 1.
    const Case cases[] = {
        {{u"a"_s, u"b"_s, u"c"_s}, [](TFileList& l) { l.Delete(0); }, {u"c"_s, u"b"_s}},
        {{u"a"_s, u"b"_s, u"c"_s}, [](TFileList& l) { l.Delete(2); }, {u"a"_s, u"b"_s}},
        {{u"a"_s}, [](TFileList& l) { l.Delete(0); }, {}},
        // A name listed twice stays found after one of them goes.
        {{u"a"_s, u"a"_s, u"b"_s}, [](TFileList& l) { l.Delete(0); }, {u"b"_s, u"a"_s}},
        {{u"a"_s, u"b"_s}, [](TFileList& l) { l.Rename(0, u"x"_s); }, {u"x"_s, u"b"_s}},
        // Renamed onto a name that is there: the first of the two is found.
        {{u"a"_s, u"b"_s}, [](TFileList& l) { l.Rename(1, u"a"_s); }, {u"a"_s, u"a"_s}},
    };
    for (const Case& c : cases) {
        TFileList list;
        for (const QString& name : c.Names)
            list.Add(name);
        c.Step(list);
        EXPECT_EQ(list.Names(), c.After) << Str(c.Names.join(u','));
        for (const QString& name : c.After) {
            // A plain scan of the expected names gives the first position, so for a name that is
            // there twice the earlier one is demanded.
            EXPECT_EQ(list.IndexOf(name), c.After.indexOf(name)) << Str(name);
        }
        for (const QString& name : c.Names) {
            // Names that were deleted or renamed away must not be found under their old position.
            if (!c.After.contains(name)) {
                EXPECT_EQ(list.IndexOf(name), -1) << Str(name);
            }
        }
    }
}

// Without replaced characters nothing is unescaped. A percent sign that isn't followed by hex
// digits is part of the name and stays.
TEST(FtpList, RetrieveNameForms)
{
    EXPECT_EQ(RetrieveName(u"a%003Ab"_s, u":"_s), u"a:b");
    EXPECT_EQ(RetrieveName(u"a%003Ab"_s, {}), u"a%003Ab");
    EXPECT_EQ(RetrieveName(u"100%"_s, u":"_s), u"100%");
    EXPECT_EQ(RetrieveName(u"%zz01"_s, u":"_s), u"%zz01");
}

// ------------------------------------------------------------------------------------------------
// Real listings: python's FTP server and ls(1) list a fixture tree, python's ftplib fetches LIST
// and MLSD, and every entry must read with the size, type and time the file system has.

const char* const ListingServer = R"PY(
import ftplib, json, os, socket, subprocess, sys, threading, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root = sys.argv[1]
def write(name, size, mtime=None):
    p = os.path.join(root, name)
    with open(p, "wb") as f:
        f.write(b"x" * size)
    if mtime is not None:
        os.utime(p, (mtime, mtime))
now = time.time()
write("plain.txt", 123)
write("name with  blanks.txt", 5)
write("old file.dat", 4096, time.mktime((2015, 6, 1, 12, 30, 0, 0, 0, -1)))
write("recent", 70000, now - 10 * 86400)
write("caf\u00e9 \u00fc.bin", 9, now - 100 * 86400)
os.mkdir(os.path.join(root, "sub dir"))
os.symlink("plain.txt", os.path.join(root, "link to plain"))

auth = DummyAuthorizer()
auth.add_anonymous(root, perm="elr")
handler = FTPHandler
handler.authorizer = auth
# LIST in the server's local time, as ls shows it; MLSD facts are UTC (the server ties both to
# one switch, read at each command).
handler.use_gmt_times = False
server = FTPServer(("127.0.0.1", 0), handler)
port = server.socket.getsockname()[1]
thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.1})
thread.daemon = True
thread.start()
ftp = ftplib.FTP()
ftp.encoding = "utf-8"
ftp.connect("127.0.0.1", port, timeout=30)
ftp.login()
listing, mlsd = [], []
ftp.retrlines("LIST", listing.append)
handler.use_gmt_times = True
ftp.retrlines("MLSD", mlsd.append)
ftp.quit()
server.close_all()

# vsftpd (when installed, and as root, which it needs to start) lists the same tree; anonymous
# logins run as a user with an existing home and only read. Its local times take the offset in
# force when it started for every date, so it is asked for UTC.
vsftpd = []
if os.path.exists("/usr/sbin/vsftpd") and os.getuid() == 0:
    for d in (os.path.dirname(root), root):
        os.chmod(d, 0o755)
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    vport = probe.getsockname()[1]
    probe.close()
    empty = root + ".empty"
    os.makedirs(empty, exist_ok=True)
    conf = root + ".conf"
    with open(conf, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1",
            "listen_port=%d" % vport, "background=NO", "anonymous_enable=YES",
            "local_enable=NO", "write_enable=NO", "anon_root=" + root, "ftp_username=daemon",
            "nopriv_user=daemon", "secure_chroot_dir=" + empty, "use_localtime=NO",
            "seccomp_sandbox=NO", "pasv_address=127.0.0.1", "no_anon_password=YES",
            "xferlog_enable=NO", "syslog_enable=NO", "vsftpd_log_file=/dev/null", ""]))
    daemon = subprocess.Popen(["/usr/sbin/vsftpd", conf])
    try:
        for _ in range(200):
            try:
                ftp = ftplib.FTP()
                ftp.connect("127.0.0.1", vport, timeout=30)
                break
            except OSError:
                time.sleep(0.05)
        ftp.encoding = "utf-8"
        ftp.login()
        ftp.retrlines("LIST", vsftpd.append)
        ftp.quit()
    finally:
        daemon.terminate()
        daemon.wait()

ls = subprocess.run(["ls", "-lA", root], env=dict(os.environ, LC_ALL="C"),
                    capture_output=True, check=True).stdout.decode("utf-8").splitlines()
expect = []
for name in sorted(os.listdir(root)):
    p = os.path.join(root, name)
    st = os.lstat(p)
    kind = "link" if os.path.islink(p) else "dir" if os.path.isdir(p) else "file"
    target = os.stat(p)
    expect.append({"name": name, "type": kind, "size": st.st_size, "mtime": int(st.st_mtime),
                   "targetSize": target.st_size, "targetMtime": int(target.st_mtime)})
print(json.dumps({"list": listing, "mlsd": mlsd, "ls": ls, "vsftpd": vsftpd,
                  "expect": expect}))
)PY";

// The script builds the tree, lists it in several ways and prints the listings together with what
// the file system says as one JSON document. Each listing is then parsed and compared entry by
// entry, so the hand-written rows above are backed by lines that real programs produced.
TEST(FtpListRealServer, EveryEntryReads)
{
    // A zone with summer time: the fixture has dates on both sides of the change.
    const TZoneScope zone("Europe/Berlin");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A directory below the temporary one, since the script puts its configuration file and an
    // empty directory beside the tree. They stay out of the listings and go away with the
    // temporary directory.
    const QString root = dir.filePath(u"tree"_s);
    ASSERT_TRUE(QDir().mkpath(root));
    // Runs after the zone is set, because the script writes and lists local times that are later
    // compared in this zone.
    const QByteArray out = RunTool(Python, {u"-c"_s, QString::fromUtf8(ListingServer), root});
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    const QJsonArray expect = doc[u"expect"_s].toArray();
    // Five files, a directory and a link. If the script fails, the array is empty and the message
    // shows what it printed.
    ASSERT_EQ(expect.size(), 7) << out.toStdString();
    const QDateTime now = QDateTime::currentDateTime();

    auto linesOf = [&](const QString& key) {
        QStringList lines;
        for (const QJsonValue& v : doc[key].toArray())
            lines.append(v.toString());
        return lines;
    };
    QStringList sources = {u"list"_s, u"ls"_s, u"mlsd"_s};
    if (!doc[u"vsftpd"_s].toArray().isEmpty())
        sources.append(u"vsftpd"_s);
    else
        std::cout << "vsftpd not run (not installed, or not root)\n";
    for (const QString& key : sources) {
        SCOPED_TRACE(Str(key));
        const bool mlsd = key == u"mlsd";
        const QStringList lines = linesOf(key);
        const QList<TFtpListEntry> entries = ParseListing(lines, mlsd, now);
        // Only an EXPECT, so the loop below goes on and names the entry that is missing. The
        // "total" line of ls must not count.
        EXPECT_EQ(entries.size(), expect.size()) << Str(lines.join(u'\n'));
        for (const QJsonValue& v : expect) {
            const QJsonObject e = v.toObject();
            const QString name = e[u"name"_s].toString();
            SCOPED_TRACE(Str(name));
            // Searched by name, as each source may list in its own order.
            const auto it = std::find_if(entries.begin(), entries.end(),
                                         [&](const TFtpListEntry& x) { return x.Name == name; });
            // Has to stop the test, since the iterator is dereferenced from here on.
            ASSERT_NE(it, entries.end());
            const QString type = e[u"type"_s].toString();
            // MLSD describes what a link points to; LIST the link itself.
            const bool followed = mlsd && type == u"link";
            // JSON numbers arrive as doubles, which hold whole numbers of this size exactly.
            const qint64 size = qint64(e[followed ? u"targetSize"_s : u"size"_s].toDouble());
            const QDateTime mtime = QDateTime::fromSecsSinceEpoch(
                qint64(e[followed ? u"targetMtime"_s : u"mtime"_s].toDouble()));
            // The link points to a plain file, so under MLSD it must read as a file, with the size
            // and time of plain.txt.
            const TFtpEntryType wanted = type == u"dir" ? etDirectory
                : type == u"link" && !mlsd              ? etLink
                                                        : etFile;
            EXPECT_EQ(it->Type, wanted);
            EXPECT_EQ(it->Size, size);
            if (mlsd) {
                // MLSD gives UTC to the second, so the moments can be compared directly. The LIST
                // forms show less and are compared piece by piece below.
                EXPECT_EQ(it->Modified, mtime);
                continue;
            }
            if (type == u"link") {
                EXPECT_EQ(it->LinkTarget, u"plain.txt");
            }
            // The wall-clock reading the server showed, as we read it.
            const QDateTime shown = key == u"vsftpd" ? mtime.toUTC() : mtime.toLocalTime();
            EXPECT_EQ(it->Modified.date(), shown.date());
            // Of the fixture, only the file dated 2015 falls below this; the others are at most
            // about 100 days old.
            if (shown.date().year() < 2020) {
                // Old files show the year and no time.
                EXPECT_EQ(it->Modified.time(), QTime(0, 0));
            } else {
                // Long listings stop at the minute, so the seconds of the real time are dropped
                // before comparing.
                EXPECT_EQ(it->Modified.time(), QTime(shown.time().hour(), shown.time().minute()));
            }
        }
    }

    // The lists take the same listing apart into files (the link among them) and directories.
    TFileList files;
    FillFileList(linesOf(u"list"_s), false, now, {}, files);
    // Seven entries less the directory.
    EXPECT_EQ(files.Count(), 6);
    EXPECT_GE(files.IndexOf(u"link to plain"_s), 0);
    TDirectoryList dirs;
    // The MLSD form this time: the link reads as a file there and must not turn up among the
    // directories, nor may the entry for the listed directory itself.
    FillDirList(linesOf(u"mlsd"_s), true, now, {}, dirs);
    EXPECT_EQ(dirs.Names(), QStringList {u"sub dir"_s});
}

} // namespace
