// The client's moves through the remote tree: entering, creating and leaving directories level
// by level, deleting files, empty directories and whole trees, renaming and counting files.
#include "services/ExtFtp.h"

#include "base/PathUtils.h"
#include "services/FtpListParse.h"
#include "services/FtpPaths.h"

#include <QCoreApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// As for the transfers: a server that drops every attempt must not hold a run for ever.
constexpr int MaxRetryRounds = 3;
constexpr int RetryPauseMs = 200;
// The replacement character of a byte that was no text in the server's encoding.
constexpr char16_t ReplacementChar = 0xFFFD;

// A time-out counts as a loss: the connection was closed (a late reply would answer the next
// command), and the command is tried again on a new one.
bool IsConnectionLoss(const EFtpError& e)
{
    return e.Kind == ekSocket || e.Kind == ekClosed || e.Kind == ekReadTimeout;
}

// The quoted field that starts at the double quote at From: the text up to the closing quote,
// a doubled quote standing for one; to the end when it is not closed.
QString QuotedField(const QString& text, qsizetype from)
{
    QString result;
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        if (text.at(i) == u'"') {
            if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                result += u'"';
                ++i;
                continue;
            }
            break;
        }
        result += text.at(i);
    }
    return result;
}

// The directory that a reply to CWD names: the quoted path, or the text from the first "/".
QString PathOfReply(const QString& line)
{
    const qsizetype quote = line.indexOf(u'"');
    if (quote >= 0)
        return QuotedField(line, quote).trimmed();
    const qsizetype slash = line.indexOf(u'/');
    return slash < 0 ? QString() : line.mid(slash).trimmed();
}

// Path lies in Dir or is Dir, ignoring case: "/base2" is not in "/base".
bool IsInDir(const QString& path, const QString& dir)
{
    if (!path.startsWith(dir, Qt::CaseInsensitive))
        return false;
    return path.size() == dir.size() || dir.endsWith(u'/') || path.at(dir.size()) == u'/';
}

// Lets a window of the calling thread follow a long walk and take a cancel request.
void LetMessagesRun()
{
    QCoreApplication::processEvents();
}

} // namespace

// ---- current directory ----

bool TExtFtp::ReadCurrentDir(QString& dir)
{
    for (int attempt = 0;; ++attempt) {
        try {
            const TReply reply = Expect(u"PWD"_s, {257});
            const QString line = reply.Lines.value(0);
            const qsizetype quote = line.indexOf(u'"');
            if (quote < 0)
                throw EFtpError(ekReply, u"Invalid reply to PWD: "_s + line);
            dir = RetrieveName(QuotedField(line, quote));
            return true;
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            if (!IsConnectionLoss(e) || attempt > 0)
                return false;
        }
        QThread::msleep(RetryPauseMs);
    }
}

bool TExtFtp::ReadCurrentDir()
{
    QString dir;
    if (!ReadCurrentDir(dir))
        return false;
    FRemoteDir = dir;
    FCurrentDir = dir;
    return true;
}

QString TExtFtp::GetCurrentDir()
{
    QString dir;
    if (ReadCurrentDir(dir))
        return dir;
    LogReconnect(FStoredError);
    QThread::msleep(RetryPauseMs);
    if (!ReConnect(FCurrentDir, false, true))
        return QString();
    return ReadCurrentDir(dir) ? dir : QString();
}

// ---- changing directories ----

void TExtFtp::FtpChangeDir(const QString& dName)
{
    ValidDirectoryListing = false;
    QString name = ModifyName(dName);
    // The base directory keeps the spelling the server gave it, whatever the case conversion.
    if (!FRemoteDir.isEmpty() && IsInDir(name, FRemoteDir))
        name.replace(0, FRemoteDir.size(), FRemoteDir);
    Expect(u"CWD "_s + MakeQuotedPath(name), {2});
}

