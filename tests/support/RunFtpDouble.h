// A double of the run's FTP client: a remote tree held in memory (folders, files with their
// contents and local-time stamps), scripted answers for the connection, the commands and the
// transfers, and a record of what the run asked. Header-only: link qv_engine.
#pragma once

#include "CopyWorkerDoubles.h"
#include "engine/RunFtp.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"

#include <QFile>
#include <QFileInfo>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace qv::test {

// Answers FTP requests from memory, so that the code under test runs against a remote tree with no
// server. Tests fill Dirs, Files and Times and set the scripted answers; the overrides then
// resolve names with Absolute against Current, change those containers and note many of the
// requests in Calls. Folders and files are flat lists of full names, so "below a folder" means
// that a name starts with the folder's prefix from Below. The no-argument GetFileList fills
// OwnList, which the time and size checks read, so it has to run before them. Uploads and
// comparisons are carried out while the worker is being made, and the worker only reports the
// finished state.
class TFakeRunFtp : public TRunFtp
{
public:
    // Script
    bool Tls = true;
    // The connection made is encrypted.
    bool Secure = true;
    bool ConnectAnswer = true;
    int Greeting = 220;
    QStringList Welcome {QStringLiteral("Welcome to the test server")};
    // Reply of "STAT" and its lines.
    int StatCode = 211;
    QStringList StatLines {QStringLiteral("Status line")};
    QString Features = QStringLiteral("EPSV MDTM SIZE UTF8");
    QString ErrorText = QStringLiteral("Connection refused");
    // Shared by LastReplyCode and LastResponseString; SendCmd returns codes of its own and leaves
    // this one unchanged.
    int ReplyCode = 550;
    // Remote folders that SetRemoteDir may enter, and whether ForceDir creates new ones.
    QStringList Dirs {QStringLiteral("/")};
    // With false, ForceDir fails before it touches Dirs or Current.
    bool ForceDirAnswer = true;
    // The result of Flush and Fill; rcOK lets them work on Files.
    int FlushResult = rcOK;
    int FillResult = rcOK;
    // Files by full remote name.
    QMap<QString, QByteArray> Files;
    // The answers of DeleteTree and ReConnect.
    bool DeleteTreeAnswer = true;
    bool ReConnectAnswer = true;

    // Local-time stamps of files by full remote name (0 or missing: the server gives none).
    QMap<QString, TDateTime> Times;
    // Full remote names whose deletion or renaming fails, folders that cannot be made.
    QStringList FailDelete;
    // Matched against the old name of a rename, not the new one.
    QStringList FailRename;
    // Consulted by MakeDir and ChangeToNewDir; ForceDir follows ForceDirAnswer instead.
    QStringList FailMakeDir;
    // Full remote folders that ChangeToDir cannot enter, and whose directory or file listing
    // fails; a failed file listing drops the connection.
    QStringList FailChangeDir;
    // A directory listing that fails through this list leaves Connected as it was, unlike an entry
    // in FailFileList.
    QStringList FailDirList;
    QStringList FailFileList;
    // Called with the folder of every directory listing, before it is read.
    std::function<void(const QString&)> OnDirList;
    // The results of the next uploads and comparisons, in order; rcOK when none is left. An
    // upload with rcOK stores the local file's bytes; a comparison with rcOK compares them.
    QList<int> UploadResults;
    // A scripted result other than rcOK is reported as it stands, without comparing any bytes.
    QList<int> CompareResults;
    // With false, SetTimeStampFromFile still records its call but changes neither Times nor
    // SetTimes.
    bool SetTimeAnswer = true;
    // A failed upload leaves the first half of the file under its name, as a transfer cut short
    // does.
    bool FailedUploadsLeavePart = false;
    QString DirResponse = QStringLiteral("250 CWD command successful");

    // Record
    QStringList Calls;
    // The jobs of the workers made, in order.
    QList<TFtpTransferJob> Uploads;
    QList<TFtpTransferJob> Compares;
    // The encryption objects the upload and comparison workers were lent, in order (null for
    // none).
    QList<const TEncryption*> UploadEncryptions;
    QList<const TEncryption*> CompareEncryptions;
    // Remote times set, by full remote name.
    QMap<QString, TDateTime> SetTimes;
    TFtpParams Params;
    int Attempts = 0;
    QString TempDir;
    QString LogName;
    QString Current = QStringLiteral("/");
    // Starts as true, and DoConnect does not change it. The listings check it; commands such as
    // DeleteFile or RenameFile work on the tree whatever its value.
    bool Connected = true;

