/*
 * Gives a backup run its FTP client and turns uploads and compares into workers for the run. The
 * settings are stored here as well as in the client, because a client can be replaced during the
 * run: MakeClient builds the next one, and Configure fills it from the stored values. Methods that
 * act on the server take the client from Client(), apart from Disconnect, while plain queries look
 * at Current() and return a neutral value when there is none. The two transfer workers borrow the
 * client and note its folder first, so that a successor continues there. DoConnect comes after
 * SetParams and keeps the certificate fingerprint that later clients are held to.
 */
#include "engine/ExtRunFtp.h"

#include "files/WinCopyThread.h"
#include "services/FtpThreads.h"

#include <QBuffer>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// A transfer thread as the run's worker: the bytes it moved, and the failure as the text of
// the client it was lent.
template<class TThread> class TFtpCopyWorker : public TFileCopyWorker
{
public:
    // The loans move into the base class together with the thread, while FFtp is only a reference:
    // the client has to outlive this worker.
    TFtpCopyWorker(std::unique_ptr<TThread> thread, TExtFtp& ftp, TLoans loans)
        : TFileCopyWorker(std::unique_ptr<TWorkerThread>(thread.release()), std::move(loans))
        , FFtp(ftp)
    {
    }
    qint64 TransferredSize() const override
    {
        // The cast is unchecked and holds because the constructor accepts nothing but a TThread
        // for the base class to keep.
        return static_cast<const TThread*>(Thread())->FileSize();
    }
    QString ErrorText() const override { return FFtp.IndyError(); }

private:
    TExtFtp& FFtp;
};

} // namespace

// The factory captures this, so the object must stay at its address for as long as FClient may
// call it.
TExtRunFtp::TExtRunFtp(TCertInfos certs, TConfirmPeerCert confirm)
    : FCerts(std::move(certs))
    , FConfirm(std::move(confirm))
    , FClient([this] { return MakeClient(); })
{
}

TExtRunFtp::~TExtRunFtp() = default;

std::shared_ptr<TExtFtp> TExtRunFtp::MakeClient()
{
    // Only the certificate files and their password go in through the constructor. Everything that
    // can change during the run follows in Configure.
    auto ftp = std::make_shared<TExtFtp>(FCerts.CertDir, FCerts.RootCertFile, FCerts.CertFile,
                                         FCerts.KeyFile, FCerts.Password);
    Configure(*ftp);
    // The run goes on where the given-up client was, never in the login folder of the new
    // connection: whatever the run does first reconnects into this folder.
    ftp->SetCurrentDir(FLastDir);
    return ftp;
}

// Runs on new clients and, through SetParams, on one already in use, so a setting that no longer
// applies has to be reset and not just left out.
void TExtRunFtp::Configure(TExtFtp& ftp) const
{
    ftp.SetTempDir(FTempDir);
    if (!FLogName.isEmpty())
        ftp.SetLogname(FLogName);
    ftp.OnConfirmCert = FConfirm;
    // Before the first SetParams there is no server to describe: the client gets its temporary
    // folder, log name and confirmation callback, and keeps its own defaults for the rest.
    if (!FHaveParams)
        return;
    ftp.SetParams(FtpConnectParams(FParams));
    ftp.Password = TSecretText(FParams.Password);
    if (FParams.Proxy.Mode != 0) {
        ftp.Proxy.ProxyType = FParams.Proxy.Mode;
        ftp.Proxy.Host = FParams.Proxy.Server;
        ftp.Proxy.Port = FParams.Proxy.Port;
        ftp.Proxy.Username = FParams.Proxy.Username;
        ftp.Proxy.Password = TSecretText(FParams.Proxy.Password);
    } else {
        // Without this a client set up earlier with a proxy would keep it after parameters with
        // proxy mode 0.
        ftp.Proxy = TFtpProxySettings();
    }
    // A later client of the same run meets the certificate the first one accepted: it is
    // compared, nobody is asked again.
    if (!FAcceptedFingerprint.isEmpty()
        && (FParams.CertVerify == pvConfirm || FParams.CertVerify == pvFingerprint)) {
        // Example: with pvConfirm the first connection may ask through FConfirm, and DoConnect
        // stores the fingerprint. The next client then gets pvFingerprint with that value in place
        // of pvConfirm. Other verification modes are left as the parameters set them.
        ftp.VerifyPeerMode = pvFingerprint;
        ftp.PeerFingerprint = FAcceptedFingerprint;
    }
}

