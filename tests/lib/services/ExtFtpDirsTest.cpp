// The FTP client's moves through the remote tree against real servers on 127.0.0.1: pyftpdlib
// (with scripted replies and dropped connections) and vsftpd; the remote tree is arranged and
// checked on the local disk that the server serves. Also the remote path functions.
#include "services/ExtFtp.h"
#include "services/FtpPaths.h"

#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// ---- path functions ----

struct TPathCase
{
    // Compared as text in RunPathFunction, so a new function needs a branch there before a row can
    // name it.
    const char16_t* Function;
    const char16_t* Arg1;
    // The functions that take one argument ignore this. ExtractAfterLastDelimiter gets its
    // delimiters in Arg1 and the text to cut here.
    const char16_t* Arg2;
    // Text even where the function returns a bool: IsAbsoluteFtpPath is compared as "true" or
    // "false".
    const char16_t* Expected;
};

// Picks the function by its name and gives its result as a string, so that one table can hold
// functions of different signatures.
QString RunPathFunction(const TPathCase& c)
{
    const QString f = S(c.Function), a = S(c.Arg1), b = S(c.Arg2);
    if (f == u"IncludeTrailingSlash")
        return IncludeTrailingSlash(a);
    if (f == u"IncludeLeadingSlash")
        return IncludeLeadingSlash(a);
    if (f == u"ExcludeTrailingSlash")
        return ExcludeTrailingSlash(a);
    if (f == u"IsAbsoluteFtpPath")
        return IsAbsoluteFtpPath(a) ? u"true"_s : u"false"_s;
    if (f == u"ExtractAfterLastDelimiter")
        return ExtractAfterLastDelimiter(a, b);
    if (f == u"ExtractFtpParentDir")
        return ExtractFtpParentDir(a);
    if (f == u"JoinFtpPath")
        return JoinFtpPath(a, b);
    if (f == u"ExtractFtpRelativePath")
        return ExtractFtpRelativePath(a, b);
    // The failure has to be recorded here: a null QString equals an empty one, so a misspelled
    // name in a row that expects "" would otherwise pass.
    ADD_FAILURE() << "no function " << Str(f);
    return QString();
}

TEST(FtpPaths, Table)
{
    // Rules worth knowing: one slash is taken off at a time ("/a//" becomes "/a/"), and an empty
    // path gains a leading slash but no trailing one. ExtractFtpRelativePath takes both kinds of
    // slash as equal, ignores case and answers with forward slashes, so "\Backup\Sub\File" below
    // "/Backup" is "/Sub/File". It is empty both for the root itself and for a path outside it.
    const TPathCase cases[] = {
        {u"IncludeTrailingSlash", u"a/b", u"", u"a/b/"},
        {u"IncludeTrailingSlash", u"a/", u"", u"a/"},
        {u"IncludeTrailingSlash", u"", u"", u""},
        {u"IncludeLeadingSlash", u"", u"", u"/"},
        {u"IncludeLeadingSlash", u"a", u"", u"/a"},
        {u"IncludeLeadingSlash", u"/a", u"", u"/a"},
        {u"ExcludeTrailingSlash", u"/a/", u"", u"/a"},
        {u"ExcludeTrailingSlash", u"/a//", u"", u"/a/"},
        {u"ExcludeTrailingSlash", u"/", u"", u""},
        {u"IsAbsoluteFtpPath", u"", u"", u"false"},
        {u"IsAbsoluteFtpPath", u"a/b", u"", u"false"},
        {u"IsAbsoluteFtpPath", u"/a", u"", u"true"},
        {u"ExtractAfterLastDelimiter", u"/\\", u"a\\b/c", u"c"},
        {u"ExtractAfterLastDelimiter", u"/\\", u"a/b\\c", u"c"},
        {u"ExtractAfterLastDelimiter", u"/", u"name", u"name"},
        {u"ExtractAfterLastDelimiter", u"/", u"dir/", u""},
        {u"ExtractFtpParentDir", u"/a/b", u"", u"/a"},
        {u"ExtractFtpParentDir", u"a\\b", u"", u"a"},
        {u"ExtractFtpParentDir", u"a/b\\c", u"", u"a/b"},
        {u"ExtractFtpParentDir", u"/a", u"", u""},
        {u"ExtractFtpParentDir", u"name", u"", u""},
        {u"JoinFtpPath", u"/a", u"b", u"/a/b"},
        {u"JoinFtpPath", u"", u"b", u"b"},
        {u"ExtractFtpRelativePath", u"/Backup", u"\\Backup\\Sub\\File", u"/Sub/File"},
        {u"ExtractFtpRelativePath", u"/backup", u"/BACKUP/Sub", u"/Sub"},
        {u"ExtractFtpRelativePath", u"\\Backup", u"/Backup/x", u"/x"},
        {u"ExtractFtpRelativePath", u"/Other", u"\\Backup\\Sub\\File", u""},
        {u"ExtractFtpRelativePath", u"/Backup", u"/Backup", u""},
    };
    for (const TPathCase& c : cases)
        EXPECT_EQ(RunPathFunction(c), S(c.Expected))
            << Str(S(c.Function)) << "(" << Str(S(c.Arg1)) << ", " << Str(S(c.Arg2)) << ")";
}

// ---- against pyftpdlib ----

const QString Password = u"tree-Pw!"_s;

// Each test prepares the served folder through FRoot, runs the client, and then compares three
// views: the disk, the directory the client believes it is in, and the one the server reports. The
// two logs show how a result came about, which matters where a silent reconnect would give the
// same end state.
class ExtFtpDirs : public TPyFtpTest
{
protected:
    // Starts pyftpdlib with the switches of the server script and connects a client to it.
    std::unique_ptr<TExtFtp> Connect(const QStringList& switches = {}, bool quotes = false,
                                     const QString& replaceChars = QString())
    {
        // The switches must be in place before the server starts, and the log name and parameters
        // before DoConnect, or the login would run without them. The checks are EXPECT because
        // ASSERT cannot be used in a function that returns a value; after a failed login the test
        // therefore still goes on with the client it gets.
        QStringList args = PyServerArgs(Password);
        args << switches;
        const int port = FServer.Start(Python, args);
        EXPECT_GT(port, 0);
        TFtpConnectParams p = PyFtpParams(port, Password);
        p.Quotes = quotes;
        p.InvalidChars = replaceChars;
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(p);
        EXPECT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
        return ftp;
    }

    // Enters Dir (made on the disk first) and checks that the client knows where it is.
    void Enter(TExtFtp& ftp, const QString& dir)
    {
        // Makes missing parents as well and does no harm when the directory exists. An ASSERT that
        // fails below leaves just this helper, not the test that called it.
        QDir().mkpath(FRoot + dir);
        ASSERT_TRUE(ftp.ChangeToDir(dir)) << Str(ftp.IndyError());
        ASSERT_EQ(ftp.CurrentDir(), dir);
    }

    // Where the server says the client is.
    static QString Pwd(TExtFtp& ftp)
    {
        // Asks the server, unlike CurrentDir, which is the client's own record. Tests compare the
        // two to find a client that has lost track. It sends a command, so it also shows up in the
        // command log.
        QString dir;
        EXPECT_TRUE(ftp.ReadCurrentDir(dir)) << Str(ftp.IndyError());
        return dir;
    }