    bool TlsAvailable() const override { return Tls; }
    bool IsSecure() const override { return Secure; }
    void SetTempDir(const QString& dir) override { TempDir = dir; }
    void SetLogName(const QString& fileName) override { LogName = fileName; }
    void SetParams(const TFtpParams& params) override
    {
        Calls << QStringLiteral("params");
        Params = params;
    }
    bool DoConnect(int attempts) override
    {
        Calls << QStringLiteral("connect %1").arg(attempts);
        Attempts = attempts;
        return ConnectAnswer;
    }
    int GreetingCode() const override { return Greeting; }
    QStringList GreetingText() const override { return Welcome; }
    // Only the exact text "STAT" gets the scripted reply. Any other command is recorded and
    // answered with 500 and an empty reply.
    int SendCmd(const QString& command, QStringList& reply) override
    {
        Calls << QStringLiteral("cmd ") + command;
        if (command == QStringLiteral("STAT")) {
            reply = StatLines;
            return StatCode;
        }
        reply.clear();
        return 500;
    }
    QString Capabilities() const override { return Features; }
    // A relative name is taken from Current: in "/a", "b" leads to "/a/b". Current moves only on
    // success, and FailChangeDir is not consulted here, only in ChangeToDir.
    bool SetRemoteDir(const QString& dir) override
    {
        Calls << QStringLiteral("cd ") + dir;
        const QString target = Absolute(dir);
        if (!Dirs.contains(target))
            return false;
        Current = target;
        return true;
    }
    // Enters just the full target in Dirs, not its parents. If a test needs "/a" to show up in a
    // listing after forcing "/a/b", it has to put "/a" in Dirs as well.
    bool ForceDir(const QString& dir) override
    {
        Calls << QStringLiteral("force ") + dir;
        if (!ForceDirAnswer)
            return false;
        Current = Absolute(dir);
        if (!Dirs.contains(Current))
            Dirs << Current;
        return true;
    }
    QString CurrentDir() const override { return Current; }
    int LastReplyCode() const override { return ReplyCode; }
    QString LastErrorText() const override { return ErrorText; }
    int Flush(const QByteArray& data, const QString& name, bool append) override
    {
        Calls << QStringLiteral("put ") + name + (append ? QStringLiteral(" append") : QString());
        if (FlushResult != rcOK)
            return FlushResult;
        // The index operator creates an empty entry for a missing file, so appending to a new name
        // works like a first write. Appending "cd" to "ab" leaves "abcd"; without append the old
        // bytes are replaced.
        QByteArray& file = Files[Absolute(name)];
        file = append ? file + data : data;
        return rcOK;
    }
    bool FtpFileExists(const QString& name) override { return Files.contains(Absolute(name)); }
    // Data is emptied even when the scripted result is a failure. With rcOK, a file that is not in
    // Files reads as empty and still gives rcOK.
    int Fill(const QString& name, QByteArray& data) override
    {
        Calls << QStringLiteral("get ") + name;
        data.clear();
        if (FillResult != rcOK)
            return FillResult;
        data = Files.value(Absolute(name));
        return rcOK;
    }