bool TExtFtp::ChangeToDir(const QString& dir)
{
    if (dir.isEmpty())
        return true;
    // A copy: callers may pass CurrentDir itself, which a reconnect overwrites.
    const QString dName = dir;
    bool result = true;
    try {
        FtpChangeDir(dName);
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        if (!IsConnectionLoss(e)) {
            result = false;
        } else {
            LogReconnect(e.Message);
            QThread::msleep(RetryPauseMs);
            // The login puts the client into the base directory.
            const QString last = FCurrentDir;
            result = DoConnect(1, false);
            if (result) {
                try {
                    // A relative name is meant from where the client was, never from the
                    // login folder.
                    if (!IsAbsoluteFtpPath(dName) && !last.isEmpty())
                        FtpChangeDir(last);
                    FCurrentDir = last;
                } catch (const EFtpError& again) {
                    // Not back where it was: no later check may take the connection for one
                    // that stands there.
                    SetIndyError(again.Message);
                    FControl.Close();
                    FCurrentDir = last;
                    result = false;
                }
                if (result) {
                    try {
                        FtpChangeDir(dName);
                    } catch (const EFtpError& again) {
                        // Connected again, but not in DName: callers must not take the
                        // directory they are in for the one they asked for.
                        SetIndyError(again.Message);
                        result = false;
                    }
                }
            }
        }
    }
    const int code = FLastCode;
    const QString line = FLastLines.value(0);
    if (result) {
        if (code == 250 || code == 200) {
            const QString path = PathOfReply(line);
            if (!path.isEmpty()) {
                FCurrentDir = RetrieveName(path);
            } else if (IsAbsoluteFtpPath(dName)) {
                FCurrentDir = dName;
            } else {
                QString dir;
                result = ReadCurrentDir(dir);
                if (result)
                    FCurrentDir = dir;
            }
        } else {
            WriteLog(lkError, u"Reported error: "_s + u" - "_s + FStoredError);
        }
    }
    FChangeDirResponse = QString::number(code) + u' ' + line;
    return result;
}

bool TExtFtp::ChangeOneDirUp()
{
    ValidDirectoryListing = false;
    bool result = true;
    try {
        Expect(u"CDUP"_s, {2});
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        result = false;
    }
    FChangeDirResponse = QString::number(FLastCode) + u' ' + FLastLines.value(0);
    FCurrentDir = GetCurrentDir();
    return result;
}

int TExtFtp::ChangeToNewDir(const QString& dName)
{
    if (dName.isEmpty() || ChangeToDir(dName))
        return 0;
    try {
        Command(u"MKD "_s + MakeQuotedPath(ModifyName(dName)));
    } catch (const EFtpError&) {
    }
    FStoredError.clear();
    const int code = FLastCode;
    const QString line = FLastLines.value(0);
    FChangeDirResponse = QString::number(code) + u' ' + line;
    QString target = dName;
    if (code == 257 || code == 250 || code == 200) {
        const qsizetype last = line.lastIndexOf(u'"');
        if (last >= 0) {
            const QString head = line.left(last + 1);
            const QString path = head.startsWith(u'"') ? QuotedField(head, 0) : head;
            // A path the server could not say in our encoding, or one outside the directory
            // the new one was made in, is not trusted: the plain name is.
            if (!path.contains(QChar(ReplacementChar)) && IsInDir(RetrieveName(path), FCurrentDir))
                target = RetrieveName(path);
        }
    } else {
        SetIndyError(FChangeDirResponse);
    }
    return ChangeToDir(target) ? 1 : -1;
}

bool TExtFtp::ForceDir(const QString& dName)
{
    FForceLevels = 0;
    bool result = true;
    if (!dName.isEmpty()) {
        bool entered = false;
        try {
            FtpChangeDir(dName);
            entered = true;
        } catch (const EFtpError&) {
            // Missing levels are made below.
        }
        if (entered) {
            FForceLevels = int(dName.split(u'/', Qt::SkipEmptyParts).size());
        } else {
            // Levels counted are levels ForceDirUp climbs back: a path that starts at the base
            // or at the root is left by a change of directory, not by climbing.
            bool fromTop = false;
            QString rest = dName;
            auto nextPart = [&rest]() {
                const qsizetype slash = rest.indexOf(u'/');
                QString part = slash < 0 ? rest : rest.left(slash);
                rest = slash < 0 ? QString() : rest.mid(slash + 1);
                return part;
            };
            auto enterLevel = [&](const QString& part) {
                // "a//b" and "a/b/" hold no level between or after the slashes.
                if (part.isEmpty())
                    return;
                if (ChangeToNewDir(part) < 0)
                    result = false;
                else
                    ++FForceLevels;
            };
            if (FRemoteDir.size() >= 2 && IsInDir(dName, FRemoteDir)) {
                fromTop = true;
                try {
                    ValidDirectoryListing = false;
                    Expect(u"CWD "_s + MakeQuotedPath(FRemoteDir), {2});
                    FCurrentDir = FRemoteDir;
                } catch (const EFtpError& e) {
                    SetIndyError(e.Message);
                    result = false;
                }
                rest = dName.mid(FRemoteDir.size());
                if (rest.startsWith(u'/'))
                    rest.remove(0, 1);
            } else {
                QString first = nextPart();
                if (first.isEmpty()) {
                    fromTop = true;
                    first = u'/' + nextPart();
                }
                enterLevel(first);
            }
            while (result && !rest.isEmpty())
                enterLevel(nextPart());
            if (fromTop)
                FForceLevels = 0;
        }
    }
    FCurrentDir = GetCurrentDir();
    return result;
}

