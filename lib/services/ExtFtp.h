// The FTP client of the suite: one stateful session over a control connection, with explicit
// and implicit TLS, a certificate check taken in the handshake (before the login), forced UTF-8
// names, a protocol log that never holds the password, one readable text for the last error,
// and stream transfers that reconnect and retry by themselves.
#pragma once

#include "base/CertInfo.h"
#include "base/SecretText.h"
#include "base/StringUtils.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "platform/DateTime.h"
#include "services/FtpList.h"
#include "services/FtpSocket.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// The FTP transfer results of Flush, Fill and CopyFile.
inline constexpr int rcFtpRead = FileResult(fsError, feFtpRead);
inline constexpr int rcFtpWrite = FileResult(fsError, feFtpWrite);
inline constexpr int rcFtpConnect = FileResult(fsError, feFtpConnect);
inline constexpr int rcFtpClosed = FileResult(fsError, feFtpClosed);
inline constexpr int rcFtpDataConnection = FileResult(fsError, feFtpDataConnection);
inline constexpr int rcFtpTimeout = FileResult(fsError, feFtpTimeout);

enum TFtpEncoding : int { feASCII, fe8Bit, feUtf8 };

// How the server's certificate is judged; the task files store the same numbers.
enum TPeerVerifyMode : int {
    pvNone = 0, // any certificate (the user's explicit choice; logged as a warning)
    pvConfirm = 1, // the user confirms it, before the login
    pvFingerprint = 2, // its MD5 fingerprint equals the pinned one
    pvAuthorities = 3, // the system's trusted authorities and the host name
};

// The direction of a transfer that a work event reports.
enum TFtpWorkMode : int { wmRead, wmWrite };
// During a transfer: the bytes moved so far in it; called on the thread of the transfer.
using TFtpWorkEvent = std::function<void(TFtpWorkMode mode, qint64 count)>;

// The proxy types of FTP proxies; 0 is none.
enum TFtpProxyType : int {
    fpcmNone = 0,
    fpcmUserSite = 1, // USER user@hostname
    fpcmSite = 2, // SITE hostname, after the proxy's own login
    fpcmOpen = 3, // OPEN hostname, after the proxy's own login
    fpcmUserPass = 4, // USER user@firewalluser@hostname
    fpcmTransparent = 5, // the proxy's login, then the server's
    fpcmHttpProxyWithFtp = 6, // USER hostuserID@hostname firewallUsername
};

struct TFtpProxySettings
{
    int ProxyType = fpcmNone;
    QString Host;
    int Port = 2121;
    QString Username;
    TSecretText Password;
};

// One connection's settings, as the task's FTP record gives them.
struct TFtpConnectParams
{
    QString Host;
    int Port = 21;
    QString Username;
    TSecretText Password;
    // 0 none, 1 explicit TLS when the server offers it, 2 explicit TLS required, 3 implicit.
    int SecureMode = 0;
    bool Passive = true;
    bool ForceUtf8 = false;
    bool KeepAlive = false;
    bool UseIPv6 = false;
    bool UseOpts = false;
    // EPSV and EPRT before PASV and PORT.
    bool UseExts = false;
    bool UseHost = false;
    // TPeerVerifyMode
    int CertVerify = pvAuthorities;
    QString Fingerprint;
    bool WriteLog = false;
    TTextChange CaseMode = tcNone;
    bool Quotes = false;
    QString InvalidChars;
    // Minutes added to local times sent to the server.
    int TimeOffset = 0;
    int ConnTimeout = 60000;
    int ResponseTimeOut = 60000;
};

using TConfirmPeerCert = std::function<bool(const TCerticateInfo& certInfo)>;
using TGetPassword = std::function<void(QString& password)>;

class TExtFtp
{
public:
    // Path: folder of the three files; Root: extra trusted authorities; Cert and Key: the
    // client certificate, used only when both files exist; Pwd: the pass phrase of Key.
    TExtFtp(const QString& path, const QString& root, const QString& cert, const QString& key,
            const TSecretText& pwd);
    TExtFtp();
    ~TExtFtp();
    TExtFtp(const TExtFtp&) = delete;
    TExtFtp& operator=(const TExtFtp&) = delete;