    // Dir is used as given, without Absolute, so it has to be a full remote name to match the
    // keys. Count starts again from 0 here, whereas RemoveTree adds to the caller's value.
    bool DeleteTree(const QString& dir, bool recursive, int& count) override
    {
        Calls << QStringLiteral("deltree ") + dir + (recursive ? QStringLiteral(" -r") : QString());
        count = 0;
        if (!DeleteTreeAnswer)
            return false;
        const QString prefix = Below(dir);
        for (auto it = Files.begin(); it != Files.end();) {
            // The remainder decides the depth: for "/a", the key "/a/x" leaves "x" and goes in
            // either mode, while "/a/b/x" leaves "b/x" and goes only when recursive.
            const QString rest
                = it.key().startsWith(prefix) ? it.key().mid(prefix.size()) : QString();
            if (!rest.isEmpty() && (recursive || !rest.contains(u'/'))) {
                // Erase returns the following entry, so the iterator is advanced by hand only in
                // the other branch.
                it = Files.erase(it);
                ++count;
            } else {
                ++it;
            }
        }
        if (recursive)
            Dirs.removeIf([&](const QString& d) { return d.startsWith(prefix); });
        return true;
    }
    int DeleteEmptyDirs(const QString& dir, const std::function<bool()>& cancelled) override
    {
        Calls << QStringLiteral("delempty ") + dir;
        int count = 0;
        // Deepest first, so that a parent emptied meanwhile goes too.
        QStringList below;
        // The candidates are copied into a list of their own because Dirs shrinks while they are
        // being worked through.
        for (const QString& d : Dirs)
            if (d.startsWith(Below(dir)))
                below << d;
        // A folder's path is longer than that of its parent, so sorting by length is enough:
        // "/a/b/c" comes before "/a/b", which may then count as empty.
        std::sort(below.begin(), below.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& d : below) {
            // An empty function means that nobody can cancel. After a cancellation, the folders
            // already removed stay removed and are counted in the result.
            if (cancelled && cancelled())
                break;
            bool empty = true;
            for (auto it = Files.cbegin(); it != Files.cend() && empty; ++it)
                empty = !it.key().startsWith(Below(d));
            // Subfolders keep a folder alive just as files do. The folder does not block itself,
            // since "/a/b" lacks the closing slash of its own prefix "/a/b/".
            for (const QString& other : Dirs)
                empty = empty && !other.startsWith(Below(d));
            if (empty) {
                Dirs.removeAll(d);
                ++count;
            }
        }
        return count;
    }
    bool ReConnect(const QString& dir) override
    {
        Calls << QStringLiteral("reconnect ") + dir;
        if (!ReConnectAnswer)
            return false;
        Connected = true;
        // The folder is taken over without looking it up in Dirs.
        Current = Absolute(dir);
        return true;
    }
    void Disconnect() override
    {
        Calls << QStringLiteral("disconnect");
        Connected = false;
    }