bool TExtFtp::ForceDirUp()
{
    ValidDirectoryListing = false;
    for (int i = 0; i < FForceLevels; ++i) {
        try {
            Expect(u"CDUP"_s, {2});
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            break;
        }
    }
    FForceLevels = 0;
    FCurrentDir = GetCurrentDir();
    return true;
}

bool TExtFtp::SetRemoteDir(const QString& dir)
{
    const bool ok = ForceDir(dir);
    ValidDirectoryListing = false;
    return ok;
}

// ---- tree walks ----

void TExtFtp::EnterTreeDir(const QString& dName)
{
    FtpChangeDir(dName);
    // A reconnect inside the walk must come back here, not to where the walk began.
    FCurrentDir = IsAbsoluteFtpPath(dName) || FCurrentDir.isEmpty()
        ? dName
        : IncludeTrailingSlash(FCurrentDir) + dName;
}

void TExtFtp::LeaveTreeDir(const QString& dName, const QString& parent)
{
    ValidDirectoryListing = false;
    // One level up leads back only from a single name.
    if (!parent.isEmpty() && dName.contains(u'/'))
        Expect(u"CWD "_s + MakeQuotedPath(ModifyName(parent)), {2});
    else
        Expect(u"CDUP"_s, {2});
    if (!parent.isEmpty())
        FCurrentDir = parent;
}

QList<TFtpListEntry> TExtFtp::ListEntries()
{
    // The tree walks see the folder as the server has it.
    if (FFilesChanged)
        ValidDirectoryListing = false;
    if (!ListDirectory()) {
        const QString error
            = FStoredError.isEmpty() ? u"The directory could not be listed"_s : FStoredError;
        throw EFtpError(ekReply, error);
    }
    return FEntries;
}

bool TExtFtp::DeleteDir(const QString& dName)
{
    ValidDirectoryListing = false;
    try {
        Expect(u"RMD "_s + MakeQuotedPath(ModifyName(dName)), {2});
        return true;
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        return false;
    }
}

bool TExtFtp::BeginTreeWalk(const QString& dName, QString& start)
{
    ValidDirectoryListing = false;
    start = GetCurrentDir();
    if (!start.isEmpty())
        FCurrentDir = start;
    if (dName.isEmpty())
        return true;
    try {
        EnterTreeDir(dName);
        return true;
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        ChangeToDir(start);
        return false;
    }
}

bool TExtFtp::DeleteEmptyDirs(const QString& dName, bool delRoot, int& dCount,
                              const std::function<bool()>& wasCanceled)
{
    QString start;
    if (!BeginTreeWalk(dName, start))
        return false;
    QStringList subDirs;
    for (const TFtpListEntry& entry : ListEntries())
        if (entry.Type == etDirectory)
            subDirs << RetrieveName(entry.Name);
    LetMessagesRun();
    bool result = true;
    for (const QString& sub : std::as_const(subDirs)) {
        if (!result)
            break;
        result = DeleteEmptyDirs(sub, true, dCount, wasCanceled);
    }
    if (wasCanceled && wasCanceled())
        result = false;
    LetMessagesRun();
    if (!dName.isEmpty()) {
        qsizetype count = 0;
        if (result)
            count = ListEntries().size();
        try {
            LeaveTreeDir(dName, start);
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            result = false;
        }
        if (result && count == 0 && delRoot) {
            result = DeleteDir(dName);
            if (result)
                ++dCount;
        }
    }
    GetFileList();
    return result;
}

bool TExtFtp::DeleteTree(const QString& dName, bool delRoot, int& fCount)
{
    QString start;
    if (!BeginTreeWalk(dName, start))
        return false;
    const QList<TFtpListEntry> entries = ListEntries();
    QStringList subDirs;
    for (const TFtpListEntry& entry : entries) {
        if (entry.Type == etDirectory) {
            subDirs << RetrieveName(entry.Name);
            continue;
        }
        // The name as listed is the server's own: sent as it stands.
        try {
            ValidDirectoryListing = false;
            Expect(u"DELE "_s + MakeQuotedPath(entry.Name), {2});
            ++fCount;
        } catch (const EFtpError&) {
            // A file that stays keeps its directory; the removal below reports that.
        }
        LetMessagesRun();
    }
    bool result = true;
    for (const QString& sub : std::as_const(subDirs)) {
        if (!result)
            break;
        result = DeleteTree(sub, true, fCount);
    }
    if (!dName.isEmpty()) {
        try {
            LeaveTreeDir(dName, start);
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            result = false;
        }
        if (result && delRoot)
            result = DeleteDir(dName);
    }
    return result;
}