    bool CanUseTls() const { return FCanUseTls; }
    void SetSecureTransfer(int mode);
    void SetParams(const TFtpConnectParams& ftpPar);

    // Connects and logs in, at most NRepeat attempts; with Verify the certificate is judged
    // by VerifyPeerMode, without it only compared with the one accepted before.
    bool DoConnect(int nRepeat, bool verify);
    bool ReConnect(const QString& dir, bool check, bool updateList);
    bool Connected() const;
    void Disconnect();
    void AbortTransfer() { FAbort = true; }

    void ForceEncoding(TFtpEncoding value, bool useOpts);
    TFtpEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TFtpEncoding value);

    QString ModifyName(const QString& fName) const;
    QString RetrieveName(const QString& fName) const;
    QString MakeQuotedPath(const QString& s) const;

    // Transfers in the current remote directory; 0 or a file-operation code.
    int Flush(QIODevice& source, const QString& destFile, bool append);
    int Fill(const QString& sourceFile, QIODevice& dest);
    int CopyFile(const QString& sourceFile, const QString& destFile);

    // The raw lines of a listing of the current directory: "LIST", "NLST" or "MLSD" with
    // optional arguments. False with the error stored when it failed.
    bool RetrieveListing(const QString& command, QStringList& lines);
    // Sends a raw command; the reply code, its text lines in Reply.
    int SendCmd(const QString& command, QStringList* reply = nullptr);

    // ---- Lists and remote file information; names in local form, in the current directory.
    bool GetFileList(TFileList& fileList);
    bool GetFileList();
    bool GetDirList(TDirectoryList& dirList);
    bool FtpFileExists(const QString& fName);
    bool FtpDirExists(const QString& dName);
    qint64 GetSize(const TFileList& fileList, const QString& fName);
    qint64 GetSize(const QString& fName);
    // True when the size in the own list differs from ASize.
    bool CheckSize(const QString& fName, qint64 aSize);
    // MDTM of a name given converted and quoted; 0 when not available.
    TDateTime GetModTime(const QString& aFileName, bool asGmt);
    TDateTime GetTimeStamp(const TFileList& fileList, const QString& fName, bool asGmt);
    TDateTime GetTimeStamp(const QString& fName, bool asGmt);
    // 0 no remote time, 1 remote older than Tm - Delta s, 2 within, 3 newer.
    int CheckTimeStamp(const QString& fName, TDateTime tm, int delta, TDateTime& fdt,
                       bool asGmt = false);
    int CheckTimeStamp(const QString& fName, TDateTime tm, int delta, bool asGmt = false);
    FILETIME GetLocalFileTime(const TFileList& fileList, const QString& fName);
    FILETIME GetLocalFileTime(const QString& fName);
    bool SetTimeStamp(const QString& fName, TDateTime aTime, bool useGmt);
    bool SetTimeStampFromFile(const QString& aSourceFile, const QString& fName, bool checkTime);
    // The client's own list, filled by GetFileList(), ReConnect with UpdateList and
    // FtpFileExists.
    TFileList& FileList() { return FFileList; }

    // ---- Remote directories and files; names in local form unless stated.
    // PWD into Dir (local form); a lost connection allows a second try.
    bool ReadCurrentDir(QString& dir);
    // After the login: the directory reached becomes RemoteDir and CurrentDir.
    bool ReadCurrentDir();
    // PWD, reconnecting once when needed; empty on failure.
    QString GetCurrentDir();
    // CWD; failures raise EFtpError.
    void FtpChangeDir(const QString& dName);
    bool ChangeToDir(const QString& dName);
    bool ChangeOneDirUp();
    // 0 existed (or empty name), 1 created, -1 failed.
    int ChangeToNewDir(const QString& dName);
    bool ForceDir(const QString& dName);
    bool ForceDirUp();
    bool SetRemoteDir(const QString& dir);
    bool DeleteDir(const QString& dName);
    // The tree walks end where they began. A listing that fails inside raises EFtpError.
    bool DeleteEmptyDirs(const QString& dName, bool delRoot, int& dCount,
                         const std::function<bool()>& wasCanceled);
    bool DeleteTree(const QString& dName, bool delRoot, int& fCount);
    int DirFiles(const QString& dName);
    bool DeleteFile(const QString& fName, bool initListing);
    // 0 not there, 1 deleted, -1 delete failed.
    int DeleteExistingFile(const QString& fName);
    // 1 deleted, 2 not listed, 0 error.
    int DeleteSubDirFile(const QString& aDir, const QString& fName);
    int DeleteMatchingFiles(const QString& aMask);
    bool RenameFile(const QString& oldName, const QString& newName, bool initListing);
    // Code, a blank and the first line of the last CWD, CDUP or MKD reply.
    QString ChangeDirResponse() const { return FChangeDirResponse; }

    // Settings
    int VerifyPeerMode = pvAuthorities;
    QString PeerFingerprint;
    TConfirmPeerCert OnConfirmCert;
    TGetPassword OnSSLPassword;
    bool ForceUtf8 = true;
    bool UseOpts = false;
    bool UseExts = false;
    bool UseIPv6 = false;
    bool UseHost = true;
    bool Passive = true;
    TTextChange CaseMode = tcNone;
    QString ReplaceChars;
    bool UseQuotes = true;
    int TimeOffset = 0;
    QString Host;
    int Port = 21;
    QString Username;
    TSecretText Password;
    int ConnectTimeout = 60000;
    int ReadTimeout = 60000;
    // The proxy to connect through; none by default.
    TFtpProxySettings Proxy;
    // Reported during Flush and Fill after each buffer, with the bytes the attempt has moved so
    // far (a retry starts again from 0).
    TFtpWorkEvent OnWork;
    void SetUseKeepAlive(bool value) { FUseKeepAlive = value; }
    void SetTempDir(const QString& dir);
    QString TempDir() const { return FTempDir; }
    void SetLogname(const QString& name) { FLogName = name; }
    QString Logname() const { return FLogName; }
    void SetWriteLogFile(bool value) { FWriteLog = value; }

    // The server certificate of the last handshake.
    QString Fingerprint() const { return FFingerprint; }
    const TCerticateInfo& CertInfo() const { return FCertInfo; }
    bool IsSecure() const { return FControl.IsSecure(); }

    QString RemoteDir() const { return FRemoteDir; }
    QString CurrentDir() const { return FCurrentDir; }
    // Before the first connect of a client that takes over from another: the folder its
    // connections return to, as every reconnect returns to CurrentDir, before any other
    // command.
    void SetCurrentDir(const QString& dir) { FCurrentDir = dir; }
    bool ValidDirectoryListing = false;

    // "Reported error: " and the stored error, else "Last FTP response: " and the last reply;
    // reading clears the stored error.
    QString IndyError();
    // Stores Text unless an error is stored already (the first one since the last read wins).
    void SetIndyError(const QString& text);
    int LastResponseCode() const { return FLastCode; }
    QString LastResponseString() const;
    QString CapabilitiesString() const { return FFeatures.join(u','); }
    bool SupportsFeature(const QString& name) const;
    QString ServerName() const;
    // The text lines of the server's welcome.
    QStringList Greeting() const { return FGreeting; }

