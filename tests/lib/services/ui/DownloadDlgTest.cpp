// The window "Download file" as a download against python's http.server over TLS drives it.
#include "services/ui/DownloadDlg.h"

#include "HttpsServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// What the window showed when the download ended.
struct TShown
{
    bool Visible = false;
    QString Title, Url, FileName;
    // The bar's value is compared with 100 later, so -1 makes a window whose Finish was not
    // reached fail that check.
    int Progress = -1;
    bool Finished = false;
};

// The factory hands the window over as a unique_ptr, so the test has no window to look at
// afterwards. Finish is the last moment at which its controls can be read.
class TWatchedDownload : public TDownload
{
public:
    explicit TWatchedDownload(TShown& shown)
        : FShown(shown)
    {
    }
    void Finish() override
    {
        // Everything is copied before the base class runs, because TDownload::Finish is expected
        // to hide the window. Read afterwards, Visible would be false even for a window that had
        // been shown.
        FShown.Visible = isVisible();
        FShown.Title = windowTitle();
        FShown.Url = edURL->text();
        FShown.FileName = edFilename->text();
        FShown.Progress = pbDownload->value();
        TDownload::Finish();
        FShown.Finished = !isVisible();
    }

private:
    TShown& FShown;
};

TEST(DownloadDlgTest, TheWindowShowsTheDownloadToItsEnd)
{
    TDownload plain;
    EXPECT_EQ(plain.windowTitle(), u"Download file"_s);
    EXPECT_EQ(plain.laURL->text(), u"Download from URL:"_s);
    EXPECT_EQ(plain.laFilename->text(), u"Save as:"_s);
    EXPECT_TRUE(plain.edURL->isReadOnly());
    EXPECT_TRUE(plain.edFilename->isReadOnly());
    EXPECT_FALSE(plain.isModal());

    QTemporaryDir tmp;
    THttpsServer server;
    ASSERT_GT(server.Start(), 0);
    const QString certDir = tmp.filePath(u"certs"_s);
    QDir().mkpath(certDir);
    // The server's certificate is placed under the root file name that ssl.Init is given below.
    QFile::copy(server.Cert.PemFile, certDir + u"/qarvonroot.pem"_s);
    THttpSSLParams ssl;
    ssl.Init(certDir, u"qarvonroot.pem"_s, u"qarvon.crt"_s, u"qarvon.key"_s, TSecretText());
    // 2 << 20 is 2097152 bytes, and the python line below hashes the same number of x bytes.
    server.Put(u"dl/setup.exe"_s, QByteArray(2 << 20, 'x'));
    server.Put(u"dl/setup.sha256"_s,
               RunTool(Python,
                       {u"-c"_s,
                        u"import hashlib; print(hashlib.sha256(b'x' * (2 << 20)).hexdigest())"_s}));

    TShown shown;
    SetDownloadViewFactory([&] { return std::make_unique<TWatchedDownload>(shown); });
    const QString target = tmp.filePath(u"setup.exe"_s);
    QString error;
    EXPECT_TRUE(ExecuteDownload(u"Program update"_s, server.Url(u"dl/setup.exe"_s), target,
                                THttpProxyParams(), ssl, hcSha256, error))
        << Str(error);
    // The factory's lambda refers to the local shown, so it must be gone before this test returns.
    SetDownloadViewFactory({});
    EXPECT_TRUE(shown.Visible);
    EXPECT_EQ(shown.Title, u"Program update"_s);
    EXPECT_EQ(shown.Url, server.Url(u"dl/setup.exe"_s));
    EXPECT_EQ(shown.FileName, target);
    EXPECT_EQ(shown.Progress, 100);
    EXPECT_TRUE(shown.Finished);
}

} // namespace
