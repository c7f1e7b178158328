// The run's FTP client around the suite's client TExtFtp: every operation of the run maps to
// the client's, and the transfer workers of single files are the client's transfer threads.
// The client is lent to the workers; after a worker was given up it keeps its client, and the
// run goes on with a fresh one made from the same settings, which connects on the next
// reconnect into the folder the run works in.
#pragma once

#include "engine/CopySupervisor.h"
#include "engine/RunFtp.h"
#include "services/ExtFtp.h"
#include "task/FtpParams.h"

#include <QString>

#include <memory>

namespace qv {

class TExtRunFtp : public TRunFtp
{
public:
    // Certs: the client-certificate set; Confirm: asks the user about a certificate (null or
    // refusing when nobody can be asked).
    explicit TExtRunFtp(TCertInfos certs, TConfirmPeerCert confirm = {});
    ~TExtRunFtp() override;
    TExtRunFtp(const TExtRunFtp&) = delete;
    TExtRunFtp& operator=(const TExtRunFtp&) = delete;

    // The client lent now (made when none is).
    TExtFtp& Client();

    bool TlsAvailable() const override;
    bool IsSecure() const override;
    void SetTempDir(const QString& dir) override;
    void SetLogName(const QString& fileName) override;
    void SetParams(const TFtpParams& params) override;
    bool DoConnect(int attempts) override;
    int GreetingCode() const override;
    QStringList GreetingText() const override;
    int SendCmd(const QString& command, QStringList& reply) override;
    QString Capabilities() const override;
    bool SetRemoteDir(const QString& dir) override;
    bool ForceDir(const QString& dir) override;
    QString CurrentDir() const override;
    int LastReplyCode() const override;
    QString LastErrorText() const override;

    [[nodiscard]] int Flush(const QByteArray& data, const QString& name, bool append) override;
    bool FtpFileExists(const QString& name) override;
    [[nodiscard]] int Fill(const QString& name, QByteArray& data) override;

    bool DeleteTree(const QString& dir, bool recursive, int& count) override;
    int DeleteEmptyDirs(const QString& dir, const std::function<bool()>& cancelled) override;
    bool ReConnect(const QString& dir) override;
    void Disconnect() override;

    bool ReConnectListed(const QString& dir, bool updateList) override;
    bool ChangeToDir(const QString& dir) override;
    bool ChangeOneDirUp() override;
    int ChangeToNewDir(const QString& name) override;
    bool MakeDir(const QString& name) override;
    bool DeleteDir(const QString& name) override;
    bool RemoveTree(const QString& name, int& count) override;
    int DirFiles(const QString& name) override;
    bool GetFileList() override;
    bool GetFileList(TFileList& list) override;
    bool GetDirList(TDirectoryList& list) override;
    void InvalidateListing() override;
    int CheckTimeStamp(const QString& name, TDateTime tm, int delta, TDateTime& fdt) override;
    bool CheckSize(const QString& name, qint64 size) override;
    FILETIME GetLocalFileTime(const TFileList& list, const QString& name) override;
    bool SetTimeStampFromFile(const QString& source, const QString& name, bool checkTime) override;
    int DeleteExistingFile(const QString& name) override;
    bool DeleteFile(const QString& name, bool initListing) override;
    int DeleteSubDirFile(const QString& dir, const QString& name) override;
    bool RenameFile(const QString& oldName, const QString& newName, bool initListing) override;
    QString ModifyName(const QString& name) const override;
    QString ChangeDirResponse() const override;
    QString LastResponseString() const override;

    std::unique_ptr<TCopyWorker> MakeUploadWorker(const TFtpTransferJob& job,
                                                  TEncryption* encryption, TLoans loans) override;
    std::unique_ptr<TCopyWorker> MakeCompareWorker(const TFtpTransferJob& job,
                                                   TEncryption* encryption, TLoans loans) override;

private:
    std::shared_ptr<TExtFtp> MakeClient();
    void Configure(TExtFtp& ftp) const;
    // The client lent now, for the const queries; null after a worker kept the last one.
    const TExtFtp* Current() const { return FClient.Current(); }

    TCertInfos FCerts;
    TConfirmPeerCert FConfirm;
    QString FTempDir;
    QString FLogName;
    TFtpParams FParams;
    bool FHaveParams = false;
    // The fingerprint the user accepted or the task pinned, for the clients made after the
    // first: they compare with it instead of asking again.
    QString FAcceptedFingerprint;
    // The remote directory the run was in when the last worker was lent: a fresh client
    // reconnects there.
    QString FLastDir;
    TLentObject<TExtFtp> FClient;
};

} // namespace qv