private:
    struct TReply
    {
        int Code = 0;
        QStringList Lines;
    };
    enum TLogKind { lkSent, lkRecv, lkStatus, lkError };

    void InitContext(const QString& path, const QString& root, const QString& cert,
                     const QString& key);
    void ConnectOnce();
    void Login();
    // USER, PASS when asked for, ACCT when asked for and Acct is given; raises unless logged in.
    void LoginAs(const QString& user, const QString& pass, const std::optional<QString>& acct);
    // The logins of the proxy type in use (none: the server's own) up to the server's session.
    void LoginSequence();
    void WriteLog(TLogKind kind, const QString& text);
    void LogReconnect(const QString& text);
    QByteArray Encode(const QString& text) const;
    QString Decode(const QByteArray& bytes) const;
    void SendLine(const QString& command);
    // The reply on the control connection, within the time-out and the size limits; a time-out
    // or a broken reply closes the connection.
    TReply ReadReply();
    TReply ReadReplyLines();
    TReply Command(const QString& command);
    // A reply error when Reply's code is not one of Expected's first digits / codes.
    TReply Expect(const QString& command, std::initializer_list<int> expected);
    // Opens the data connection and sends Command; returns when the transfer may start.
    void OpenData(TFtpSocket& data, const QString& command);
    // After the data: reads the final reply.
    TReply FinishData(TFtpSocket& data);
    // The retry pattern around one stream transfer.
    int Transfer(bool upload, const std::function<int()>& attempt);
    // One listing over a data connection: its lines; raises EFtpError.
    QStringList ReadListing(const QString& command);
    // The listing of the current directory into FEntries, reused while ValidDirectoryListing
    // holds, retried after a reconnect.
    bool ListDirectory();
    // The own list holds what the server has in the current folder (a change then goes into it).
    bool OwnListLive() const;
    // What the client itself did to a file of the current folder; a name with a path, or an own
    // list that is not in step, makes the next look-up list the folder again.
    void NoteStored(const QString& name, qint64 size);
    void NoteRenamed(const QString& oldName, const QString& newName);
    void NoteDeleted(const QString& name);
    void NoteTimeSet(const QString& name);
    // The lines of LIST, dot files included where the server shows them.
    QStringList ReadLongListing();
    // MLST or MLSD among the server's features.
    bool CanUseMlst() const;
    // The list key that the listing gives the uploaded form of the local name Name.
    QString ListKey(const QString& name) const;
    // Steps of the tree walks: CWD into DName with CurrentDir following it, and back into
    // Parent (one level up for a single name); both raise EFtpError.
    void EnterTreeDir(const QString& dName);
    void LeaveTreeDir(const QString& dName, const QString& parent);
    // The start of a deleting walk: Start := the current directory, then into DName (when
    // given); false, back in Start, when DName cannot be entered.
    bool BeginTreeWalk(const QString& dName, QString& start);
    // The entries of the listing of the current directory (ListDirectory); raises EFtpError.
    QList<TFtpListEntry> ListEntries();
    // The retry pattern around commands that change a directory's contents: after a lost
    // connection, a reconnect into CurrentDir and Attempt again, unless Done (when given) says
    // that the last attempt had gone through.
    bool RetryCommands(const std::function<void()>& attempt, const std::function<bool()>& done);

    static int VerifyCallback(int preverifyOk, X509_STORE_CTX* store);
    static int PasswordCallback(char* buf, int size, int rwflag, void* userdata);
    bool JudgeCertificate(X509* cert, bool preverifyOk);

    SSL_CTX* FContext = nullptr;
    bool FCanUseTls = false;
    int FSecureMode = 0;
    bool FVerifying = false;
    bool FCertRejected = false;
    QString FAcceptedFingerprint;
    QString FFingerprint;
    TCerticateInfo FCertInfo;
    TSecretText FKeyPassword;
    bool FProtectData = false;
    int FRequestedMode = 0;
    bool FDataHandshake = false;
    // The judgement of the certificate in the running handshake: -1 not yet, 0 refused, 1 accepted.
    int FVerdict = -1;
    bool FExtsInUse = false;
    QString FClientCertError;
    QStringList FGreeting;

    TFtpSocket FControl;
    TFtpEncoding FEncoding = feASCII;
    bool FUseKeepAlive = false;
    std::atomic<bool> FAbort {false};
    QString FTempDir;
    QString FLogName = QStringLiteral("FtpLog.txt");
    bool FWriteLog = false;
    QString FRemoteDir;
    QString FCurrentDir;
    QString FStoredError;
    int FLastCode = 0;
    QStringList FLastLines;
    QStringList FFeatures;
    TFileList FFileList;
    // The entries of the last listing, read once per listing.
    QList<TFtpListEntry> FEntries;
    // Counts the listings read; the own list was filled from listing FOwnListGen. The client's
    // own uploads, renames and deletions keep the own list in step with the server, so that a
    // folder of many files is listed once and not once per file (FFilesChanged: the entries
    // no longer show the files as they are).
    quint64 FListGen = 0;
    quint64 FOwnListGen = ~quint64(0);
    bool FFilesChanged = false;
    // Connections made so far.
    quint64 FConnects = 0;
    // The server refused "LIST -a": it gets the plain LIST.
    bool FListAllRefused = false;
    QString FChangeDirResponse;
    // Levels created by the last ForceDir.
    int FForceLevels = 0;
};

} // namespace qv