int TExtFtp::DirFiles(const QString& dName)
{
    const QString parent = FCurrentDir;
    if (!dName.isEmpty()) {
        try {
            EnterTreeDir(dName);
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            return 0;
        }
    }
    int count = 0;
    QStringList subDirs;
    bool listed = false;
    try {
        for (const TFtpListEntry& entry : ListEntries()) {
            if (entry.Type == etDirectory)
                subDirs << RetrieveName(entry.Name);
            else
                ++count;
        }
        listed = true;
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
    }
    if (listed)
        for (const QString& sub : std::as_const(subDirs))
            count += DirFiles(sub);
    if (!dName.isEmpty()) {
        if (dName.contains(u'/') && !parent.isEmpty())
            ChangeToDir(parent);
        else
            ChangeOneDirUp();
    }
    return listed ? count : 0;
}

// ---- files ----

bool TExtFtp::RetryCommands(const std::function<void()>& attempt,
                            const std::function<bool()>& done)
{
    for (int round = 0;; ++round) {
        try {
            attempt();
            return true;
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            if (!IsConnectionLoss(e) || round + 1 >= MaxRetryRounds)
                return false;
        } catch (const std::exception& e) {
            SetIndyError(QString::fromLocal8Bit(e.what()));
            return false;
        }
        LogReconnect(FStoredError);
        QThread::msleep(RetryPauseMs);
        if (!ReConnect(FCurrentDir, false, true))
            return false;
        if (done && done())
            return true;
    }
}

bool TExtFtp::DeleteFile(const QString& fName, bool initListing)
{
    const QString name = MakeQuotedPath(ModifyName(fName));
    const bool ok
        = RetryCommands([&]() { Expect(u"DELE "_s + name, {2}); },
                        // A deletion whose reply came too late may have been done.
                        [&]() { return GetFileList() && FFileList.IndexOf(ListKey(fName)) < 0; });
    // The own list follows the deletion; without InitListing the caller's copies may keep the
    // name.
    if (ok)
        NoteDeleted(fName);
    else if (initListing)
        ValidDirectoryListing = false;
    return ok;
}

int TExtFtp::DeleteExistingFile(const QString& fName)
{
    if (!FtpFileExists(fName))
        return 0;
    return DeleteFile(fName, true) ? 1 : -1;
}

int TExtFtp::DeleteSubDirFile(const QString& aDir, const QString& fName)
{
    const QString parent = FCurrentDir;
    try {
        EnterTreeDir(aDir);
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        return 0;
    }
    int result = 0;
    try {
        TFileList list;
        if (GetFileList(list)) {
            if (list.IndexOf(ListKey(fName)) < 0) {
                result = 2;
            } else {
                ValidDirectoryListing = false;
                Expect(u"DELE "_s + MakeQuotedPath(ModifyName(fName)), {2});
                result = 1;
            }
        }
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        result = 0;
    }
    // Back where the caller was, also after a failure inside.
    if (aDir.contains(u'/') && !parent.isEmpty())
        ChangeToDir(parent);
    else
        ChangeOneDirUp();
    return result;
}

int TExtFtp::DeleteMatchingFiles(const QString& aMask)
{
    // Deleting may reconnect and refresh the own list: the names are taken first.
    QStringList matching;
    for (const QString& name : FFileList.Names())
        if (FileMatchesMask(aMask, name))
            matching << name;
    for (const QString& name : std::as_const(matching))
        DeleteFile(name, true);
    return int(matching.size());
}

bool TExtFtp::RenameFile(const QString& oldName, const QString& newName, bool initListing)
{
    const QString from = MakeQuotedPath(ModifyName(oldName));
    const QString to = MakeQuotedPath(ModifyName(newName));
    const bool ok = RetryCommands(
        [&]() {
            Expect(u"RNFR "_s + from, {3});
            Expect(u"RNTO "_s + to, {2});
        },
        // The connection may have gone after the server had renamed the file.
        [&]() { return FtpFileExists(newName); });
    if (ok)
        NoteRenamed(oldName, newName);
    else if (initListing)
        ValidDirectoryListing = false;
    return ok;
}

} // namespace qv
