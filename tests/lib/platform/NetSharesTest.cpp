#include "platform/NetShares.h"

#include "platform/WinError.h"

#include "FakeGio.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

TEST(NetSharesTest, NetPathsAndGvfsNames)
{
    struct TCase
    {
        QString Path;
        bool Ok;
        QString Server, Share, Rest, Remote;
    } cases[] = {
        {u"//nas/data"_s, true, u"nas"_s, u"data"_s, QString(), u"//nas/data"_s},
        {u"//nas/data/"_s, true, u"nas"_s, u"data"_s, QString(), u"//nas/data"_s},
        {u"//nas/data/a/b/"_s, true, u"nas"_s, u"data"_s, u"a/b"_s, u"//nas/data"_s},
        {u"//nas"_s, false, {}, {}, {}, {}},
        {u"//nas/"_s, false, {}, {}, {}, {}},
        {u"/home/u"_s, false, {}, {}, {}, {}},
        {QString(), false, {}, {}, {}, {}},
    };
    for (const TCase& c : cases) {
        TNetPathParts parts;
        EXPECT_EQ(SplitNetPath(c.Path, parts), c.Ok) << Str(c.Path);
        EXPECT_EQ(parts.Server, c.Server);
        EXPECT_EQ(parts.Share, c.Share);
        EXPECT_EQ(parts.Rest, c.Rest);
        EXPECT_EQ(NetRemoteName(c.Path), c.Remote);
    }

    TGvfsShare s;
    ASSERT_TRUE(
        ParseGvfsShareName(u"smb-share:domain=HOME,server=nas,share=my%20data,user=bob"_s, s));
    EXPECT_EQ(s.Server, u"nas"_s);
    EXPECT_EQ(s.Share, u"my data"_s);
    EXPECT_EQ(s.User, u"bob"_s);
    EXPECT_EQ(s.Domain, u"HOME"_s);
    EXPECT_FALSE(ParseGvfsShareName(u"sftp:host=nas,user=bob"_s, s));
    EXPECT_FALSE(ParseGvfsShareName(u"smb-share:server=nas"_s, s));
}

namespace {

class GioNetSharesTest : public ::testing::Test
{
protected:
    TFakeGio FGio;
    QTemporaryDir& FBin = FGio.Bin;
    const QString FLog = FGio.LogFile;

    QString Read(const QString& file) const { return TFakeGio::Read(file); }
    QStringList Log() const { return FGio.Log(); }
};

} // namespace

TEST_F(GioNetSharesTest, AccountGoesToTheMountPromptsOnly)
{
    TGioNetShares gio;
    EXPECT_EQ(gio.GvfsRoot(), qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/gvfs"_s);
    ASSERT_EQ(gio.AddConnection(u"//nas/data"_s, u"HOME\\bob"_s, u"secret"_s, ncTemporary), 0u);
    EXPECT_EQ(Log(),
              (QStringList {u"ARGV [mount] [smb://HOME;bob@nas/data/]"_s,
                            u"STDIN [bob] [HOME] [secret]"_s}));
    // The password is on standard input only: not on a command line, not in the environment.
    EXPECT_FALSE(Log().first().contains(u"secret"_s));
    EXPECT_FALSE(Read(FLog + u".env"_s).contains(u"secret"_s));

    const QString dir = gio.GvfsRoot() + u"/smb-share:domain=HOME,server=nas,share=data,user=bob"_s;
    EXPECT_EQ(gio.LocalPath(u"//NAS/data/backup/daily"_s), dir + u"/backup/daily"_s);
    QString user;
    EXPECT_EQ(gio.GetUser(u"//nas/data"_s, user), 0u);
    EXPECT_EQ(user, u"HOME\\bob"_s);
    QString remote;
    EXPECT_EQ(gio.GetConnection(dir + u"/backup"_s, remote), 0u);
    EXPECT_EQ(remote, u"//nas/data"_s);
    // The same account again: already connected.
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, u"HOME\\bob"_s, u"secret"_s, ncTemporary),
              ERROR_ALREADY_ASSIGNED);

    EXPECT_EQ(gio.CancelConnection(u"//nas/data/"_s, false), 0u);
    EXPECT_EQ(Log().last(), u"ARGV [mount] [-u] [smb://HOME;bob@nas/data/]"_s);
    EXPECT_TRUE(gio.LocalPath(u"//nas/data"_s).isEmpty());
    EXPECT_EQ(gio.GetUser(u"//nas/data"_s, user), ERROR_NOT_CONNECTED);
    EXPECT_EQ(gio.CancelConnection(u"//nas/data"_s, false), ERROR_NOT_CONNECTED);
}

TEST_F(GioNetSharesTest, RefusalsAndUnreachableShares)
{
    TGioNetShares gio;
    // A wrong password is not typed again: the second prompt gets the end of the input.
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, u"bob"_s, u"wrong"_s, ncTemporary),
              ERROR_LOGON_FAILURE);
    EXPECT_FALSE(Read(FLog).contains(u"AGAIN"_s));
    // No password known: the prompt for it ends the input.
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, u"bob"_s, std::nullopt, 0), ERROR_LOGON_FAILURE);
    EXPECT_EQ(gio.AddConnection(u"//nohost/data"_s, u"bob"_s, u"secret"_s, 0), ERROR_BAD_NETPATH);
    EXPECT_TRUE(gio.LocalPath(u"//nas/data"_s).isEmpty());

    // What could shift gio's answers is refused before it runs.
    const int runs = int(Log().size());
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, u"bob"_s, u"secret\nx"_s, 0),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, u"bob"_s, QString(300, u'p'), 0),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(gio.AddConnection(u"//nas"_s, u"bob"_s, u"secret"_s, 0), ERROR_BAD_NET_NAME);
    // Interactive without a prompt: cancelled, nothing run.
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, QString(), std::nullopt, ncInteractive | ncPrompt),
              ERROR_CANCELLED);
    EXPECT_EQ(Log().size(), runs);

    // Without gio there is no share support.
    qputenv("PATH", FBin.filePath(u"none"_s).toUtf8());
    EXPECT_EQ(gio.AddConnection(u"//nas/data"_s, u"bob"_s, u"secret"_s, 0), ERROR_BAD_NETPATH);
}

TEST_F(GioNetSharesTest, LocalPathsOnLocalFileSystemsHaveNoShare)
{
    TGioNetShares gio;
    QString remote = u"x"_s;
    EXPECT_EQ(gio.GetConnection(QDir::homePath(), remote), ERROR_NOT_CONNECTED);
    EXPECT_TRUE(remote.isEmpty());
}

// The folder a share has below the GVfs root while it is mounted names the share, but is not a
// connection while it is missing: its remote name comes back with "not connected".
TEST_F(GioNetSharesTest, ShareFolderOfAShareNotMountedIsNoConnection)
{
    TGioNetShares gio;
    const QString dir = gio.GvfsRoot() + u"/smb-share:server=nas,share=data,user=bob"_s;
    QString remote;
    EXPECT_EQ(gio.GetConnection(dir + u"/Backup"_s, remote), ERROR_NOT_CONNECTED);
    EXPECT_EQ(remote, u"//nas/data"_s);
    EXPECT_EQ(gio.GetConnection(dir, remote), ERROR_NOT_CONNECTED);

    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_EQ(gio.GetConnection(dir + u"/Backup"_s, remote), 0u);
    EXPECT_EQ(remote, u"//nas/data"_s);
}