    // The path is joined to FRoot as it stands, so it has to begin with a slash.
    bool Exists(const QString& path) const { return QFileInfo::exists(FRoot + path); }
    // Tests call this for paths such as /start/file before any mkpath, so they rely on WriteFile
    // to make the parent folders.
    void MakeFile(const QString& path) const { WriteFile(FRoot + path, "data"); }
    // Some tests delete FCmdLog after the login, so that what is read here holds just the commands
    // sent since then.
    QString Commands() const { return QString::fromUtf8(ReadIfExists(FCmdLog)); }
    QString ProtocolLog() const { return QString::fromUtf8(ReadIfExists(FProtoLog)); }

};

// ---- ForceDir, ForceDirUp ----

struct TForceCase
{
    // Becomes the last part of the test's name, so it must be unique among the cases and made of
    // letters, digits and underscores.
    const char* Name;
    const char16_t* Start; // the directory the client is in first
    const char16_t* Existing; // made on the disk first ("" none)
    const char16_t* Path; // given to ForceDir
    const char16_t* Created; // on the disk afterwards
    const char16_t* AfterForce; // CurrentDir after ForceDir
    // Tells how many levels ForceDir counted: the start for a relative path, the same as
    // AfterForce when nothing was counted.
    const char16_t* AfterUp; // CurrentDir after ForceDirUp
};

// Joins the fixture with a case, so that the cases run as separate tests, each with its own
// connection.
class ExtFtpForceDir : public ExtFtpDirs, public ::testing::WithParamInterface<TForceCase>
{
};

// ForceDir enters a path level by level, making what is missing, and remembers how many levels it
// went down; ForceDirUp climbs that many. For "a/b/c" from /start that is down three levels to
// /start/a/b/c and up three to /start, although "a" was there before.
TEST_P(ExtFtpForceDir, CreatesTheMissingLevelsAndClimbsBackTheCountedOnes)
{
    const TForceCase& c = GetParam();
    // The first character of "" is the terminating zero, so a case without an existing directory
    // skips this.
    if (*c.Existing)
        QDir().mkpath(FRoot + S(c.Existing));
    auto ftp = Connect();
    Enter(*ftp, S(c.Start));
    ASSERT_TRUE(ftp->ForceDir(S(c.Path))) << Str(ftp->IndyError());
    // Looked up on the disk, so that a client which merely believes it made the directory does not
    // pass.
    EXPECT_TRUE(QFileInfo(FRoot + S(c.Created)).isDir()) << Str(S(c.Created));
    EXPECT_EQ(ftp->CurrentDir(), S(c.AfterForce));
    // Both the client's record and the server's answer are checked after each step, since later
    // relative names are resolved by the server.
    EXPECT_EQ(Pwd(*ftp), S(c.AfterForce));
    EXPECT_TRUE(ftp->ForceDirUp());
    EXPECT_EQ(ftp->CurrentDir(), S(c.AfterUp));
    EXPECT_EQ(Pwd(*ftp), S(c.AfterUp));
    // The count belongs to one ForceDir: a second climb stays.
    EXPECT_TRUE(ftp->ForceDirUp());
    // Had the count been left at 3, this climb would end above AfterUp in the cases that start in
    // /start and were to leave it.
    EXPECT_EQ(Pwd(*ftp), S(c.AfterUp));
}

