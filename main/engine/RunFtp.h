// The FTP client of a backup run as the run's units use it: the connection, remote directories,
// small transfers, the walk of the scan and of the synchronisation over the remote tree, and the
// transfer workers of single files. The FTP layer implements it around its client; tests use a
// double.
#pragma once

#include "engine/CopySupervisor.h"
#include "files/FileAttributes.h"
#include "platform/DateTime.h"
#include "services/FtpList.h"
#include "task/FtpParams.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QThread>

#include <functional>
#include <memory>

namespace qv {

class TEncryption;

// One file's transfer by a worker. Names are in local form; RemoteName lies in RemoteDir, which
// the worker changes into again after a reconnect.
struct TFtpTransferJob
{
    // Upload: the file to send; comparison: the local file to compare with.
    QString LocalName;
    QString RemoteDir;
    QString RemoteName;
    // Comparison: the size of the remote file.
    qint64 FileSize = 0;
    bool Compress = false;
    // As an archive of one entry.
    bool ZipCompress = false;
    int BufferSize = 0;
    QThread::Priority Priority = QThread::NormalPriority;
};

class TRunFtp
{
public:
    virtual ~TRunFtp() = default;

    // The client can encrypt the connection (TLS).
    virtual bool TlsAvailable() const = 0;
    // The connection is encrypted now (TLS was asked for and the server agreed).
    virtual bool IsSecure() const = 0;
    virtual void SetTempDir(const QString& dir) = 0;
    // The protocol log file of the connection.
    virtual void SetLogName(const QString& fileName) = 0;
    // The connection settings with the passwords to use, the proxy's included. The client keeps
    // them only for this connection.
    virtual void SetParams(const TFtpParams& params) = 0;
    // True when connected and logged in after at most Attempts tries.
    virtual bool DoConnect(int attempts) = 0;
    // The server's greeting: its reply code and its text lines.
    virtual int GreetingCode() const = 0;
    virtual QStringList GreetingText() const = 0;
    // Sends a raw command; the reply code, with the reply's text lines in Reply.
    virtual int SendCmd(const QString& command, QStringList& reply) = 0;
    // The features the server announced, as one text.
    virtual QString Capabilities() const = 0;
    // Changes into Dir (absolute or relative to the current directory).
    virtual bool SetRemoteDir(const QString& dir) = 0;
    // Changes into Dir, creating every missing level.
    virtual bool ForceDir(const QString& dir) = 0;
    virtual QString CurrentDir() const = 0;
    virtual int LastReplyCode() const = 0;
    // The text of the last failure.
    virtual QString LastErrorText() const = 0;

    // Transfers in the current remote directory; 0 or a file-operation code (FileErrors.h).
    // Flush stores Data as Name, replacing a file of that name unless Append is set.
    [[nodiscard]] virtual int Flush(const QByteArray& data, const QString& name, bool append) = 0;
    // The listing of the current remote directory holds a file Name.
    virtual bool FtpFileExists(const QString& name) = 0;
    [[nodiscard]] virtual int Fill(const QString& name, QByteArray& data) = 0;

    // Deletes the files below Dir (with Recursive also its subfolders and theirs); Dir itself
    // stays. Count receives the files deleted. False on the first failure.
    virtual bool DeleteTree(const QString& dir, bool recursive, int& count) = 0;
    // Removes every empty folder below Dir, bottom up, until Cancelled answers true; the
    // folders removed.
    virtual int DeleteEmptyDirs(const QString& dir, const std::function<bool()>& cancelled) = 0;
    // Connects again when the connection was closed or lost, and changes into Dir.
    virtual bool ReConnect(const QString& dir) = 0;
    // Closes the connection (while a long local step runs); ReConnect opens it again.
    virtual void Disconnect() = 0;

    // ---- The walk over the remote tree; names in local form, relative to the current remote
    // directory unless absolute.
    // ReConnect, and with UpdateList the own file list read again afterwards.
    virtual bool ReConnectListed(const QString& dir, bool updateList) = 0;
    virtual bool ChangeToDir(const QString& dir) = 0;
    virtual bool ChangeOneDirUp() = 0;
    // Enters the subdirectory Name, creating it when missing: 0 existed, 1 created, -1 failed.
    virtual int ChangeToNewDir(const QString& name) = 0;
    // Creates the one directory Name (MKD) without entering it.
    virtual bool MakeDir(const QString& name) = 0;
    virtual bool DeleteDir(const QString& name) = 0;
    // Deletes the tree Name with everything in it, Name included; Count grows by the files
    // deleted. False when a folder could not be entered or removed.
    virtual bool RemoveTree(const QString& name, int& count) = 0;
    // The files of the tree Name, counted through every level.
    virtual int DirFiles(const QString& name) = 0;
    // The listings of the current remote directory. The own list is the one the look-ups below
    // read; InvalidateListing makes the next listing ask the server again.
    virtual bool GetFileList() = 0;
    virtual bool GetFileList(TFileList& list) = 0;
    virtual bool GetDirList(TDirectoryList& list) = 0;
    virtual void InvalidateListing() = 0;
    // The remote time of Name in the own list against Tm: 0 no remote time, 1 the remote file
    // is older than Tm - Delta seconds, 2 within, 3 newer; Fdt receives the remote time.
    virtual int CheckTimeStamp(const QString& name, TDateTime tm, int delta, TDateTime& fdt) = 0;
    // The size of Name in the own list differs from Size.
    virtual bool CheckSize(const QString& name, qint64 size) = 0;
    // The local-time stamp of a file of List.
    virtual FILETIME GetLocalFileTime(const TFileList& list, const QString& name) = 0;
    // Sets the remote time of Name from the local file Source; with CheckTime a time in the
    // future becomes now.
    virtual bool SetTimeStampFromFile(const QString& source, const QString& name, bool checkTime)
        = 0;
    // 0 not there, 1 deleted, -1 delete failed.
    virtual int DeleteExistingFile(const QString& name) = 0;
    virtual bool DeleteFile(const QString& name, bool initListing) = 0;
    // Deletes Name in the subdirectory Dir: 1 deleted, 2 not listed, 0 error.
    virtual int DeleteSubDirFile(const QString& dir, const QString& name) = 0;
    virtual bool RenameFile(const QString& oldName, const QString& newName, bool initListing) = 0;
    // The server's form of a name.
    virtual QString ModifyName(const QString& name) const = 0;
    // Code, a blank and the first line of the last change of directory.
    virtual QString ChangeDirResponse() const = 0;
    // The server's last reply: its code, a blank and its first line.
    virtual QString LastResponseString() const = 0;

    // ---- Transfer workers of one file, lent this client (and the encryption object the
    // caller borrowed into Loans; null for none). Made not started: the run's supervision
    // starts them and waits for them.
    virtual std::unique_ptr<TCopyWorker> MakeUploadWorker(const TFtpTransferJob& job,
                                                          TEncryption* encryption, TLoans loans)
        = 0;
    virtual std::unique_ptr<TCopyWorker> MakeCompareWorker(const TFtpTransferJob& job,
                                                           TEncryption* encryption, TLoans loans)
        = 0;
};

} // namespace qv