TExtFtp& TExtRunFtp::Client()
{
    return *FClient.Get();
}

// Without a client the answer is true, so TLS counts as available until a client says otherwise.
bool TExtRunFtp::TlsAvailable() const
{
    const TExtFtp* ftp = Current();
    return ftp ? ftp->CanUseTls() : true;
}

bool TExtRunFtp::IsSecure() const
{
    const TExtFtp* ftp = Current();
    return ftp && ftp->IsSecure();
}

void TExtRunFtp::SetTempDir(const QString& dir)
{
    // Stored as well as passed on, since a later client gets the folder from FTempDir in
    // Configure.
    FTempDir = dir;
    Client().SetTempDir(dir);
}

void TExtRunFtp::SetLogName(const QString& fileName)
{
    FLogName = fileName;
    Client().SetLogname(fileName);
}

void TExtRunFtp::SetParams(const TFtpParams& params)
{
    FParams = params;
    FHaveParams = true;
    Configure(Client());
}

bool TExtRunFtp::DoConnect(int attempts)
{
    TExtFtp& ftp = Client();
    const bool ok = ftp.DoConnect(attempts, true);
    // A failed or unencrypted connection leaves an earlier fingerprint in place.
    if (ok && ftp.IsSecure()
        && (FParams.CertVerify == pvConfirm || FParams.CertVerify == pvFingerprint))
        FAcceptedFingerprint = ftp.Fingerprint();
    return ok;
}

int TExtRunFtp::GreetingCode() const
{
    // The client connects only after a greeting 220.
    const TExtFtp* ftp = Current();
    // The code is derived, not read from a reply: 220 while connected with a greeting text,
    // otherwise 0, also after the connection was closed.
    return ftp && ftp->Connected() && !ftp->Greeting().isEmpty() ? 220 : 0;
}

QStringList TExtRunFtp::GreetingText() const
{
    const TExtFtp* ftp = Current();
    return ftp ? ftp->Greeting() : QStringList();
}

int TExtRunFtp::SendCmd(const QString& command, QStringList& reply)
{
    // Cleared first so that the lines of an earlier command cannot pass for this reply.
    reply.clear();
    return Client().SendCmd(command, &reply);
}

QString TExtRunFtp::Capabilities() const
{
    const TExtFtp* ftp = Current();
    return ftp ? ftp->CapabilitiesString() : QString();
}

bool TExtRunFtp::SetRemoteDir(const QString& dir)
{
    return Client().SetRemoteDir(dir);
}

bool TExtRunFtp::ForceDir(const QString& dir)
{
    return Client().ForceDir(dir);
}

QString TExtRunFtp::CurrentDir() const
{
    const TExtFtp* ftp = Current();
    // Without a client this is the folder noted when the last transfer worker was made, the same
    // one MakeClient gives to the next client.
    return ftp ? ftp->CurrentDir() : FLastDir;
}

int TExtRunFtp::LastReplyCode() const
{
    const TExtFtp* ftp = Current();
    return ftp ? ftp->LastResponseCode() : 0;
}

QString TExtRunFtp::LastErrorText() const
{
    TExtFtp* ftp = FClient.Current();
    return ftp ? ftp->IndyError() : QString();
}

int TExtRunFtp::Flush(const QByteArray& data, const QString& name, bool append)
{
    QBuffer source;
    // The data must be set before opening: QBuffer ignores setData on an open buffer.
    source.setData(data);
    if (!source.open(QIODevice::ReadOnly))
        return rcFtpWrite;
    return Client().Flush(source, name, append);
}

bool TExtRunFtp::FtpFileExists(const QString& name)
{
    return Client().FtpFileExists(name);
}

int TExtRunFtp::Fill(const QString& name, QByteArray& data)
{
    QBuffer dest;
    if (!dest.open(QIODevice::WriteOnly))
        return rcFtpRead;
    const int rc = Client().Fill(name, dest);
    // After a failure the caller gets an empty array, never the part received so far.
    data = rc == 0 ? dest.data() : QByteArray();
    return rc;
}

