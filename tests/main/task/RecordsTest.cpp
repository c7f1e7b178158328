/*
 * Checks that task records survive a trip through an ini file and that a few small helpers turn
 * their values into the right text or answer. The FTP and mail tests write a record into a file in
 * a temporary directory, close the writer, open the file again and compare what comes back with
 * what went in. The tables for URLs, secure modes, daylight saving and command lines touch no
 * file.
 */
#include "task/CompareSettings.h"
#include "task/Crypt.h"
#include "task/ExternalProg.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include "base/IniFileUtils.h"

#include "TestUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

TEST(FtpParams, UrlText)
{
    // An IPv6 host is put in brackets, the port is written even when it is 21, and a directory
    // gives one slash whether or not it brings its own. Modes 1 and 3 both lead to ftps, and an
    // empty host gives an empty URL although port and directory are set.
    const struct
    {
        const char16_t* host;
        int port;
        int secure;
        bool ipv6;
        const char16_t* dir;
        const char16_t* url;
    } cases[] = {
        {u"::1", 21, 0, true, u"backup", u"ftp://[::1]:21/backup"},
        {u"::1", 21, 1, true, u"/backup", u"ftps://[::1]:21/backup"},
        {u"host", 990, 3, false, u"", u"ftps://host:990/"},
        {u"", 21, 0, false, u"x", u""},
    };
    for (const auto& c : cases) {
        TFtpParams p;
        InitFtpParams(p);
        p.Host = QString::fromUtf16(c.host);
        p.Port = c.port;
        p.SecureMode = c.secure;
        p.UseIPv6 = c.ipv6;
        p.Directory = QString::fromUtf16(c.dir);
        EXPECT_EQ(FtpUrl(p), QString::fromUtf16(c.url));
    }
}

TEST(FtpParams, WriteReplacesItsSectionAndReadsBackWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"t.buj"_s);
    TFtpParams p;
    InitFtpParams(p);
    p.Host = u"h"_s;
    p.Password = u"pw ü"_s;
    p.TimeOffset = 330;
    p.UseTimeOffset = true;
    p.InvalidChars = u" ;"_s;
    p.CaseMode = tcNone;
    p.Proxy = {u"proxy"_s, u"pu"_s, u"ppw"_s, 3128, 2};
    {
        // Both sections hold a foreign key before the write: the one in Ftp must go, while the one
        // in Proxy must stay.
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini->WriteString(u"Ftp"_s, u"Old"_s, u"1"_s);
        ini->WriteString(u"Proxy"_s, u"Other"_s, u"kept"_s);
        WriteFtpParams(*ini, u"Ftp"_s, p);
        ini->Close();
    }
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_FALSE(ini->ValueExists(u"Ftp"_s, u"Old"_s));
    EXPECT_EQ(ini->ReadString(u"Proxy"_s, u"Other"_s, QString()), u"kept"_s);
    // The password must not be stored as typed, yet the comparison of r with p below needs it back
    // unchanged, ü included.
    EXPECT_NE(ini->ReadString(u"Ftp"_s, u"Password"_s, QString()), u"pw ü"_s);
    TFtpParams r;
    InitFtpParams(r);
    ReadFtpParams(*ini, u"Ftp"_s, r);
    EXPECT_EQ(r, p);
}

TEST(MailData, WriteAndReadBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"t.buj"_s);
    const TMailData d {u"smtp"_s,         u"u"_s,
                       u"pw"_s,           u"Me"_s,
                       u"me@x"_s,         u"a@x,#b@x,*c@x"_s,
                       u"S %taskname%"_s, u"/a,/b|text/plain"_s,
                       u"zip"_s,          465,
                       stImplicit,        mmError,
                       zmEncrypt,         u"AB:CD"_s};
    {
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        // Two keys that the record does not produce. A surviving Attachment5 would be read as a
        // further attachment, because reading skips gaps in the numbering.
        ini->WriteString(u"Mail"_s, u"SendLog"_s, u"1"_s);
        ini->WriteString(u"Mail"_s, u"Attachment5"_s, u"/old"_s);
        WriteMailData(*ini, u"Mail"_s, d);
        ini->Close();
    }
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_FALSE(ini->ValueExists(u"Mail"_s, u"SendLog"_s));
    EXPECT_FALSE(ini->ValueExists(u"Mail"_s, u"Attachment5"_s));
    // Attachments are numbered from 0, so the second of the two comma-separated entries is
    // Attachment1; its part after the bar is stored with it.
    EXPECT_EQ(ini->ReadString(u"Mail"_s, u"Attachment1"_s, QString()), u"/b|text/plain"_s);
    TMailData r;
    ReadMailData(*ini, u"Mail"_s, r);
    EXPECT_EQ(r, d);
}