// The counts behind AfterUp: "x//y" and "x/y/" hold two levels, not three, and so end in /start.
// The existing "/p/q" also counts two, which leads from /p/q to the root and not back to /start,
// where the client was before. For the missing "/p/q/r" the count is zero, so the climb stays
// there even though /p existed.
INSTANTIATE_TEST_SUITE_P(Cases, ExtFtpForceDir,
                         ::testing::Values(
                             // a is entered, b and c are made: three levels climbed back.
                             TForceCase {"RelativePartlyThere", u"/start", u"/start/a", u"a/b/c",
                                         u"/start/a/b/c", u"/start/a/b/c", u"/start"},
                             TForceCase {"RelativeAllThere", u"/start", u"/start/a/b", u"a/b",
                                         u"/start/a/b", u"/start/a/b", u"/start"},
                             TForceCase {"RelativeNothingThere", u"/start", u"", u"x/y",
                                         u"/start/x/y", u"/start/x/y", u"/start"},
                             // Slashes that hold no level are no levels to climb.
                             TForceCase {"RelativeWithTrailingSlash", u"/start", u"", u"x/y/",
                                         u"/start/x/y", u"/start/x/y", u"/start"},
                             TForceCase {"ExistingWithTrailingSlash", u"/start", u"/start/x/y",
                                         u"x/y/", u"/start/x/y", u"/start/x/y", u"/start"},
                             TForceCase {"DoubleSlash", u"/start", u"", u"x//y", u"/start/x/y",
                                         u"/start/x/y", u"/start"},
                             // An existing absolute path counts its levels as well.
                             TForceCase {"AbsoluteThere", u"/start", u"/p/q", u"/p/q", u"/p/q",
                                         u"/p/q", u"/"},
                             // A missing absolute path is made from the root and counts nothing.
                             TForceCase {"AbsoluteMissing", u"/start", u"/p", u"/p/q/r", u"/p/q/r",
                                         u"/p/q/r", u"/p/q/r"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An absolute path below the directory the login ended in is walked from that directory, not from
// the root, and gives ForceDirUp nothing to climb.
TEST_F(ExtFtpDirs, ForceDirBelowTheBaseDirectoryStartsThereAndCountsNothing)
{
    // Gives the client a place other than the base directory to be in, so that n1/n2 would land in
    // /base/elsewhere if the walk began at the current directory.
    QDir().mkpath(FRoot + u"/base/elsewhere"_s);
    auto ftp = Connect({u"--start"_s, u"/base"_s});
    ASSERT_EQ(ftp->RemoteDir(), u"/base"_s);
    Enter(*ftp, u"/base/elsewhere"_s);
    // Spelled in another case: the base directory keeps the server's spelling.
    ASSERT_TRUE(ftp->ForceDir(u"/BASE/n1/n2"_s)) << Str(ftp->IndyError());
    EXPECT_TRUE(QFileInfo(FRoot + u"/base/n1/n2"_s).isDir());
    EXPECT_EQ(Pwd(*ftp), u"/base/n1/n2"_s);
    // The line end makes the match exact: the earlier "CWD /base/elsewhere" does not count, and
    // neither would "CWD /BASE".
    EXPECT_TRUE(Commands().contains(u"CWD /base\n"_s)) << Str(Commands());
    ftp->ForceDirUp();
    // Both n1 and n2 were made and entered, yet the climb stays at /base/n1/n2 because nothing was
    // counted.
    EXPECT_EQ(Pwd(*ftp), u"/base/n1/n2"_s);
}

// "/base2/x" starts with the characters of "/base". A comparison without the slash after it would
// leave "2/x" as the rest and make /base/2/x.
TEST_F(ExtFtpDirs, APathThatOnlyBeginsLikeTheBaseDirectoryIsNotInIt)
{
    QDir().mkpath(FRoot + u"/base"_s);
    auto ftp = Connect({u"--start"_s, u"/base"_s});
    ASSERT_TRUE(ftp->ForceDir(u"/base2/x"_s)) << Str(ftp->IndyError());
    EXPECT_TRUE(QFileInfo(FRoot + u"/base2/x"_s).isDir());
    EXPECT_FALSE(Exists(u"/base/2"_s));
    EXPECT_EQ(Pwd(*ftp), u"/base2/x"_s);
    // Nor is it respelled as the base directory when entered.
    QDir().mkpath(FRoot + u"/Base2"_s);
    // The server now has both /base2 and /Base2, so a CWD with changed case would succeed as well;
    // just the answer to PWD tells which one was entered.
    ASSERT_TRUE(ftp->ChangeToDir(u"/Base2"_s)) << Str(ftp->IndyError());
    EXPECT_EQ(Pwd(*ftp), u"/Base2"_s);
}

// A plain file stands where the first level should be: it can neither be entered nor be made as a
// directory, so the walk ends with the server's 550.
TEST_F(ExtFtpDirs, ForceDirFailsWhereALevelCannotBeMade)
{
    MakeFile(u"/start/file"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    EXPECT_FALSE(ftp->ForceDir(u"file/sub"_s));
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 550"_s));
    // It stays where it got and knows it.
    EXPECT_EQ(ftp->CurrentDir(), Pwd(*ftp));
    // Climbing is still allowed after a ForceDir that failed and brings the client to where it
    // started.
    EXPECT_TRUE(ftp->ForceDirUp());
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

TEST_F(ExtFtpDirs, SetRemoteDirMakesThePathAndOutdatesTheListing)
{
    auto ftp = Connect();
    // Set by hand, as no listing has been read: the test needs a true value to see it cleared.
    ftp->ValidDirectoryListing = true;
    ASSERT_TRUE(ftp->SetRemoteDir(u"/r/s"_s)) << Str(ftp->IndyError());
    EXPECT_FALSE(ftp->ValidDirectoryListing);
    EXPECT_TRUE(QFileInfo(FRoot + u"/r/s"_s).isDir());
    EXPECT_EQ(ftp->CurrentDir(), u"/r/s"_s);
}

// ---- ChangeToNewDir and the reply to MKD ----

TEST_F(ExtFtpDirs, ChangeToNewDirTellsExistingFromCreatedFromFailed)
{
    // Three results are told apart: 0 for a directory that could be entered as it was, 1 for one
    // that had to be made first, and -1 when neither worked.
    QDir().mkpath(FRoot + u"/start/old"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    // An empty name counts as the directory the client is already in, so nothing is made or
    // entered.
    EXPECT_EQ(ftp->ChangeToNewDir(QString()), 0);
    EXPECT_EQ(ftp->CurrentDir(), u"/start"_s);
    EXPECT_EQ(ftp->ChangeToNewDir(u"old"_s), 0);
    EXPECT_EQ(ftp->CurrentDir(), u"/start/old"_s);
    // The names are relative, so the client has to be back in /start before the next one is tried.
    ASSERT_TRUE(ftp->ChangeOneDirUp());
    EXPECT_EQ(ftp->ChangeToNewDir(u"new"_s), 1);
    EXPECT_TRUE(QFileInfo(FRoot + u"/start/new"_s).isDir());
    EXPECT_EQ(ftp->CurrentDir(), u"/start/new"_s);
    // This is the reply to the CWD that follows the making, not the 257 that MKD gives.
    EXPECT_TRUE(ftp->ChangeDirResponse().startsWith(u"250 "_s)) << Str(ftp->ChangeDirResponse());
    ASSERT_TRUE(ftp->ChangeOneDirUp());
    // One MKD makes one level, so with "none" missing the server refuses "none/deeper". ForceDir
    // is the call that makes a path of several levels.
    EXPECT_EQ(ftp->ChangeToNewDir(u"none/deeper"_s), -1);
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 550"_s));
    // After a failure the client is still where it was, so a caller can go on with relative names.
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

struct TMkdCase
{
    const char* Name;
    // Replaces the text the server would send. The command itself is still carried out, which the
    // cases that end in /start/new depend on.
    const char* Reply; // the server's reply to MKD (Python escapes)
    // Either the path named in the reply or, where that is not accepted, the requested name below
    // /start.
    const char16_t* Entered; // where the client is afterwards
    // This server does not double the quotes of its CWD replies; its PWD replies do.
    bool CwdWithoutPath = false;
};

// Gives each scripted MKD reply its own server, as the switches are read when that server starts.
class ExtFtpMkdReply : public ExtFtpDirs, public ::testing::WithParamInterface<TMkdCase>
{
};

// The client asks for "new" in /start and must decide whether to enter the path that the reply
// names or the name it asked for. /start/new is left out of the directories made here; if it
// existed, it would be entered at once and no MKD would be sent.
TEST_P(ExtFtpMkdReply, DecidesWhichDirectoryIsEntered)
{
    // Every directory a reply may name exists, so that only the rule decides.
    for (const char16_t* dir :
         {u"/start", u"/elsewhere/new", u"/start/other", u"/start2/new", u"/start/q\"uote"})
        QDir().mkpath(FRoot + S(dir));
    // The raw strings keep \xff as four characters, which the script turns into the byte.
    QStringList switches {u"--reply"_s, u"MKD="_s + QString::fromLatin1(GetParam().Reply)};
    // A CWD reply that names /start/q"uote with a single inner quote could be read as ending at
    // /start/q. A reply without a path leaves nothing to misread.
    if (GetParam().CwdWithoutPath)
        switches << u"--reply"_s << u"CWD=250 OK."_s;
    auto ftp = Connect(switches);
    ASSERT_TRUE(ftp->ChangeToDir(u"/start"_s)) << Str(ftp->IndyError());
    // The result is 1 whichever directory is entered: it says that one was made, not which.
    EXPECT_EQ(ftp->ChangeToNewDir(u"new"_s), 1) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->CurrentDir(), S(GetParam().Entered));
    EXPECT_EQ(Pwd(*ftp), S(GetParam().Entered));
}

// The path in the reply is taken if it lies below the current directory: /start/other does,
// /elsewhere/new does not, and /start2/new shares the letters of /start but not its slash. A
// doubled quote stands for one, so q""uote is q"uote. A path that cannot be decoded, or a reply
// without one, leads to the requested name. 250 is accepted like the usual 257.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtFtpMkdReply,
    ::testing::Values(
        TMkdCase {"PathInTheCurrentDirectory", R"(257 "/start/other" directory created.)",
                  u"/start/other"},
        TMkdCase {"DoubledQuotes", R"(257 "/start/q""uote" directory created.)", u"/start/q\"uote",
                  true},
        TMkdCase {"PathOutsideTheCurrentDirectory", R"(257 "/elsewhere/new" created.)",
                  u"/start/new"},
        TMkdCase {"PathOnlyBeginningLikeIt", R"(257 "/start2/new" created.)", u"/start/new"},
        TMkdCase {"UndecodableByte", R"(257 "/start/other\xff" created.)", u"/start/new"},
        TMkdCase {"NoQuotes", "257 Directory created.", u"/start/new"},
        TMkdCase {"Code250", R"(250 "/start/other" ok.)", u"/start/other"}),
    [](const auto& info) { return std::string(info.param.Name); });

// 299 is a positive code, but not one expected for MKD. The call still succeeds, so a text in
// IndyError does not by itself mean that the last call failed; the return value decides.
TEST_F(ExtFtpDirs, AnUnexpectedReplyToMkdIsKeptAsTheError)
{
    auto ftp = Connect({u"--reply"_s, u"MKD=299 Something else."_s});
    // The server made the directory all the same: it is entered by its name.
    EXPECT_EQ(ftp->ChangeToNewDir(u"made"_s), 1);
    EXPECT_EQ(ftp->CurrentDir(), u"/made"_s);
    EXPECT_EQ(ftp->IndyError(), u"Reported error: 299 Something else."_s);
}

// ---- ChangeToDir, ChangeOneDirUp, GetCurrentDir ----

struct TCwdCase
{
    const char* Name;
    // Sent for CWD in place of the server's own text, which would name the path.
    const char* Reply; // the server's reply to CWD
    const char16_t* Dir; // given to ChangeToDir
    // What the client concludes from the reply, the requested name and, if needed, PWD.
    const char16_t* Current; // CurrentDir afterwards
    // An extra PWD costs a round trip, so it is expected just where neither the reply nor the name
    // gives the full path.
    bool AsksPwd; // whether PWD had to be asked
};

// Gives each scripted CWD reply its own server and connection.
class ExtFtpCwdReply : public ExtFtpDirs, public ::testing::WithParamInterface<TCwdCase>
{
};

// Shows where the client takes its directory from: the path in the reply first, then an absolute
// name as requested, and PWD as the last resort.
TEST_P(ExtFtpCwdReply, GivesTheCurrentDirectory)
{
    QDir().mkpath(FRoot + u"/sub"_s);
    auto ftp = Connect({u"--reply"_s, u"CWD="_s + QString::fromLatin1(GetParam().Reply)});
    // The login sends a PWD of its own, which would otherwise make the check for PWD below true in
    // each case.
    QFile::remove(FCmdLog);
    ASSERT_TRUE(ftp->ChangeToDir(S(GetParam().Dir))) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->CurrentDir(), S(GetParam().Current));
    // Read before anything else is sent; the Pwd helper is not used in this test because it would
    // put a PWD into the log itself.
    EXPECT_EQ(Commands().contains(u"PWD"_s), GetParam().AsksPwd) << Str(Commands());
    // Holds the reply to CWD even when a PWD followed it.
    EXPECT_EQ(ftp->ChangeDirResponse(), QString::fromLatin1(GetParam().Reply));
}

// "sub" with no path in the reply could lie anywhere, so PWD is asked; "/sub" is already complete.
// With 226 ChangeToDir still returns true, but CurrentDir stays at "/", so success alone does not
// prove that the record moved.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtFtpCwdReply,
    ::testing::Values(
        TCwdCase {"QuotedPath", R"(250 "/sub" is the current directory.)", u"sub", u"/sub", false},
        TCwdCase {"UnquotedPath", "250 Now in /sub", u"sub", u"/sub", false},
        TCwdCase {"NoPathRelativeName", "250 Directory changed.", u"sub", u"/sub", true},
        TCwdCase {"NoPathAbsoluteName", "200 OK.", u"/sub", u"/sub", false},
        // Another positive reply leaves the directory as it was known.
        TCwdCase {"OtherCode", "226 Fine.", u"sub", u"/", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExtFtpDirs, ChangeToDirOfAMissingDirectoryFails)
{
    auto ftp = Connect();
    // An empty name is a successful move to nowhere, unlike a missing directory.
    EXPECT_TRUE(ftp->ChangeToDir(QString()));
    EXPECT_FALSE(ftp->ChangeToDir(u"missing"_s));
    // The failed CWD leaves the record untouched.
    EXPECT_EQ(ftp->CurrentDir(), u"/"_s);
    EXPECT_TRUE(ftp->ChangeDirResponse().startsWith(u"550 "_s)) << Str(ftp->ChangeDirResponse());
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 550"_s));
}

// The server closes the connection instead of carrying out the first CWD. The client has to log in
// again, restore its directory and repeat the command, without the caller noticing.
TEST_F(ExtFtpDirs, ChangeToDirReconnectsIntoTheLastDirectoryFirst)
{
    QDir().mkpath(FRoot + u"/start/sub"_s);
    auto ftp = Connect({u"--drop-before"_s, u"CWD"_s});
    // The first CWD is dropped: reconnected, into the base directory, then back.
    ASSERT_TRUE(ftp->ChangeToDir(u"start"_s)) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->CurrentDir(), u"/start"_s);
    // Proves that the connection was really lost; without it the test would also pass if the
    // switch did nothing.
    EXPECT_TRUE(ProtocolLog().contains(u"Trying to reconnect"_s));
    // A second relative change shows that the restored session and the client's record still
    // agree.
    ASSERT_TRUE(ftp->ChangeToDir(u"sub"_s)) << Str(ftp->IndyError());
    EXPECT_EQ(Pwd(*ftp), u"/start/sub"_s);
}

TEST_F(ExtFtpDirs, ARelativeChangeAfterADropStartsFromTheLastDirectory)
{
    QDir().mkpath(FRoot + u"/start/sub"_s);
    // A second "sub" below the root is the trap: a new login starts in "/", where "CWD sub" would
    // succeed and quietly put the client into the wrong directory.
    QDir().mkpath(FRoot + u"/sub"_s);
    auto ftp = Connect({u"--drop-before"_s, u"MKD"_s});
    Enter(*ftp, u"/start"_s);
    // A command that loses the connection: the next CWD finds it gone.
    EXPECT_EQ(ftp->SendCmd(u"MKD x"_s), 0);
    // The client must first go back to /start and then change to "sub", so the result is
    // /start/sub and not /sub.
    ASSERT_TRUE(ftp->ChangeToDir(u"sub"_s)) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->CurrentDir(), u"/start/sub"_s);
    EXPECT_EQ(Pwd(*ftp), u"/start/sub"_s);
}

// The first CWD to "fresh" is lost with the connection. If the successful reconnect were taken for
// the success of that CWD, the result would be 0 and no directory would be made; the right answer
// is 1.
TEST_F(ExtFtpDirs, AMissingDirectoryAfterADropIsMadeNotTakenForThere)
{
    QDir().mkpath(FRoot + u"/start"_s);
    auto ftp = Connect({u"--drop-before"_s, u"CWD"_s});
    // Set by hand, so that the check at the end can see it cleared.
    ftp->ValidDirectoryListing = true;
    // The connection is back, but "fresh" is not there: it must be made, not assumed.
    EXPECT_EQ(ftp->ChangeToNewDir(u"fresh"_s), 1) << Str(ftp->IndyError());
    EXPECT_TRUE(QFileInfo(FRoot + u"/fresh"_s).isDir());
    EXPECT_EQ(Pwd(*ftp), u"/fresh"_s);
    EXPECT_FALSE(ftp->ValidDirectoryListing);
}

TEST_F(ExtFtpDirs, ChangeOneDirUpFollowsTheServer)
{
    QDir().mkpath(FRoot + u"/a/b"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/a/b"_s);
    // A listing belongs to the directory it was read in, so moving up must clear this flag.
    ftp->ValidDirectoryListing = true;
    ASSERT_TRUE(ftp->ChangeOneDirUp());
    EXPECT_FALSE(ftp->ValidDirectoryListing);
    EXPECT_EQ(ftp->CurrentDir(), u"/a"_s);
    EXPECT_TRUE(ftp->ChangeDirResponse().startsWith(u"250 "_s));
}

TEST_F(ExtFtpDirs, GetCurrentDirReconnectsOnce)
{
    QDir().mkpath(FRoot + u"/start"_s);
    // The login's own PWD is the first.
    auto ftp = Connect({u"--drop-before"_s, u"PWD:2"_s});
    // The server's CWD reply names the path, so no PWD is sent here and the second one is left for
    // GetCurrentDir.
    Enter(*ftp, u"/start"_s);
    // Removes the first login from the log; a USER found afterwards comes from the reconnect.
    QFile::remove(FCmdLog);
    // The new login starts in the root, so /start shows that the directory was restored before the
    // answer was given.
    EXPECT_EQ(ftp->GetCurrentDir(), u"/start"_s);
    EXPECT_TRUE(ProtocolLog().contains(u"Trying to reconnect"_s));
    EXPECT_TRUE(Commands().contains(u"USER tester"_s));
}

// With no server to reconnect to, the result is an empty string rather than the last known
// directory, and the reason is in IndyError.
TEST_F(ExtFtpDirs, GetCurrentDirIsEmptyWhenTheServerIsGone)
{
    auto ftp = Connect();
    FServer.Stop();
    EXPECT_EQ(ftp->GetCurrentDir(), QString());
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: "_s));
}

// ---- tree walks ----

class ExtFtpTree : public ExtFtpDirs
{
protected:
    // t: two files, s1 with one, s1/s2 with one, and an empty directory.
    void MakeTree(const QString& top)
    {
        // Four files in all, which is where the counts of 4 in the tests below come from; s1 with
        // its sub-directory holds two of them.
        MakeFile(top + u"/a.txt"_s);
        // The blank checks that a name is taken whole from the listing.
        MakeFile(top + u"/b c.txt"_s);
        MakeFile(top + u"/s1/c.txt"_s);
        MakeFile(top + u"/s1/s2/d.txt"_s);
        // It has no file that would bring it into being, so it is made by itself.
        QDir().mkpath(FRoot + top + u"/empty"_s);
    }
};

// The client goes down into the tree, removes it from the inside and returns to where it began.
// The count of 4 means files, although the tree also has four directories; the next test, which
// keeps one of them, tells the two apart.
TEST_F(ExtFtpTree, DeleteTreeWithTheRoot)
{
    MakeTree(u"/start/t"_s);
    // A neighbour of the tree, to show that the deletion does not reach into the parent.
    MakeFile(u"/start/keep.txt"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    int count = 0;
    ASSERT_TRUE(ftp->DeleteTree(u"t"_s, true, count)) << Str(ftp->IndyError());
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(Exists(u"/start/t"_s));
    EXPECT_TRUE(Exists(u"/start/keep.txt"_s));
    EXPECT_EQ(ftp->CurrentDir(), u"/start"_s);
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

TEST_F(ExtFtpTree, DeleteTreeWithoutTheRootKeepsItEmpty)
{
    MakeTree(u"/t"_s);
    auto ftp = Connect();
    // DeleteTree adds to the caller's count and does not reset it: 10 and four files give 14.
    // Several trees can thus share one count, and a caller who wants a fresh one has to clear it.
    int count = 10;
    ASSERT_TRUE(ftp->DeleteTree(u"t"_s, false, count)) << Str(ftp->IndyError());
    EXPECT_EQ(count, 14);
    EXPECT_TRUE(QFileInfo(FRoot + u"/t"_s).isDir());
    // Hidden entries are not among the default filters of isEmpty, so they are asked for here.
    EXPECT_TRUE(
        QDir(FRoot + u"/t"_s).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(Pwd(*ftp), u"/"_s);
}

TEST_F(ExtFtpTree, DeleteTreeOfTheCurrentDirectory)
{
    MakeTree(u"/t"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/t"_s);
    int count = 0;
    // An empty name means the directory the client is in. It is emptied but stays, even though the
    // root was to be deleted as well, and the client is still in it.
    ASSERT_TRUE(ftp->DeleteTree(QString(), true, count)) << Str(ftp->IndyError());
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(QDir(FRoot + u"/t"_s).isEmpty());
    EXPECT_EQ(Pwd(*ftp), u"/t"_s);
}

// A single step up from /x/t would end in /x. After an absolute path the client has to go back to
// the directory it came from.
TEST_F(ExtFtpTree, DeleteTreeOfAnAbsolutePathEndsWhereItBegan)
{
    MakeTree(u"/x/t"_s);
    QDir().mkpath(FRoot + u"/start"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    int count = 0;
    ASSERT_TRUE(ftp->DeleteTree(u"/x/t"_s, true, count)) << Str(ftp->IndyError());
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(Exists(u"/x/t"_s));
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

// The server refuses to delete locked.txt. The walk still deletes other.txt, which makes the count
// 1, but returns false, and s1 and t remain because they are not empty.
TEST_F(ExtFtpTree, AFileThatStaysKeepsItsDirectories)
{
    MakeFile(u"/t/s1/locked.txt"_s);
    MakeFile(u"/t/s1/other.txt"_s);
    auto ftp = Connect({u"--keep"_s, u"locked.txt"_s});
    int count = 0;
    EXPECT_FALSE(ftp->DeleteTree(u"t"_s, true, count));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(Exists(u"/t/s1/locked.txt"_s));
    EXPECT_FALSE(Exists(u"/t/s1/other.txt"_s));
    // The way back up is completed despite the failure.
    EXPECT_EQ(Pwd(*ftp), u"/"_s);
}

// The directory cannot be entered, so nothing may be deleted: otherwise the walk would empty
// /start, where the client still is.
TEST_F(ExtFtpTree, DeleteTreeOfAMissingDirectoryFailsAndStays)
{
    QDir().mkpath(FRoot + u"/start"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    int count = 0;
    EXPECT_FALSE(ftp->DeleteTree(u"missing"_s, true, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

// The listing inside the tree loses the connection: the reconnect must list the directory being
// deleted, not the one the deletion started from.
TEST_F(ExtFtpTree, AReconnectInsideTheTreeListsTheRightDirectory)
{
    MakeTree(u"/t"_s);
    // These two lie in the root, where a new login starts. If the repeated listing were read
    // there, their names would be the ones to be deleted.
    MakeFile(u"/keep.txt"_s);
    MakeFile(u"/also kept.txt"_s);
    auto ftp = Connect({u"--drop-before"_s, u"MLSD"_s});
    int count = 0;
    ASSERT_TRUE(ftp->DeleteTree(u"t"_s, true, count)) << Str(ftp->IndyError());
    EXPECT_TRUE(ProtocolLog().contains(u"Trying to reconnect"_s));
    EXPECT_TRUE(Exists(u"/keep.txt"_s));
    EXPECT_TRUE(Exists(u"/also kept.txt"_s));
    EXPECT_FALSE(Exists(u"/t"_s));
    // The dropped listing is read again without any file being counted twice.
    EXPECT_EQ(count, 4);
}

// A listing the server refuses is no empty directory: the walks do not go on as if it were.
TEST_F(ExtFtpTree, AListingThatFailsStopsTheWalks)
{
    MakeTree(u"/t"_s);
    auto ftp = Connect({u"--reply"_s, u"MLSD=550 Listing failed."_s});
    int count = 0;
    // A refused listing is thrown as EFtpError, not returned as false, so callers of the walks
    // have to expect both.
    EXPECT_THROW(ftp->DeleteTree(u"t"_s, true, count), EFtpError);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Exists(u"/t/a.txt"_s));
    // The exception may leave the client inside the tree, so it is brought back to the root before
    // the relative "t" is used again.
    ASSERT_TRUE(ftp->ChangeToDir(u"/"_s));
    EXPECT_THROW(ftp->DeleteEmptyDirs(u"t"_s, true, count, nullptr), EFtpError);
    EXPECT_TRUE(Exists(u"/t/empty"_s));
    ASSERT_TRUE(ftp->ChangeToDir(u"/"_s));
    // DirFiles does not throw but gives 0 and returns to the start. Its 0 can therefore mean a
    // failed listing as well as a tree without files.
    EXPECT_EQ(ftp->DirFiles(u"t"_s), 0);
    EXPECT_EQ(Pwd(*ftp), u"/"_s);
}

// Goes to the bottom first, so that x becomes empty once y is gone and can then be removed too. k
// loses z but stays, as deep still holds a file. The count is of directories here, not of files as
// in DeleteTree.
TEST_F(ExtFtpTree, DeleteEmptyDirsRemovesOnlyBranchesWithoutFiles)
{
    QDir().mkpath(FRoot + u"/e/x/y"_s);
    QDir().mkpath(FRoot + u"/e/k/z"_s);
    MakeFile(u"/e/k/deep/file.txt"_s);
    QDir().mkpath(FRoot + u"/e/w"_s);
    auto ftp = Connect();
    int count = 0;
    ASSERT_TRUE(ftp->DeleteEmptyDirs(u"e"_s, false, count, nullptr)) << Str(ftp->IndyError());
    EXPECT_EQ(count, 4); // x/y, x, k/z, w
    EXPECT_FALSE(Exists(u"/e/x"_s));
    EXPECT_FALSE(Exists(u"/e/w"_s));
    EXPECT_FALSE(Exists(u"/e/k/z"_s));
    EXPECT_TRUE(Exists(u"/e/k/deep/file.txt"_s));
    EXPECT_EQ(Pwd(*ftp), u"/"_s);
    // With DelRoot false the start stays even when it is empty now.
    QDir(FRoot + u"/e/k"_s).removeRecursively();
    count = 0;
    ASSERT_TRUE(ftp->DeleteEmptyDirs(u"e"_s, false, count, nullptr));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Exists(u"/e"_s));
    // Now e itself may go, and it is the one directory counted.
    ASSERT_TRUE(ftp->DeleteEmptyDirs(u"e"_s, true, count, nullptr));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Exists(u"/e"_s));
}

TEST_F(ExtFtpTree, DeleteEmptyDirsStopsWhenCancelled)
{
    QDir().mkpath(FRoot + u"/e/x/y/z"_s);
    auto ftp = Connect();
    // The callback answers false the first time and true from the second time on. So z is removed
    // and counted, and y stays although it is empty by then.
    int asked = 0;
    int count = 0;
    // The deepest level finishes; the cancel arrives on the way up.
    EXPECT_FALSE(ftp->DeleteEmptyDirs(u"e"_s, true, count, [&]() { return ++asked >= 2; }));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Exists(u"/e/x/y/z"_s));
    EXPECT_TRUE(Exists(u"/e/x/y"_s));
    // A cancelled walk also returns to where it started.
    EXPECT_EQ(Pwd(*ftp), u"/"_s);
}

// Counts the files at all depths below the named directory: s1 gives 2, its own c.txt and d.txt in
// s2. A missing directory gives 0 without an exception, and an empty name means the current
// directory.
TEST_F(ExtFtpTree, DirFilesCountsTheFilesOfATree)
{
    MakeTree(u"/start/t"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    EXPECT_EQ(ftp->DirFiles(u"t"_s), 4);
    EXPECT_EQ(ftp->DirFiles(u"t/s1"_s), 2);
    EXPECT_EQ(ftp->DirFiles(u"missing"_s), 0);
    EXPECT_EQ(ftp->CurrentDir(), u"/start"_s);
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
    Enter(*ftp, u"/start/t"_s);
    EXPECT_EQ(ftp->DirFiles(QString()), 4);
}

// ---- files ----

TEST_F(ExtFtpDirs, DeleteFileIsRepeatedAfterADroppedConnection)
{
    MakeFile(u"/start/f.txt"_s);
    auto ftp = Connect({u"--drop-before"_s, u"DELE"_s});
    Enter(*ftp, u"/start"_s);
    ASSERT_TRUE(ftp->DeleteFile(u"f.txt"_s, true)) << Str(ftp->IndyError());
    EXPECT_FALSE(Exists(u"/start/f.txt"_s));
    // One for the command that was lost and one for its repetition. It has to be read before the
    // next DeleteFile, which sends the same name again.
    EXPECT_EQ(Commands().count(u"DELE f.txt"_s), 2);
    EXPECT_TRUE(ProtocolLog().contains(u"Trying to reconnect"_s));
    // The file is gone by now, so the server's refusal is reported and not taken for success.
    EXPECT_FALSE(ftp->DeleteFile(u"f.txt"_s, true));
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 550"_s));
}

// A successful deletion takes the name out of the list already read, which spares another listing.
// It holds for both values of the second argument: after a.txt and b.txt just c.txt is left.
TEST_F(ExtFtpDirs, DeleteFileKeepsTheOwnListInStep)
{
    MakeFile(u"/a.txt"_s);
    MakeFile(u"/b.txt"_s);
    MakeFile(u"/c.txt"_s);
    auto ftp = Connect();
    ASSERT_TRUE(ftp->GetFileList());
    ASSERT_TRUE(ftp->DeleteFile(u"a.txt"_s, false));
    EXPECT_TRUE(ftp->ValidDirectoryListing);
    ASSERT_TRUE(ftp->DeleteFile(u"b.txt"_s, true));
    EXPECT_TRUE(ftp->ValidDirectoryListing);
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"c.txt"_s});
    // A deletion that fails leaves the list to be read again when asked.
    EXPECT_FALSE(ftp->DeleteFile(u"none.txt"_s, true));
    // After a refusal the list can no longer be relied on: none.txt was never in it, but the
    // server may have changed in other ways too.
    EXPECT_FALSE(ftp->ValidDirectoryListing);
}

TEST_F(ExtFtpDirs, DeleteMatchingFilesIgnoresCase)
{
    for (const char16_t* name : {u"/one.TXT", u"/two.txt", u"/three.log"})
        MakeFile(S(name));
    auto ftp = Connect();
    // The names to match come from the client's own list, which is filled by hand here instead of
    // being read from the server.
    ftp->FileList().Add(u"one.TXT"_s);
    ftp->FileList().Add(u"two.txt"_s);
    ftp->FileList().Add(u"three.log"_s);
    ftp->FileList().Add(u"gone.txt"_s);
    // A name that is listed but gone still matches.
    EXPECT_EQ(ftp->DeleteMatchingFiles(u"*.Txt"_s), 3);
    EXPECT_FALSE(Exists(u"/one.TXT"_s));
    EXPECT_FALSE(Exists(u"/two.txt"_s));
    EXPECT_TRUE(Exists(u"/three.log"_s));
    // An empty mask matches no name, rather than each of them.
    EXPECT_EQ(ftp->DeleteMatchingFiles(QString()), 0);
}

// A rename that succeeds outdates the listing. The second attempt fails with 550, as old.txt no
// longer exists under that name.
TEST_F(ExtFtpDirs, RenameFileRenamesAndReportsFailures)
{
    MakeFile(u"/old.txt"_s);
    auto ftp = Connect();
    ftp->ValidDirectoryListing = true;
    ASSERT_TRUE(ftp->RenameFile(u"old.txt"_s, u"new.txt"_s, true)) << Str(ftp->IndyError());
    EXPECT_FALSE(ftp->ValidDirectoryListing);
    EXPECT_TRUE(Exists(u"/new.txt"_s));
    EXPECT_FALSE(Exists(u"/old.txt"_s));
    EXPECT_FALSE(ftp->RenameFile(u"old.txt"_s, u"newer.txt"_s, true));
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 550"_s));
}

struct TRenameDrop
{
    const char* Name;
    const char16_t* Switch; // when the connection drops at RNTO
    // Includes the RNTO that was lost with the connection: 2 when the rename had to be repeated, 1
    // when it had already been done.
    int Renames; // RNTO commands the server saw
};

// Gives each moment of the drop its own server and its own old.txt.
class ExtFtpRenameDrop : public ExtFtpDirs, public ::testing::WithParamInterface<TRenameDrop>
{
};

// Whether the server renamed the file before the connection dropped is read from the listing
// after the reconnect: a rename that was done is not tried again (its RNFR would fail).
TEST_P(ExtFtpRenameDrop, EndsWithTheFileRenamedOnce)
{
    MakeFile(u"/old.txt"_s);
    // Both switches act on RNTO, the second half of a rename; to the client the loss looks the
    // same in either case.
    auto ftp = Connect({S(GetParam().Switch), u"RNTO"_s});
    ASSERT_TRUE(ftp->RenameFile(u"old.txt"_s, u"new.txt"_s, true)) << Str(ftp->IndyError());
    // The state on the disk is the same in both cases, so just the number of RNTO commands shows
    // whether the client repeated the rename.
    EXPECT_TRUE(Exists(u"/new.txt"_s));
    EXPECT_FALSE(Exists(u"/old.txt"_s));
    EXPECT_EQ(Commands().count(u"RNTO new.txt"_s), GetParam().Renames);
    EXPECT_TRUE(ProtocolLog().contains(u"Trying to reconnect"_s));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtFtpRenameDrop,
                         ::testing::Values(TRenameDrop {"BeforeTheRename", u"--drop-before", 2},
                                           TRenameDrop {"AfterTheRename", u"--drop-after", 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Looks into the listing before deleting: 0 means that the name is not listed, 1 that it was
// deleted and -1 that the server refused.
TEST_F(ExtFtpDirs, DeleteExistingFileTellsMissingFromDeletedFromRefused)
{
    MakeFile(u"/there.txt"_s);
    MakeFile(u"/locked.txt"_s);
    auto ftp = Connect({u"--keep"_s, u"locked.txt"_s});
    EXPECT_EQ(ftp->DeleteExistingFile(u"missing.txt"_s), 0);
    EXPECT_EQ(ftp->DeleteExistingFile(u"there.txt"_s), 1);
    EXPECT_FALSE(Exists(u"/there.txt"_s));
    EXPECT_EQ(ftp->DeleteExistingFile(u"locked.txt"_s), -1);
    EXPECT_TRUE(Exists(u"/locked.txt"_s));
    // The listing that said "there" is outdated by the deletion.
    EXPECT_EQ(ftp->DeleteExistingFile(u"there.txt"_s), 0);
}

// The results differ from those of DeleteExistingFile: 2 means that the file is not listed in the
// sub-directory, 1 that it was deleted, and 0 that the sub-directory itself is missing. The client
// is back in /start after each of them.
TEST_F(ExtFtpDirs, DeleteSubDirFileDeletesOnlyWhatIsListedThere)
{
    MakeFile(u"/start/sub/f.txt"_s);
    MakeFile(u"/start/g.txt"_s);
    auto ftp = Connect();
    Enter(*ftp, u"/start"_s);
    // g.txt lies in /start and not in sub, so it must be neither found nor deleted.
    EXPECT_EQ(ftp->DeleteSubDirFile(u"sub"_s, u"g.txt"_s), 2);
    EXPECT_TRUE(Exists(u"/start/g.txt"_s));
    EXPECT_EQ(ftp->DeleteSubDirFile(u"sub"_s, u"f.txt"_s), 1);
    EXPECT_FALSE(Exists(u"/start/sub/f.txt"_s));
    EXPECT_EQ(ftp->DeleteSubDirFile(u"missing"_s, u"f.txt"_s), 0);
    EXPECT_EQ(ftp->CurrentDir(), u"/start"_s);
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

// The listing in the sub-directory loses the connection: the reconnect must list it again, not
// the directory above, which holds a file of the same name.
TEST_F(ExtFtpDirs, DeleteSubDirFileAfterADropListsTheSubDirectory)
{
    MakeFile(u"/start/sub/other.txt"_s);
    MakeFile(u"/start/f.txt"_s);
    auto ftp = Connect({u"--drop-before"_s, u"MLSD"_s});
    Enter(*ftp, u"/start"_s);
    // Listing /start by mistake would find f.txt there and give another result than 2.
    EXPECT_EQ(ftp->DeleteSubDirFile(u"sub"_s, u"f.txt"_s), 2);
    EXPECT_TRUE(ProtocolLog().contains(u"Trying to reconnect"_s));
    EXPECT_TRUE(Exists(u"/start/f.txt"_s));
    EXPECT_EQ(Pwd(*ftp), u"/start"_s);
}

// ---- names ----

TEST_F(ExtFtpDirs, NamesWithBlanksGoInQuotes)
{
    MakeFile(u"/my dir/a b.txt"_s);
    // The commands carry quotes but the names on the disk do not, so the server is told to remove
    // them.
    auto ftp = Connect({u"--unquote"_s}, true);
    // The path is sent level by level, so each level gets quotes of its own: CWD "my dir" and then
    // MKD "sub dir", never one pair around both.
    ASSERT_TRUE(ftp->ForceDir(u"my dir/sub dir"_s)) << Str(ftp->IndyError());
    EXPECT_TRUE(QFileInfo(FRoot + u"/my dir/sub dir"_s).isDir());
    EXPECT_EQ(ftp->CurrentDir(), u"/my dir/sub dir"_s);
    ftp->ForceDirUp();
    EXPECT_EQ(ftp->CurrentDir(), u"/"_s);
    EXPECT_EQ(ftp->DirFiles(u"my dir"_s), 1);
    ASSERT_TRUE(ftp->ChangeToDir(u"my dir"_s));
    ASSERT_TRUE(ftp->RenameFile(u"a b.txt"_s, u"c d.txt"_s, true)) << Str(ftp->IndyError());
    EXPECT_TRUE(Exists(u"/my dir/c d.txt"_s));
    ASSERT_TRUE(ftp->ChangeOneDirUp());
    int count = 0;
    ASSERT_TRUE(ftp->DeleteTree(u"my dir"_s, true, count)) << Str(ftp->IndyError());
    // Just c d.txt is a file; the empty "sub dir" is removed but not counted.
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Exists(u"/my dir"_s));
    // Read at the end, because the DELE and RMD commands come from DeleteTree above.
    const QString cmds = Commands();
    for (const char16_t* sent : {u"CWD \"my dir\"", u"MKD \"sub dir\"", u"RNFR \"a b.txt\"",
                                 u"RNTO \"c d.txt\"", u"DELE \"c d.txt\"", u"RMD \"my dir\""})
        EXPECT_TRUE(cmds.contains(S(sent))) << Str(S(sent)) << "\n" << Str(cmds);
}

TEST_F(ExtFtpDirs, ReplacedCharactersAreSentEscapedAndReadBack)
{
    // Makes the colon a character that may not be sent as it is. It travels as %003A, its code in
    // four hexadecimal digits, so "a:b" is a%003Ab on the server.
    auto ftp = Connect({}, false, u":"_s);
    ASSERT_TRUE(ftp->ForceDir(u"a:b/c"_s)) << Str(ftp->IndyError());
    EXPECT_TRUE(QFileInfo(FRoot + u"/a%003Ab/c"_s).isDir());
    // The directory is known by its local name.
    EXPECT_EQ(ftp->CurrentDir(), u"/a:b/c"_s);
    ASSERT_TRUE(ftp->ForceDirUp());
    // Files made directly on the disk need the escaped spelling, as the server knows no other;
    // calls to the client use the colon.
    MakeFile(u"/a%003Ab/x%003A1.txt"_s);
    EXPECT_EQ(ftp->DirFiles(u"a:b"_s), 1);
    ASSERT_TRUE(ftp->ChangeToDir(u"a:b"_s));
    EXPECT_EQ(ftp->CurrentDir(), u"/a:b"_s);
    // Both names of a rename are escaped, the old one for RNFR and the new one for RNTO.
    ASSERT_TRUE(ftp->RenameFile(u"x:1.txt"_s, u"y:2.txt"_s, true)) << Str(ftp->IndyError());
    EXPECT_TRUE(Exists(u"/a%003Ab/y%003A2.txt"_s));
    ASSERT_TRUE(ftp->ChangeOneDirUp());
    MakeFile(u"/a%003Ab/z%003A3.txt"_s);
    // The name has to be turned back when the listing is read, or z:3.txt would not be found in it
    // and the result would be 2.
    EXPECT_EQ(ftp->DeleteSubDirFile(u"a:b"_s, u"z:3.txt"_s), 1);
    EXPECT_FALSE(Exists(u"/a%003Ab/z%003A3.txt"_s));
    int count = 0;
    ASSERT_TRUE(ftp->DeleteTree(u"a:b"_s, true, count)) << Str(ftp->IndyError());
    // y:2.txt is the one file left by now; the directory c made at the start is empty and does not
    // count.
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Exists(u"/a%003Ab"_s));
}

// ---- vsftpd: LIST only, no paths in its replies to CWD ----

TEST(ExtFtpDirsVsftpd, ForceDirAndDeleteTreeInItsWritableFolder)
{
    if (TVsftpd::Program().isEmpty())
        GTEST_SKIP() << "vsftpd is not installed (tools/setup installs it)";
    // QTemporaryDir makes its folder accessible to the owner alone. The mode 0755 set below lets a
    // server that runs under another account pass through it.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath(u"anon"_s);
    QDir().mkpath(root + u"/up"_s);
    // The anonymous root must not be writable; the folder inside takes the changes.
    ::chmod(QFile::encodeName(root).constData(), 0555);
    ::chmod(QFile::encodeName(root + u"/up"_s).constData(), 0777);
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    // Declared after the temporary folder and before the client, so they go in reverse order: the
    // client, then the server, then the folder it serves.
    TVsftpd vs;
    const int port = vs.Start(tmp.path(), root, false);
    ASSERT_GT(port, 0);
    TFtpConnectParams p;
    p.Host = u"127.0.0.1"_s;
    p.Port = port;
    p.Username = u"anonymous"_s;
    p.SecureMode = 2;
    // The certificate is accepted by comparing its fingerprint with the one the test server
    // reports for itself, so no certificate authority is needed.
    p.CertVerify = pvFingerprint;
    p.Fingerprint = vs.Cert.Md5();
    p.ConnTimeout = 10000;
    p.ResponseTimeOut = 10000;
    TExtFtp ftp;
    ftp.SetParams(p);
    ASSERT_TRUE(ftp.DoConnect(1, true)) << Str(ftp.IndyError());
    // "up" exists and is entered, n1 and n2 are made in it. That counts three levels, which is why
    // ForceDirUp below ends in the root.
    ASSERT_TRUE(ftp.ForceDir(u"up/n1/n2"_s)) << Str(ftp.IndyError());
    EXPECT_EQ(ftp.CurrentDir(), u"/up/n1/n2"_s);
    EXPECT_TRUE(QFileInfo(root + u"/up/n1/n2"_s).isDir());
    // Written straight to the disk, one file in n1 and one in n2, so both the count of DirFiles
    // and that of DeleteTree must be 2.
    WriteFile(root + u"/up/n1/f1"_s, "1");
    WriteFile(root + u"/up/n1/n2/f2"_s, "2");
    ::chmod(QFile::encodeName(root + u"/up/n1/f1"_s).constData(), 0666);
    ::chmod(QFile::encodeName(root + u"/up/n1/n2/f2"_s).constData(), 0666);
    ASSERT_TRUE(ftp.ForceDirUp());
    EXPECT_EQ(ftp.CurrentDir(), u"/"_s);
    // Makes "up" the starting point, to which DeleteTree has to return once n1 is gone.
    ASSERT_TRUE(ftp.ChangeToDir(u"up"_s));
    EXPECT_EQ(ftp.DirFiles(u"n1"_s), 2);
    int count = 0;
    ASSERT_TRUE(ftp.DeleteTree(u"n1"_s, true, count)) << Str(ftp.IndyError());
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(QFileInfo::exists(root + u"/up/n1"_s));
    EXPECT_EQ(ftp.CurrentDir(), u"/up"_s);
    ftp.Disconnect();
}

} // namespace