namespace {

// The client's tree walks raise when a listing on the way fails. For the run that is a deletion
// that failed, with the server's text, and the walk goes on from the folder it started in.
bool GuardedTreeWalk(TExtFtp& ftp, const std::function<bool()>& walk)
{
    // Taken before the walk, which changes folders on its way and may raise in any of them.
    const QString start = ftp.CurrentDir();
    try {
        return walk();
    } catch (const EFtpError& e) {
        // Stores the text of the exception in the client, where LastErrorText finds it.
        ftp.SetIndyError(e.Message);
        // The result is ignored because the walk already counts as failed. An empty start folder
        // is skipped, as there is nothing to go back to.
        if (!start.isEmpty())
            (void)ftp.ChangeToDir(start);
        return false;
    }
}

} // namespace

bool TExtRunFtp::DeleteTree(const QString& dir, bool recursive, int& count)
{
    // Starts from 0 on every call, unlike RemoveTree, which adds to the caller's count.
    count = 0;
    if (recursive) {
        TExtFtp& ftp = Client();
        return GuardedTreeWalk(ftp, [&] { return ftp.DeleteTree(dir, false, count); });
    }
    // Only the files of Dir itself: its subfolders stay, and so does the current folder.
    TExtFtp& ftp = Client();
    const QString start = ftp.CurrentDir();
    if (!ftp.ChangeToDir(dir))
        return false;
    TFileList files;
    bool ok = ftp.GetFileList(files);
    if (ok) {
        for (const QString& name : files.Names()) {
            // The first refusal ends the loop. With five files and the third refused, count is 2,
            // the last two are not tried and the result is false.
            if (!ftp.DeleteFile(name, false)) {
                ok = false;
                break;
            }
            ++count;
        }
    }
    // The listing may still name the files just deleted, so it must not be used again.
    ftp.ValidDirectoryListing = false;
    // The change back stands first in the condition so that it also happens when a deletion
    // failed. If it fails itself, the result is false even with all files deleted.
    return ftp.ChangeToDir(start) && ok;
}

int TExtRunFtp::DeleteEmptyDirs(const QString& dir, const std::function<bool()>& cancelled)
{
    int count = 0;
    TExtFtp& ftp = Client();
    (void)GuardedTreeWalk(ftp, [&] {
        // An empty std::function would throw when called, so a missing cancel check becomes one
        // that never cancels.
        return ftp.DeleteEmptyDirs(dir, false, count,
                                   cancelled ? cancelled : [] { return false; });
    });
    // The result of the walk is dropped: after a failure this is the count reached until then, and
    // only LastErrorText tells of the error.
    return count;
}

bool TExtRunFtp::ReConnect(const QString& dir)
{
    // Same as ReConnectListed with updateList true.
    return Client().ReConnect(dir, true, true);
}

void TExtRunFtp::Disconnect()
{
    // Asks for the current client only, so that no new one is made just to be disconnected.
    if (TExtFtp* ftp = FClient.Current())
        ftp->Disconnect();
}

bool TExtRunFtp::ReConnectListed(const QString& dir, bool updateList)
{
    return Client().ReConnect(dir, true, updateList);
}

bool TExtRunFtp::ChangeToDir(const QString& dir)
{
    return Client().ChangeToDir(dir);
}

bool TExtRunFtp::ChangeOneDirUp()
{
    return Client().ChangeOneDirUp();
}

int TExtRunFtp::ChangeToNewDir(const QString& name)
{
    return Client().ChangeToNewDir(name);
}

bool TExtRunFtp::MakeDir(const QString& name)
{
    // MKD without entering: the client's way is to create and enter, then go back up.
    TExtFtp& ftp = Client();
    const int r = ftp.ChangeToNewDir(name);
    if (r < 0)
        return false;
    // A failed way back up also gives false, although the folder was entered by then.
    return ftp.ChangeOneDirUp();
}

bool TExtRunFtp::DeleteDir(const QString& name)
{
    return Client().DeleteDir(name);
}

bool TExtRunFtp::RemoveTree(const QString& name, int& count)
{
    int deleted = 0;
    TExtFtp& ftp = Client();
    const bool ok = GuardedTreeWalk(ftp, [&] { return ftp.DeleteTree(name, true, deleted); });
    // Added even when the walk failed, so that a caller removing several trees keeps a true total.
    count += deleted;
    return ok;
}

int TExtRunFtp::DirFiles(const QString& name)
{
    return Client().DirFiles(name);
}