TEST(MailData, OlderAndIncompleteSections)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"t.buj"_s);
    // SendLog=1 alone reads as mmAlways, but AttachLog=2 beside it gives mmError. AsZip=2 with an
    // empty Encrypt falls back to zmYes, and the values 7 and -1 fall back to mmNone and zmNo.
    // Attachment numbers run from 0 to 9: of the keys 0, 2, 9 and 10 the first three give /a,/c,/j
    // and the last is passed over.
    const struct
    {
        const char* Name;
        QList<std::pair<QString, QString>> Keys;
        TMailMode LogMode;
        TZipMode ZipMode;
        QString Attachments;
    } cases[] = {
        {"older SendLog", {{u"SendLog"_s, u"1"_s}}, mmAlways, zmNo, QString()},
        {"AttachLog wins",
         {{u"SendLog"_s, u"1"_s}, {u"AttachLog"_s, u"2"_s}},
         mmError,
         zmNo,
         QString()},
        {"encrypted without a password",
         {{u"AsZip"_s, u"2"_s}, {u"Encrypt"_s, QString()}},
         mmNone,
         zmYes,
         QString()},
        {"out of range",
         {{u"AttachLog"_s, u"7"_s}, {u"AsZip"_s, u"-1"_s}},
         mmNone,
         zmNo,
         QString()},
        {"gaps and an eleventh attachment",
         {{u"Attachment0"_s, u"/a"_s},
          {u"Attachment2"_s, u"/c"_s},
          {u"Attachment9"_s, u"/j"_s},
          {u"Attachment10"_s, u"/k"_s}},
         mmNone,
         zmNo,
         u"/a,/c,/j"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            auto ini = TUnicodeIniFile::CreateForWrite(file, true);
            for (const auto& [key, value] : c.Keys)
                ini->WriteString(u"Mail"_s, key, value);
            ini->Close();
        }
        TMailData r;
        {
            // The reader lives only in this block, so that it is gone before the same file is
            // opened for writing below.
            const auto ini = TUnicodeIniFile::CreateForRead(file);
            ReadMailData(*ini, u"Mail"_s, r);
        }
        EXPECT_EQ(r.LogMode, c.LogMode);
        EXPECT_EQ(r.ZipMode, c.ZipMode);
        EXPECT_EQ(r.Attachments, c.Attachments);
        EXPECT_EQ(r.Port, 25);
        // Written back, the older key is gone and the section reads the same.
        {
            auto ini = TUnicodeIniFile::CreateForWrite(file, false);
            WriteMailData(*ini, u"Mail"_s, r);
            ini->Close();
        }
        const auto ini = TUnicodeIniFile::CreateForRead(file);
        EXPECT_FALSE(ini->ValueExists(u"Mail"_s, u"SendLog"_s));
        TMailData again;
        ReadMailData(*ini, u"Mail"_s, again);
        EXPECT_EQ(again, r);
    }
}

TEST(MailData, SecureModeTextsOfTheReport)
{
    const std::pair<TSecTransfer, QString> cases[] = {{stNone, u"No"_s},
                                                      {stExplicit, u"STARTTLS"_s},
                                                      {stRequired, u"TLS"_s},
                                                      {stImplicit, u"SSL"_s},
                                                      {TSecTransfer(9), u"No"_s}};
    for (const auto& [mode, text] : cases)
        EXPECT_EQ(SecureModeText(mode), text) << mode;
}

TEST(CompareSettings, DaylightSavingRule)
{
    // DstIgnoreAuto ignores the hour when just one side is a FAT type: NTFS against FAT does, FAT
    // against FAT does not. DstIgnoreHour ignores it even between two ext4 sides, and rule 0 keeps
    // it even for NTFS against FAT.
    const std::tuple<int, TFileSystem, TFileSystem, bool> cases[] = {
        {DstIgnoreAuto, fsNtfs, fsFat, true},  {DstIgnoreAuto, fsExtFat, fsExt4, true},
        {DstIgnoreAuto, fsFat, fsFat, false},  {DstIgnoreAuto, fsExt4, fsBTRFS, false},
        {DstIgnoreHour, fsExt4, fsExt4, true}, {0, fsNtfs, fsFat, false},
    };
    for (const auto& [rule, source, dest, ignored] : cases)
        EXPECT_EQ(IgnoreDstHour(rule, source, dest), ignored)
            << rule << " " << source << " " << dest;
}

TEST(ExternalProg, HistoryEntriesAndTheirCommandLines)
{
    // A path with blanks is quoted when the entry is a lone script: /opt/My Tools/run.sh gets
    // quotes, but with -x behind it the entry stays as typed. /opt/a b/prog, which has no
    // extension, stays unquoted too.
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        // entry, before the backup, after the backup
        {u"/opt/My Tools/run.sh", u"\"/opt/My Tools/run.sh\"", u"\"/opt/My Tools/run.sh\""},
        {u"/opt/My Tools/run.sh -x", u"/opt/My Tools/run.sh -x", u"/opt/My Tools/run.sh -x"},
        {u"/opt/tools/run.sh", u"/opt/tools/run.sh", u"/opt/tools/run.sh"},
        {u"\"/opt/a b/x.sh\" y", u"\"/opt/a b/x.sh\" y", u"\"/opt/a b/x.sh\" y"},
        {u"/opt/a b/prog", u"/opt/a b/prog", u"/opt/a b/prog"},
    };
    for (const auto& [entry, pre, post] : cases) {
        EXPECT_EQ(PreCommandFromHistory(QString::fromUtf16(entry)), QString::fromUtf16(pre));
        EXPECT_EQ(PostCommandFromHistory(QString::fromUtf16(entry)), QString::fromUtf16(post));
    }
    // The way back takes the quotes off only when one pair encloses the whole command. In the
    // second text the first and last quote belong to different arguments, so both stay.
    EXPECT_EQ(CommandForHistory(u"\"/opt/a b/x\""_s), u"/opt/a b/x"_s);
    EXPECT_EQ(CommandForHistory(u"\"/opt/a b/x\" \"y\""_s), u"\"/opt/a b/x\" \"y\""_s);
}

} // namespace
} // namespace qv