    // ---- The walk over the remote tree
    bool ReConnectListed(const QString& dir, bool updateList) override
    {
        Calls << QStringLiteral("reconnect-listed ") + dir;
        if (!ReConnectAnswer)
            return false;
        // Current moves to dir only if the connection had been lost; on a live connection it stays
        // where it is. The test therefore has to come before Connected is set.
        if (!Connected)
            Current = Absolute(dir);
        Connected = true;
        // When a listing is wanted, its result becomes the answer. If Current is in FailFileList,
        // the listing drops the connection again and the reconnect reports failure.
        return !updateList || GetFileList();
    }
    bool ChangeToDir(const QString& dir) override
    {
        Calls << QStringLiteral("cwd ") + dir;
        // An empty name means staying in the current folder, which succeeds but is still recorded.
        if (dir.isEmpty())
            return true;
        const QString target = Absolute(dir);
        if (!Dirs.contains(target) || FailChangeDir.contains(target))
            return false;
        Current = target;
        return true;
    }
    bool ChangeOneDirUp() override
    {
        Calls << QStringLiteral("cdup");
        // From "/a/b" this gives "/a"; at the root it stays "/", so going up always succeeds.
        Current = Parent(Current);
        return true;
    }
    // Returns 0 if the folder was there or the name is empty, 1 if it had to be made, and -1 if it
    // cannot be made, in which case Current is unchanged.
    int ChangeToNewDir(const QString& name) override
    {
        Calls << QStringLiteral("cwd-new ") + name;
        if (name.isEmpty())
            return 0;
        const QString target = Absolute(name);
        int r = 0;
        if (!Dirs.contains(target)) {
            if (FailMakeDir.contains(target))
                return -1;
            Dirs << target;
            r = 1;
        }
        Current = target;
        return r;
    }
    bool MakeDir(const QString& name) override
    {
        Calls << QStringLiteral("mkd ") + name;
        const QString target = Absolute(name);
        // A name already used by a folder or a file is refused; ChangeToNewDir, by contrast,
        // simply enters an existing folder.
        if (FailMakeDir.contains(target) || Dirs.contains(target) || Files.contains(target))
            return false;
        Dirs << target;
        return true;
    }
    bool DeleteDir(const QString& name) override
    {
        Calls << QStringLiteral("rmd ") + name;
        const QString target = Absolute(name);
        // Only an empty folder can be removed this way; RemoveTree takes the contents along.
        // FailDelete covers folders here as well as files.
        if (!Dirs.contains(target) || FailDelete.contains(target) || !IsEmpty(target))
            return false;
        Dirs.removeAll(target);
        return true;
    }
    bool RemoveTree(const QString& name, int& count) override
    {
        Calls << QStringLiteral("rmtree ") + name;
        const QString target = Absolute(name);
        if (!Dirs.contains(target) || FailDelete.contains(target))
            return false;
        const QString prefix = Below(target);
        for (auto it = Files.begin(); it != Files.end();) {
            if (it.key().startsWith(prefix)) {
                Times.remove(it.key());
                it = Files.erase(it);
                // Adds to the value passed in, so a caller can sum several trees but must
                // initialise the variable first.
                ++count;
            } else {
                ++it;
            }
        }
        // The target needs its own test because "/a" does not start with the prefix "/a/".
        Dirs.removeIf([&](const QString& d) { return d == target || d.startsWith(prefix); });
        return true;
    }
    // Counts files at every depth below the folder, not just those directly in it.
    int DirFiles(const QString& name) override
    {
        const QString prefix = Below(Absolute(name));
        int n = 0;
        for (auto it = Files.cbegin(); it != Files.cend(); ++it)
            n += it.key().startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Refreshes OwnList, the snapshot that CheckTimeStamp and CheckSize look in. Later changes to
    // Files do not show there until the next call.
    bool GetFileList() override { return GetFileList(OwnList); }
    bool GetFileList(TFileList& list) override
    {
        // The connection is dropped before it is checked, so this very call fails, and so do later
        // listings until a reconnect. The caller's list keeps its former entries on failure.
        if (FailFileList.contains(Current))
            Connected = false;
        if (!Connected)
            return false;
        list.Clear();
        for (auto it = Files.cbegin(); it != Files.cend(); ++it)
            if (Parent(it.key()) == Current) {
                // Cuts off the folder part: in "/a", the key "/a/x.txt" loses the three characters
                // of "/a/". At the root only the one slash goes.
                const QString name = it.key().mid(Below(Current).size());
                const TDateTime time = Times.value(it.key(), 0);
                list.Add(name,
                         std::make_unique<TFtpFileInfo>(name, it.value().size(), time, time));
            }
        return true;
    }
    bool GetDirList(TDirectoryList& list) override
    {
        // Runs ahead of the checks, so a callback that changes Dirs or Connected already affects
        // this listing.
        if (OnDirList)
            OnDirList(Current);
        if (!Connected || FailDirList.contains(Current))
            return false;
        list.Clear();
        // Current has to be excluded by name because the parent of "/" is "/" again, and the root
        // would otherwise list itself.
        for (const QString& d : Dirs)
            if (d != Current && Parent(d) == Current)
                list.Add(d.mid(Below(Current).size()));
        return true;
    }
    void InvalidateListing() override { Calls << QStringLiteral("invalidate"); }
    // Returns 0 if there is no usable stamp, 1 if the remote file is older than tm by more than
    // delta, 2 if it lies within delta, and 3 if it is newer. With a delta of 2 seconds, a file 3
    // seconds older gives 1 and one 1 second older gives 2. The stamp found is handed back in fdt.
    int CheckTimeStamp(const QString& name, TDateTime tm, int delta, TDateTime& fdt) override
    {
        const int i = OwnList.IndexOf(name);
        fdt = i < 0 ? 0 : OwnList.Objects(i)->FModifiedDate;
        if (fdt <= 1)
            return 0;
        // Turns seconds into a fraction of a day, the unit in which the stamps are compared.
        const double d = double(delta) * 1000.0 / MSecsPerDay;
        if (fdt < tm - d)
            return 1;
        return fdt <= tm + d ? 2 : 3;
    }
    // True means that the sizes differ. A name missing from OwnList counts as having size 0.
    bool CheckSize(const QString& name, qint64 size) override
    {
        const int i = OwnList.IndexOf(name);
        return (i < 0 ? 0 : OwnList.Objects(i)->FSize) != size;
    }
    // Looks in the list passed in, not in OwnList, and returns 0 for an unknown name.
    FILETIME GetLocalFileTime(const TFileList& list, const QString& name) override
    {
        const int i = list.IndexOf(name);
        return i < 0 ? 0 : DateTimeToFileTime(list.Objects(i)->FModifiedDate);
    }
    bool SetTimeStampFromFile(const QString& source, const QString& name, bool checkTime) override
    {
        Calls << QStringLiteral("settime ") + name + (checkTime ? QStringLiteral(" check") : QString());
        if (!SetTimeAnswer)
            return false;
        const TDateTime t = DateTimeFromQDateTime(QFileInfo(source).lastModified());
        // Kept twice on purpose: SetTimes is the record for the test, while Times is the server's
        // state, so the next listing reports the new stamp.
        SetTimes[Absolute(name)] = t;
        Times[Absolute(name)] = t;
        return true;
    }
    // Returns 0 if there was nothing to delete, 1 if the file was deleted and -1 if the deletion
    // failed. An absent file leaves no "dele" entry in Calls.
    int DeleteExistingFile(const QString& name) override
    {
        if (!Files.contains(Absolute(name)))
            return 0;
        return DeleteFile(name, true) ? 1 : -1;
    }
    bool DeleteFile(const QString& name, bool /*initListing*/) override
    {
        Calls << QStringLiteral("dele ") + name;
        const QString target = Absolute(name);
        if (!Files.contains(target) || FailDelete.contains(target))
            return false;
        Files.remove(target);
        // The stamp goes with the file, so a new file of the same name does not inherit it.
        Times.remove(target);
        return true;
    }
    // Returns 1 after a deletion, 2 if the folder exists without the file, and 0 if the folder is
    // missing or the deletion fails. DeleteFile receives the full name, so that is what Calls
    // shows.
    int DeleteSubDirFile(const QString& dir, const QString& name) override
    {
        const QString target = Below(Absolute(dir)) + name;
        if (!Dirs.contains(Absolute(dir)))
            return 0;
        if (!Files.contains(target))
            return 2;
        return DeleteFile(target, true) ? 1 : 0;
    }
    bool RenameFile(const QString& oldName, const QString& newName, bool /*initListing*/) override
    {
        Calls << QStringLiteral("rename ") + oldName + QStringLiteral(" -> ") + newName;
        const QString from = Absolute(oldName);
        const QString to = Absolute(newName);
        if (FailRename.contains(from))
            return false;
        // An existing target is not overwritten; the rename fails instead, and the caller has to
        // delete the target first.
        if (Files.contains(from) && !Files.contains(to)) {
            Files[to] = Files.take(from);
            if (Times.contains(from))
                Times[to] = Times.take(from);
            return true;
        }
        if (Dirs.contains(from) && !Dirs.contains(to) && !Files.contains(to)) {
            const QString prefix = Below(from);
            // The renamed entries are gathered separately and inserted after the loop, so the map
            // does not gain keys while it is being walked.
            QMap<QString, QByteArray> moved;
            for (auto it = Files.begin(); it != Files.end();)
                if (it.key().startsWith(prefix)) {
                    // Only the prefix is exchanged: renaming "/a" to "/b" turns "/a/c/x" into
                    // "/b/c/x".
                    moved[Below(to) + it.key().mid(prefix.size())] = it.value();
                    it = Files.erase(it);
                } else {
                    ++it;
                }
            Files.insert(moved);
            // Iterates by reference to rename the entries in place, first the folder itself and
            // then its subfolders by prefix.
            for (QString& d : Dirs)
                if (d == from)
                    d = to;
                else if (d.startsWith(prefix))
                    d = Below(to) + d.mid(prefix.size());
            return true;
        }
        return false;
    }
    QString ModifyName(const QString& name) const override { return name; }
    QString ChangeDirResponse() const override { return DirResponse; }
    QString LastResponseString() const override
    {
        return QString::number(ReplyCode) + u' ' + ErrorText;
    }

    // ---- Workers: they finish at once with the scripted result.
    std::unique_ptr<TCopyWorker> MakeUploadWorker(const TFtpTransferJob& job,
                                                  TEncryption* encryption, TLoans loans) override
    {
        Calls << QStringLiteral("upload ") + Below(Absolute(job.RemoteDir)) + job.RemoteName;
        Uploads << job;
        UploadEncryptions << encryption;
        auto state = std::make_shared<TFakeWorkerState>();
        state->Done = true;
        // Each upload uses up one scripted result, so a list with one failure makes the first
        // attempt fail and the next one succeed.
        state->ErrorCode = UploadResults.isEmpty() ? rcOK : UploadResults.takeFirst();
        QFile f(job.LocalName);
        if (state->ErrorCode == rcOK && f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            Files[Below(Absolute(job.RemoteDir)) + job.RemoteName] = data;
            state->Size = data.size();
        }
        // The file has not been opened yet at this point, because the test for rcOK above fails
        // first. The halving rounds down: 5 local bytes leave 2 on the remote side.
        if (state->ErrorCode != rcOK && FailedUploadsLeavePart && f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            Files[Below(Absolute(job.RemoteDir)) + job.RemoteName] = data.left(data.size() / 2);
        }
        if (state->ErrorCode != rcOK)
            state->ErrorText = ErrorText;
        // The state is shared with the worker, so a test can still inspect it here after the
        // worker has been handed over. The loans move into the worker.
        WorkerStates.push_back(state);
        return std::make_unique<TFakeWorker>(state, std::move(loans));
    }
    std::unique_ptr<TCopyWorker> MakeCompareWorker(const TFtpTransferJob& job,
                                                   TEncryption* encryption, TLoans loans) override
    {
        Calls << QStringLiteral("compare ") + Below(Absolute(job.RemoteDir)) + job.RemoteName;
        Compares << job;
        CompareEncryptions << encryption;
        auto state = std::make_shared<TFakeWorkerState>();
        state->Done = true;
        state->ErrorCode = CompareResults.isEmpty() ? rcOK : CompareResults.takeFirst();
        QFile f(job.LocalName);
        // The file must be opened before it is read, which the order of the two conditions
        // ensures. A local file that cannot be opened counts as different, and a missing remote
        // file is compared as empty bytes.
        if (state->ErrorCode == rcOK
            && (!f.open(QIODevice::ReadOnly)
                || f.readAll() != Files.value(Below(Absolute(job.RemoteDir)) + job.RemoteName)))
            state->ErrorCode = FileResult(fsError, feDiffers);
        WorkerStates.push_back(state);
        return std::make_unique<TFakeWorker>(state, std::move(loans));
    }

    TFileList OwnList;
    std::vector<std::shared_ptr<TFakeWorkerState>> WorkerStates;

    // "/a/b" gives "/a"; "/a" gives "/", as does a name without any slash.
    static QString Parent(const QString& path)
    {
        const qsizetype i = path.lastIndexOf(u'/');
        return i <= 0 ? QStringLiteral("/") : path.left(i);
    }
    bool IsEmpty(const QString& dir) const
    {
        // The closing slash of the prefix keeps siblings apart: "/ab" does not count as lying
        // below "/a".
        const QString prefix = Below(dir);
        for (auto it = Files.cbegin(); it != Files.cend(); ++it)
            if (it.key().startsWith(prefix))
                return false;
        for (const QString& d : Dirs)
            if (d.startsWith(prefix))
                return false;
        return true;
    }

    // Dir with one trailing "/": the prefix of what lies below it.
    static QString Below(const QString& dir) { return dir.endsWith(u'/') ? dir : dir + u'/'; }

    // Gives the form in which names are stored as keys: a leading slash and none at the end,
    // except for the root. In "/a", "b/" becomes "/a/b" and an empty name becomes "/a". Parts such
    // as ".." are not resolved.
    QString Absolute(const QString& name) const
    {
        QString r = name.startsWith(u'/') ? name
                                          : (Current.endsWith(u'/') ? Current : Current + u'/') + name;
        while (r.size() > 1 && r.endsWith(u'/'))
            r.chop(1);
        return r;
    }
};

} // namespace qv::test