bool TExtRunFtp::GetFileList()
{
    return Client().GetFileList();
}

bool TExtRunFtp::GetFileList(TFileList& list)
{
    return Client().GetFileList(list);
}

bool TExtRunFtp::GetDirList(TDirectoryList& list)
{
    return Client().GetDirList(list);
}

void TExtRunFtp::InvalidateListing()
{
    Client().ValidDirectoryListing = false;
}

int TExtRunFtp::CheckTimeStamp(const QString& name, TDateTime tm, int delta, TDateTime& fdt)
{
    return Client().CheckTimeStamp(name, tm, delta, fdt);
}

bool TExtRunFtp::CheckSize(const QString& name, qint64 size)
{
    return Client().CheckSize(name, size);
}

FILETIME TExtRunFtp::GetLocalFileTime(const TFileList& list, const QString& name)
{
    return Client().GetLocalFileTime(list, name);
}

bool TExtRunFtp::SetTimeStampFromFile(const QString& source, const QString& name, bool checkTime)
{
    return Client().SetTimeStampFromFile(source, name, checkTime);
}

int TExtRunFtp::DeleteExistingFile(const QString& name)
{
    return Client().DeleteExistingFile(name);
}

bool TExtRunFtp::DeleteFile(const QString& name, bool initListing)
{
    return Client().DeleteFile(name, initListing);
}

int TExtRunFtp::DeleteSubDirFile(const QString& dir, const QString& name)
{
    return Client().DeleteSubDirFile(dir, name);
}

bool TExtRunFtp::RenameFile(const QString& oldName, const QString& newName, bool initListing)
{
    return Client().RenameFile(oldName, newName, initListing);
}

QString TExtRunFtp::ModifyName(const QString& name) const
{
    const TExtFtp* ftp = Current();
    // Without a client the name comes back unchanged.
    return ftp ? ftp->ModifyName(name) : name;
}

QString TExtRunFtp::ChangeDirResponse() const
{
    const TExtFtp* ftp = Current();
    return ftp ? ftp->ChangeDirResponse() : QString();
}

QString TExtRunFtp::LastResponseString() const
{
    const TExtFtp* ftp = Current();
    return ftp ? ftp->LastResponseString() : QString();
}

std::unique_ptr<TCopyWorker> TExtRunFtp::MakeUploadWorker(const TFtpTransferJob& job,
                                                          TEncryption* encryption, TLoans loans)
{
    TExtFtp* ftp = loans.Borrow(FClient);
    // Noted before the transfer begins: should the client be given up during it, MakeClient puts
    // its successor into this folder.
    FLastDir = ftp->CurrentDir();
    // Verification is never the upload's own: a compare worker does it.
    TCopyOptions options;
    // Each switch is merged into the bits, so both kinds of compression can be set together.
    if (job.Compress)
        options.Bits |= TCopyOptions {coCompress}.Bits;
    if (job.ZipCompress)
        options.Bits |= TCopyOptions {coZipCompress}.Bits;
    auto thread = std::make_unique<TWriteFtpThread>(ftp, job.LocalName, job.RemoteDir,
                                                    job.RemoteName, encryption, options, true,
                                                    job.BufferSize, job.Priority);
    // The loans are moved on to the worker, so the borrowing does not end with this method.
    return std::make_unique<TFtpCopyWorker<TWriteFtpThread>>(std::move(thread), *ftp,
                                                             std::move(loans));
}

std::unique_ptr<TCopyWorker> TExtRunFtp::MakeCompareWorker(const TFtpTransferJob& job,
                                                           TEncryption* encryption, TLoans loans)
{
    TExtFtp* ftp = loans.Borrow(FClient);
    FLastDir = ftp->CurrentDir();
    // Here the remote name comes before the local one, the reverse of the upload. The thread also
    // takes the expected file size and the compression switches as plain flags, and is not given
    // the job's RemoteDir.
    auto thread = std::make_unique<TCompareFtpThread>(
        ftp, job.RemoteName, job.LocalName, job.FileSize, encryption, job.Compress, job.ZipCompress,
        true, job.BufferSize, job.Priority);
    return std::make_unique<TFtpCopyWorker<TCompareFtpThread>>(std::move(thread), *ftp,
                                                               std::move(loans));
}

} // namespace qv
