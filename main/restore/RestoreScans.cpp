/*
 * Fills a transfer list with what a restore could write: from one zip archive, from a tree with an
 * archive in each folder, or from a tree of single backup files. A fourth scan looks the other way
 * and lists target files that have no copy in the backup. The tree scans recurse by relative path,
 * add a folder's headings before its files and turn headings that stay without files into empty
 * ones. List and counters belong to the caller and are shared by all levels, while password and
 * key mode live in the engine and carry over from one archive to the next.
 */
#include "restore/RestoreScans.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "engine/LinkHandling.h"
#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "files/GzFormat.h"
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "restore/AgeFilter.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreWorkers.h"
#include "task/SecCopies.h"

#include <QCoreApplication>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = QStringLiteral("R");
// Compared without regard to case; the restore scans leave a file of this name out of the list.
constexpr char16_t TimeStampFile[] = u"$TimeStamp.qvu";
// Any exception but the zip reader's while a directory is read.
constexpr int UnexpectedZipError = 0x4104;
constexpr int NoMoreFiles = 18;

// One directory entry copied out of the search record, so that a listing is complete and its
// search closed before a scan prompts, opens archives or descends into subfolders.
struct TListed
{
    QString Name;
    quint32 Attr = 0;
    qint64 Size = 0;
    // The value that is turned into Unix seconds for the age and overwrite tests; the local time
    // below goes into the list only.
    FILETIME Time = 0; // UTC
    TDateTime Local = 0;
};

// The entries of Dir matching Mask, without "." and ".."; 0 or the error of the listing (2
// when nothing matched, 3 when the folder is missing). Entries whose names are no valid UTF-8
// go to Invalid when given.
int ListFolder(const QString& dir, const QString& mask, quint32 attr, std::vector<TListed>& out,
               QList<TInvalidEntry>* invalid = nullptr)
{
    TSearchRec f;
    int rc = FindFirst(AddPath(dir, mask), attr, f);
    // Only the first call decides the result: the loop always ends with a nonzero code from
    // FindNext, even after a complete listing, so that code says nothing about success.
    const int first = rc;
    while (rc == 0) {
        if (f.Name != u"."_s && f.Name != u".."_s)
            out.push_back({f.Name, f.Attr, f.Size, f.FindData.LastWriteTime, f.TimeStamp});
        rc = FindNext(f);
    }
    if (invalid)
        *invalid = f.InvalidEntries;
    FindClose(f);
    return first == 0 ? 0 : first;
}

bool IsTimeStampFile(const QString& name)
{
    return name.compare(TimeStampFile, Qt::CaseInsensitive) == 0;
}

bool IsLinkFile(const QString& name)
{
    return GetExt(name).compare(LinkFileExt, Qt::CaseInsensitive) == 0;
}

// A folder of the backup or target that a scan does not enter: a symbolic link, or a mount
// that leads back to a folder above it.
bool IsLinkedFolder(const QString& dir)
{
    // The delimiter has to go first, since a path with a trailing slash names the folder behind a
    // link and not the link itself.
    return IsReparsePoint(WithoutTrailingDelimiter(dir)) || MountLeadsToAncestor(dir);
}

// The folder's own time (local) and attributes for its directory entry.
void FolderData(const QString& dir, TDateTime& time, int& attr)
{
    TFileAttributeData data;
    // Both values are set before the read, so a folder or archive whose data cannot be read still
    // gets an entry, with time 0 and no attributes.
    time = 0;
    attr = 0;
    if (GetFileAttributesData(dir, data, true) == 0) {
        time = FileTimeToLocalDateTime(data.LastWriteTime);
        attr = int(data.FileAttributes);
    }
}

// The headings of a scanned folder: at the top the root and "./", deeper the sub-root while
// nothing is selected yet and the folder's own entry, named Name; that entry's index, -1 for
// the top.
int AddFolderHeadings(TFileTransferList& list, const QString& backupDir, const QString& targetDir,
                      const QString& curBak, const QString& curTarget, const QString& name,
                      bool top, int selCount)
{
    TDateTime dirTime;
    int dirAttr;
    FolderData(curBak, dirTime, dirAttr);
    if (top) {
        list.AddItem(ShortenPath(backupDir, 50), ftRoot, backupDir, targetDir, 0, 0);
        list.AddAndSelectItem(u"./"_s, ftDir, backupDir, targetDir, dirTime, dirAttr);
        // The callers keep this index to mark a folder empty later; -1 keeps the top entries out
        // of that.
        return -1;
    }
    // The sub-root heading depends on the count for the whole scan, not for this folder: once one
    // file is selected, deeper folders get only their own entry.
    if (selCount == 0)
        list.AddItem(ShortenPath(curBak, 50), ftSubRoot, curBak, curTarget, 0, 0);
    return list.AddAndSelectItem(name, ftDir, curBak, curTarget, dirTime, dirAttr);
}

TDateTime UnixToLocal(qint64 t)
{
    return FileTimeToLocalDateTime(UnixSecondsToFileTime(quint32(t)));
}

// The directory part of an archive entry name with its trailing "/"; empty for none.
QString EntryDirPart(const QString& name)
{
    // For "docs/a.txt" the last slash is at 4, so five characters, "docs/", are taken. Without a
    // slash the index is -1 and the length 0, which gives the empty string. EntryFilePart cuts at
    // the same place, so the two parts together are the whole name.
    return name.left(name.lastIndexOf(u'/') + 1);
}

QString EntryFilePart(const QString& name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

bool IsZipDirEntry(const QString& name, const TPkHeader& h)
{
    // A trailing slash is enough by itself; otherwise the header must say so twice, by IsDir and
    // by the directory attribute.
    return name.endsWith(u'/') || (h.IsDir && (h.Attr & faDirectory));
}

// A stored name that names a root or a drive ("/x", "\x", "C:x").
bool IsRootedName(const QByteArray& stored)
{
    // Works on the bytes as they are stored in the archive, beside the test of the decoded name,
    // so a root that is visible only in the stored form is found as well. "C:x" is caught by the
    // colon at index 1 after a letter.
    return stored.startsWith('/') || stored.startsWith('\\')
        || (stored.size() >= 2 && stored[1] == ':' && QChar::isLetter(uchar(stored[0])));
}

} // namespace

TRestoreScans::TRestoreScans(TRestoreEngine& engine)
    : FEngine(engine)
{
}

bool TRestoreScans::Stopped() const
{
    return FEngine.Status().Stopped();
}

// Decides on the text alone, without touching the disk. Refused are empty names, names that start
// at a root or a drive, control characters and any ".." step. Both kinds of slash separate steps
// here, so "a\..\b" is refused, while "a..b" passes because the dots are only part of a step.
bool TRestoreScans::IsUnsafeBackupName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\'))
        return true;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        return true;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    for (const QString& part : parts)
        if (part == u".."_s)
            return true;
    return false;
}

void TRestoreScans::ReportUnsafeName(const QString& name, const QString& where)
{
    // Control characters are escaped because a refused name may hold line breaks, which would
    // otherwise break up the log line.
    FEngine.Log().WriteErrorToLog(ErrorGroup,
                                  SafeFormat(_("Unsafe file name, not restored: \"%s\" in \"%s\""),
                                             {EscapeControlChars(name), where}));
}

// With orAll the target is not even looked at. In the other modes a target whose attributes cannot
// be read, such as a missing one, is restored. An existing one is replaced only under orOlder and
// if the backup is newer by more than DeltaTime; otherwise it is added to existCount, so a caller
// must ask just once per file.
bool TRestoreScans::ShallRestore(const QString& path, qint64 t, int overwrite,
                                 int& existCount) const
{
    if (overwrite == orAll)
        return true;
    TFileAttributeData data;
    if (GetFileAttributesData(path, data, true) != 0)
        return true;
    if (overwrite == orOlder) {
        const qint64 delta = FEngine.Options().DeltaTime;
        const qint64 diff = t - FileTimeToUnixSeconds(data.LastWriteTime);
        // All values are seconds. With DeltaTime 2 and DstIgnore set, a backup newer by 3601 is
        // kept back, as 3601 - 3600 = 1 lies within the tolerance and passes for a clock change;
        // one newer by 10 is restored, as the distance to 3600 is 3590.
        if (diff > delta && (!FEngine.Options().DstIgnore || qAbs(diff - 3600) > delta))
            return true;
    }
    ++existCount;
    return false;
}

void TRestoreScans::ShowCount(int selCount)
{
    FEngine.Status().SetInfo(
        _("Found: ") + CountText(_("No files"), _("1 file"), _("%u files"), selCount, true));
}

// Takes the folders of security copies out of a relative path, so that their files go back to
// where the originals were. With prefix "_" and suffix "old", "docs/_old1/x" becomes "docs/x". The
// result tells whether these settings use such folders at all, not whether a step was dropped; on
// false the path comes back unchanged.
bool TRestoreScans::MapSecurityDirs(const TSecSettings& sec, const QString& relPath,
                                    QString& mapped)
{
    mapped = relPath;
    if (!sec.Selection.Contains(ssDirs))
        return false;
    const QString start = sec.DirPrefix + sec.DirSuffix;
    QStringList kept;
    // An empty start would match every step and leave nothing of the path, so in that case all
    // steps stay.
    for (const QString& part : relPath.split(u'/', Qt::SkipEmptyParts))
        if (start.isEmpty() || !part.startsWith(start, Qt::CaseInsensitive))
            kept << part;
    mapped = kept.join(u'/');
    return true;
}

// Gets the password ready before the directory of an archive is read. 1 means go on, 3 that no
// such archive was found, and anything else is the answer to the prompt. A password already in the
// engine comes first, then the default one of the options, and only then is the user asked.
// Whether the password is right shows up later, in ReadZipDirectory.
int TRestoreScans::CheckZipArchive(const QString& Dir, const QString& ZipName)
{
    // Reset before anything can return, so that the mode of an earlier archive does not stay in
    // force.
    FEngine.KeyMode = 0;
    TSearchRec f;
    const int rc = FindFirst(AddPath(Dir, ZipName), faAnyFile, f);
    // Built from the name the search returned, and before the search is closed; the path stays
    // empty when nothing was found.
    const QString found = rc == 0 ? AddPath(Dir, f.Name) : QString();
    FindClose(f);
    if (rc != 0)
        return 3;
    bool encryptedNames = false;
    try {
        encryptedNames = ZipHasEncryptedNames(found, FEngine.KeyMode);
    } catch (const EQvError&) {
        // The archive cannot be opened: its directory read reports that.
        return 1;
    }
    if (!encryptedNames || !FEngine.CryptPwd.isEmpty())
        return 1;
    if (!FEngine.Options().DefPwd.isEmpty()) {
        FEngine.CryptPwd = PasswordBytes(FEngine.Options().DefPwd);
        return 1;
    }
    TPasswordRequest request;
    request.Title = FEngine.Caption;
    request.Prompt = SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\n"
                                  "requires a password to read the directory!"),
                                {ZipName});
    QString typed;
    const int result = Prompts().Password(request, typed);
    if (result == mrOk)
        FEngine.CryptPwd = PasswordBytes(typed);
    return result;
}

// Reads the directory and asks again for as long as the error is one of decryption and the user
// confirms a new password. The result is 0 or the raw error code, which callers pass through
// FileResultCode for the text. The reader stays with the caller, who goes through its entries
// afterwards. A password accepted here remains in the engine for the following archives and the
// extraction.
int TRestoreScans::ReadZipDirectory(const QString& zipPath, const QString& zipName,
                                    std::unique_ptr<TZipRead>& zip)
{
    for (;;) {
        int code = 0;
        try {
            // Built in the first round only; later rounds keep the reader and just give it the new
            // password.
            if (!zip) {
                zip = std::make_unique<TZipRead>(zipPath, FEngine.CryptPwd, FEngine.KeyMode,
                                                 ProgramSettings.CopySettings.BufferSize);
                zip->SetOnReadDirStatus([this](int index, const QString& name) {
                    FEngine.Workers().ShowZipEntryName(index, name);
                });
            }
            zip->ReadDirectory();
        } catch (const EZipError& e) {
            code = e.ZipError();
        } catch (...) {
            code = UnexpectedZipError;
        }
        // Without a reader there is nothing to give another password to, so a failed constructor
        // ends the loop even if its error was one of decryption.
        if (!zip || FileErrorIndex(code) != feDecrypt)
            return code;
        // Cleared before the prompt, so a cancelled prompt does not leave the rejected password in
        // the engine.
        FEngine.CryptPwd.clear();
        TPasswordRequest request;
        request.Title = FEngine.Caption;
        request.Prompt = SafeFormat(
            _("The password entered for\r\n%s\r\nis invalid! Please try again!"), {zipName});
        QString typed;
        if (Prompts().Password(request, typed) != mrOk)
            return code;
        FEngine.CryptPwd = PasswordBytes(typed);
        zip->InitEncryption(FEngine.CryptPwd, FEngine.KeyMode);
    }
}

// Lists the matching files of one archive that holds a whole tree. Each file that passes the
// filter and the age test raises foundCount and then either selCount or existCount, so the three
// counters grow in step. A directory that cannot be read is both logged and shown, and the two
// headings added before it stay in the list.
void TRestoreScans::ScanZipArchive(const QString& backupDir, const QString& zipName,
                                   const QString& targetDir, int overwrite, int ageType,
                                   quint32 threshold, TFileTransferList& list, int& selCount,
                                   int& foundCount, int& existCount)
{
    if (Stopped())
        return;
    FEngine.Status().SetStatus(_("File") + u": "_s + zipName);
    // Comes before the first entry is added: a missing archive or a cancelled password prompt
    // leaves the list untouched.
    if (CheckZipArchive(backupDir, zipName) != 1)
        return;
    const QString zipPath = AddPath(backupDir, zipName);
    list.AddItem(zipName, ftRoot, backupDir, targetDir, 0, 0);
    TDateTime zipTime;
    int zipAttr;
    FolderData(zipPath, zipTime, zipAttr);
    list.AddItem(u"./"_s, ftZipName, zipPath, AddTrailingDelimiter(targetDir), zipTime, zipAttr);

    std::unique_ptr<TZipRead> zip;
    const int code = ReadZipDirectory(zipPath, zipName, zip);
    if (code != 0) {
        const QString text = FileErrorText(FileResultCode(code)) + u": "_s + u'\n' + zipPath;
        FEngine.Log().WriteErrorToLog(ErrorGroup, text);
        ErrorDialog(text);
        return;
    }
    // No folder part can equal this value, since each is empty or ends with a slash. The first
    // selected file therefore always gets a folder heading, even at the top of the archive, where
    // its folder part is empty.
    QString lastDir = u"*"_s;
    const TZipEntryList& entries = zip->Directory();
    for (int i = 0; i < entries.Count(); ++i) {
        const QString& name = entries.Name(i);
        const TPkHeader& h = entries.Header(i);
        if (IsZipDirEntry(name, h))
            continue;
        QString dest;
        // The stored bytes are checked for a root only if the name is not flagged as encrypted.
        // ZipEntryTarget comes last, because it also sets dest, which the code below relies on.
        if (h.ErrCode == ZipUnsafeNameError || IsUnsafeBackupName(name)
            || (!(h.GpFlag & zfEncryptedName) && IsRootedName(h.FName))
            || !ZipEntryTarget(targetDir, name, dest)) {
            // When decoding left no name, the stored bytes are shown as Latin-1, which has a
            // character for every byte.
            ReportUnsafeName(name.isEmpty() ? QString::fromLatin1(h.FName) : name, zipPath);
            continue;
        }
        const qint64 t = DosTimeToUnixSeconds(qint32(h.TimeStamp));
        const QString fileName = EntryFilePart(name);
        // The filter sees the last component only, so a mask cannot select by folder.
        if (FEngine.RFilter.MatchesFilter(fileName) && MatchesAge(ageType, quint32(t), threshold)) {
            ++foundCount;
            if (ShallRestore(dest, t, overwrite, existCount)) {
                const QString dirPart = EntryDirPart(name);
                // Compared with the folder of the last selected file only, so the order of the
                // archive decides: "a/1", "b/2", "a/3" give three headings, two of them for "a/".
                // Folders without a selected file get none.
                if (dirPart != lastDir) {
                    // Names compare exactly: "Docs/" and "docs/" are two folders here.
                    list.AddAndSelectItem(u"./"_s + dirPart, ftDir, dirPart,
                                          AddPath(targetDir, dirPart), 0, 0);
                    lastDir = dirPart;
                }
                ++selCount;
                // Source is the name inside the archive, not a path on disk; together with the
                // index i it identifies the entry.
                list.AddItem(fileName, ftZipFile, name, dest,
                             DosTimeToDateTime(qint32(h.TimeStamp)), h.Attr, i, h.USize, h.CSize,
                             h.CompMethod != 0, false, (h.GpFlag & zfEncrypted) != 0, true);
            }
        }
        FEngine.Status().ProcessMessages();
    }
    ShowCount(selCount);
}

// Handles backups with archives in every folder. The folder comes from relPath and the archives
// hold only the files of that folder, so targets are built from curTarget and the plain entry
// name. One call covers one folder, archives first, and then calls itself for each subfolder.
void TRestoreScans::ScanZipFolders(const QString& backupDir, const QString& zipName,
                                   const QString& targetDir, const QString& relPath, int overwrite,
                                   int ageType, quint32 threshold, TFileTransferList& list,
                                   int& selCount, int& foundCount, int& existCount)
{
    if (Stopped())
        return;
    const QString curBak = AddPath(backupDir, relPath);
    const QString curTarget = AddPath(targetDir, relPath);
    // The backup folder itself is taken as the user named it; links below it are not entered.
    if (!relPath.isEmpty() && IsLinkedFolder(curBak))
        return;
    const int dirIndex = AddFolderHeadings(list, backupDir, targetDir, curBak, curTarget,
                                           u"./"_s + relPath + u'/', relPath.isEmpty(), selCount);
    int lastIndex = dirIndex;
    FEngine.Status().SetStatus(_("Directory") + u": "_s + ShortenPath(curBak, 75));

    std::vector<TListed> archives;
    // The mask is the given name with the extension "zip", so wildcards in it can match several
    // archives in one folder.
    ListFolder(curBak, NewExt(zipName, u"zip"_s), faAnyFile, archives);
    for (const TListed& a : archives) {
        if (Stopped())
            break;
        if ((a.Attr & faDirectory) || IsTimeStampFile(a.Name))
            continue;
        const QString zipPath = AddPath(curBak, a.Name);
        const int heading
            = list.AddItem(zipPath, ftZipName, zipPath, curTarget, a.Local, int(a.Attr));
        lastIndex = heading;
        std::unique_ptr<TZipRead> zip;
        const int code = ReadZipDirectory(zipPath, zipName, zip);
        if (code != 0) {
            // The error is kept at the archive's heading as well as in the log. The return ends
            // this folder together with its subfolders, while the calling level goes on with the
            // next folder.
            list.SetError(heading, FileErrorText(FileResultCode(code)));
            FEngine.Log().WriteErrorToLog(ErrorGroup, FileErrorText(FileResultCode(code), zipPath));
            return;
        }
        bool any = false;
        const TZipEntryList& entries = zip->Directory();
        for (int i = 0; i < entries.Count(); ++i) {
            const QString& name = entries.Name(i);
            const TPkHeader& h = entries.Header(i);
            // Entries with a folder part are passed over, as the archive's place in the tree
            // already gives the folder.
            if (h.CSize <= 0 || name.contains(u'/') || IsZipDirEntry(name, h))
                continue;
            QString dest;
            if (h.ErrCode == ZipUnsafeNameError || IsUnsafeBackupName(name)
                || (!(h.GpFlag & zfEncryptedName) && IsRootedName(h.FName))
                || !ZipEntryTarget(curTarget, name, dest)) {
                ReportUnsafeName(name, zipPath);
                continue;
            }
            const qint64 t = DosTimeToUnixSeconds(qint32(h.TimeStamp));
            if (FEngine.RFilter.MatchesFilter(name) && MatchesAge(ageType, quint32(t), threshold)) {
                ++foundCount;
                if (ShallRestore(dest, t, overwrite, existCount)) {
                    ++selCount;
                    any = true;
                    list.AddItem(name, ftZipFile, name, dest,
                                 DosTimeToDateTime(qint32(h.TimeStamp)), h.Attr, i, h.USize,
                                 h.CSize, h.CompMethod != 0, false, (h.GpFlag & zfEncrypted) != 0,
                                 true);
                }
            }
            FEngine.Status().ProcessMessages();
        }
        if (!any) {
            // If the folder's entry is at index 5, its first archive is at 6, and 6 - 1 = 5 lets
            // both turn empty. At the top dirIndex is -1, which no heading can match, because two
            // entries were added before it.
            list.SetFileType(heading, ftEmpty);
            // Only the folder of a deeper call turns empty with it: the entry before may also
            // be a file of an earlier archive, and the backup folder's own entry stays.
            if (heading - 1 == dirIndex)
                list.SetFileType(dirIndex, ftEmpty);
        } else if (dirIndex >= 0 && list.GetFileType(dirIndex) == ftEmpty) {
            // An earlier archive of the folder gave nothing, this one does.
            list.SetFileType(dirIndex, ftDir);
        }
    }
    // lastIndex is the heading of the last archive or, without archives, the folder's own entry.
    // If it is still the last entry of the list, no file followed it. The first test covers a
    // backup folder without archives, where it is -1.
    if (lastIndex >= 0 && lastIndex == list.Count() - 1)
        list.SetFileType(lastIndex, ftEmpty);
    ShowCount(selCount);

    std::vector<TListed> subDirs;
    ListFolder(curBak, u"*"_s, faAnyFile, subDirs);
    for (const TListed& d : subDirs) {
        if (Stopped())
            break;
        // Links among the subfolders are not sorted out here; the called level returns before it
        // adds a heading for one.
        if (d.Attr & faDirectory)
            ScanZipFolders(backupDir, zipName, targetDir, AddPath(relPath, d.Name), overwrite,
                           ageType, threshold, list, selCount, foundCount, existCount);
    }
}

// Lists backups that consist of single files, which may be plain, packed, encrypted or link
// descriptions. For each one the name, time and size of the original are worked out first, because
// the restore filter, the age test and the target path need those and not the ones of the backup
// file. Several backups can lead to one target; the list then keeps a single entry for it.
void TRestoreScans::ScanBackupTree(const QString& backupDir, const QString& targetDir,
                                   const QString& relPath, int overwrite, int ageType,
                                   quint32 threshold, bool links, TFileTransferList& list,
                                   int& selCount, int& foundCount, int& existCount)
{
    if (Stopped())
        return;
    const TRestoreOptions& o = FEngine.Options();
    const bool secCopies = o.SecurityCopies;
    QString restoreRel = relPath;
    // The second settings are tried only if the first do not use folders, so a path is mapped by
    // one of them at most. Only the target uses the mapped path; reading and recursion keep
    // relPath.
    if (secCopies && !MapSecurityDirs(o.BakSec, relPath, restoreRel))
        MapSecurityDirs(o.SyncSec, relPath, restoreRel);
    const QString curTarget = AddPath(targetDir, restoreRel);
    const QString curBak = AddPath(backupDir, relPath);
    if (!relPath.isEmpty() && IsLinkedFolder(curBak))
        return;
    const int dirIndex = AddFolderHeadings(list, backupDir, targetDir, curBak, curTarget,
                                           u"./"_s + relPath, relPath.isEmpty(), selCount);
    FEngine.Status().SetStatus(_("Directory") + u": "_s + ShortenPath(curBak, 75));

    std::vector<TListed> entries;
    QList<TInvalidEntry> invalid;
    ListFolder(curBak, u"*"_s, faAnyFile, entries, &invalid);
    // A name that is no text cannot be given to the target unchanged.
    for (const TInvalidEntry& e : invalid)
        FEngine.Log().WriteErrorToLog(
            ErrorGroup,
            SafeFormat(_("Invalid file name, not restored: \"%s\""),
                       {AddPath(curBak, EscapeControlChars(QString::fromUtf8(e.Name)))}));
    // Subfolders wait until the files are done, so that the files of a folder directly follow its
    // heading in the list.
    std::vector<QString> subDirs;
    for (const TListed& e : entries) {
        if (Stopped())
            break;
        if (e.Attr & faDirectory) {
            subDirs.push_back(e.Name);
            continue;
        }
        const bool isLink = IsLinkFile(e.Name);
        // This filter gets the name as it is in the backup, "a.txt.gz", while RFilter further down
        // gets the restored one, "a.txt".
        if (IsTimeStampFile(e.Name) || (isLink && !links) || !FEngine.FFilter.MatchesFilter(e.Name))
            continue;
        const QString source = AddPath(curBak, e.Name);
        TFileType kind = isLink ? ftLink : ftFile;
        QString name = e.Name;
        int attr = int(e.Attr);
        qint64 uSize = e.Size;
        qint64 t = FileTimeToUnixSeconds(e.Time);
        bool comp = false, zipComp = false, enc = false;
        bool unpacked = false;
        // If the header cannot be read, unpacked stays false and the file goes on as an ordinary
        // one under its own name, to be copied as it is.
        if (o.GzUnpack && (IsGzFile(name) || IsGzeFile(name))) {
            TGzFileInfo info;
            bool read = false;
            try {
                read = GetGzFileInfo(source, info);
            } catch (const EQvError&) {
                read = false;
            }
            if (read) {
                // The header's name is reduced to its last component already.
                if (IsUnsafeBackupName(info.Filename)) {
                    ReportUnsafeName(info.Filename, source);
                    continue;
                }
                name = info.Filename;
                // From here on t is the time of the original, so age and overwrite decisions do
                // not depend on when the backup was packed.
                t = info.UnixTime;
                uSize = info.USize;
                enc = info.Encrypted;
                comp = true;
                unpacked = true;
            }
        }
        if (!unpacked && o.ZipUnpack && IsZipFile(name)) {
            TGzFileInfo info;
            // Any nonzero value would do: it makes an archive that fails with an exception count
            // as not unpackable, so it is treated like a plain file.
            int rc = 2;
            try {
                rc = GetZipFileInfo(source, info);
            } catch (const EQvError&) {
                rc = 2;
            }
            if (rc == 0) {
                if (IsUnsafeBackupName(info.Filename)) {
                    ReportUnsafeName(info.Filename, source);
                    continue;
                }
                name = info.Filename;
                t = info.UnixTime;
                uSize = info.USize;
                enc = info.Encrypted;
                comp = zipComp = true;
                unpacked = true;
            }
        }
        if (!unpacked) {
            if (IsEncFile(name)) {
                enc = true;
                // "a.txt.enc" becomes "a.txt". This and the encrypted mark hold even if the file's
                // information cannot be read; then the time and attributes of the backup file
                // itself are used.
                name = DelExt(name);
                TGzFileInfo info;
                info.UnixTime = quint32(t);
                // Marks the attributes as not given. If the value is still there after the read,
                // those of the backup file stay.
                info.Attr = 0xFFFF;
                bool read = false;
                try {
                    read = GetEncFileInfo(source, info);
                } catch (const EQvError&) {
                    read = false;
                }
                if (read) {
                    t = info.UnixTime;
                    if (info.Attr != 0xFFFF)
                        attr = info.Attr;
                }
            } else if (secCopies) {
                // An empty fixed part would cut the name at its first dot.
                if (o.BakSec.Selection.IsEmpty() && !FixedSuffixPart(o.BakSec.FileSuffix).isEmpty())
                    name = RemoveFixedSuffix(name, o.BakSec.FileSuffix);
                // Works on the name the first removal left, so a name can lose both suffixes.
                if (o.SyncSec.Selection.IsEmpty()
                    && !FixedSuffixPart(o.SyncSec.FileSuffix).isEmpty())
                    name = RemoveFixedSuffix(name, o.SyncSec.FileSuffix);
            }
        }
        // With security copies, files that fail the age test are not dropped yet: they enter the
        // list as ftNone and hold the place of their target until a copy with a fitting time turns
        // up.
        const bool ageOk = MatchesAge(ageType, quint32(t), threshold);
        if (FEngine.RFilter.MatchesFilter(name) && (ageOk || secCopies)) {
            ++foundCount;
            QString dest;
            if (!ZipEntryTarget(curTarget, name, dest)) {
                ReportUnsafeName(name, source);
                continue;
            }
            if (ShallRestore(dest, t, overwrite, existCount)) {
                const TDateTime ts = UnixToLocal(t);
                if (secCopies && !ageOk)
                    kind = ftNone;
                // Finds an earlier backup of the same target, for example "a.txt" beside
                // "a.txt.gz", or several security copies of one file.
                const int found = list.IndexOfDestFile(dest);
                if (found >= 0) {
                    TFileTransferInfo& info = list.GetFileTransferInfo(found);
                    // The newest copy that passes the age test wins: an entry of 10:00 gives way
                    // to one of 12:00, but not to one of the same time. A placeholder gives way to
                    // any fitting copy, and link entries and entries from an archive are never
                    // replaced. Both times are local, so they compare directly.
                    if (ageOk
                        && (info.FType == ftNone
                            || (info.FType == ftFile && !info.FromZip && info.FTimeStamp < ts))) {
                        // Only a placeholder raises the count, as a replaced file was counted when
                        // it was added.
                        if (info.FType == ftNone)
                            ++selCount;
                        info.FType = kind;
                        info.FSource = source;
                        info.FTimeStamp = ts;
                        info.FAttr = attr;
                        info.USize = uSize;
                        info.FSize = e.Size;
                        info.Compressed = comp;
                        info.ZipCompressed = zipComp;
                        info.Encrypted = enc;
                    }
                } else {
                    list.AddItem(name, kind, source, dest, ts, attr, 0, uSize, e.Size, comp,
                                 zipComp, enc, true);
                    if (kind != ftNone)
                        ++selCount;
                }
            }
        }
        FEngine.Status().ProcessMessages();
    }
    ShowCount(selCount);
    // Has to run before the subfolders are scanned, since their entries would follow the heading
    // and make it look used.
    if (dirIndex >= 0 && dirIndex == list.Count() - 1)
        list.SetFileType(dirIndex, ftEmpty);

    for (const QString& d : subDirs) {
        if (Stopped())
            break;
        // Folders that match one of the two masks are left out of this walk with everything below
        // them.
        if (FileMatchesMask(FEngine.BakDirMask, d) || FileMatchesMask(FEngine.SyncDirMask, d))
            continue;
        ScanBackupTree(backupDir, targetDir, AddPath(relPath, d), overwrite, ageType, threshold,
                       links, list, selCount, foundCount, existCount);
    }
}

// Three answers, so that "cannot tell" is not taken for "missing": 1 exists, 0 is certainly not
// there, -1 failed. errorCode is written only for -1. Only the two not-found codes count as
// missing.
int TRestoreScans::BackupCopyExists(const QString& path, int& errorCode) const
{
    TFileAttributeData data;
    const int rc = GetFileAttributesData(path, data, false);
    if (rc == 0)
        return 1;
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return 0;
    errorCode = rc;
    return -1;
}

// Walks the target and lists the files for which the backup holds no copy in any form. In doubt a
// file is no orphan, because a wrong entry here would cost the user a file. Unlike the other scans
// it takes its stop signal from the progress display and also runs without one.
void TRestoreScans::ScanSyncOrphans(const QString& backupDir, const QString& targetDir,
                                    const QString& relPath, TFileTransferList& list, int& count)
{
    TRunProgressView* progress = FEngine.Progress();
    const auto stopped = [progress] { return progress && progress->Stopped(); };
    if (stopped())
        return;
    const QString curTarget = AddPath(targetDir, relPath);
    const QString curBak = AddPath(backupDir, relPath);
    if (progress)
        progress->SetPrompt(curTarget);
    if (relPath.isEmpty()) {
        list.AddItem(ShortenPath(targetDir, 50), ftRoot, targetDir, TDateTime(0), qint64(0), 0);
        list.AddAndSelectItem(WithoutTrailingDelimiter(targetDir), ftDir, targetDir, QString(), 0,
                              0);
    } else {
        list.AddAndSelectItem(u"./"_s + relPath, ftDir, curTarget, QString(), 0, 0);
    }

    std::vector<TListed> files;
    ListFolder(curTarget, u"*"_s, faReadOnly | faHidden | faSysFile | faArchive | faNormal, files);
    // How far the backup folder can be trusted: unknown until a file asks, then readable,
    // missing from a readable backup, or unreadable (no orphans).
    enum { bsUnknown, bsReadable, bsMissing, bsUnreadable } state = bsUnknown;
    // Taken after the folder headings, so that undoing this folder's orphans below leaves them in
    // place.
    const int firstOrphan = list.Count();
    const int countBefore = count;
    for (const TListed& f : files) {
        if (stopped())
            break;
        if ((f.Attr & faDirectory) || IsLinkFile(f.Name) || !FEngine.RFilter.MatchesFilter(f.Name))
            continue;
        // Done once per folder and only when a file passes the filter, so folders without such
        // files cause neither a read nor an error line.
        if (state == bsUnknown) {
            int rc = 0;
            if (TryReadDirectory(curBak, rc)) {
                state = bsReadable;
            } else {
                int rootRc = 0;
                int ignored = 0;
                // A folder counts as missing only if the whole backup can still be read. With an
                // unplugged backup drive every folder is "not found" as well, but then the root
                // cannot be read either and nothing is listed. The root itself can never count as
                // missing.
                const bool missing = (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
                    && BackupCopyExists(WithoutTrailingDelimiter(curBak), ignored) == 0
                    && !relPath.isEmpty() && TryReadDirectory(backupDir, rootRc);
                state = missing ? bsMissing : bsUnreadable;
                if (!missing)
                    FEngine.Log().WriteErrorToLog(
                        ErrorGroup,
                        SafeFormat(_("Error reading backup directory, nothing deleted in \"%s\""),
                                   {curTarget}),
                        rc != 0 ? rc : rootRc);
            }
        }
        if (state == bsUnreadable)
            break;
        const QString copy = AddPath(curBak, f.Name);
        // In a folder missing from the backup every file that passes the filter is an orphan,
        // without a look at single copies.
        bool orphan = state == bsMissing;
        if (!orphan) {
            int errorCode = 0;
            int known = 1;
            orphan = true;
            // For "a.txt" the backup is asked for "a.txt", "a.txt.enc", "a.txt.gz" and
            // "a.txt.gze". The first that exists or cannot be checked ends the search, and known
            // keeps which of the two it was. The zip form is tried only after all four are
            // certainly absent.
            for (const QString& suffix : {u""_s, u".enc"_s, u".gz"_s, u".gze"_s}) {
                const int e = BackupCopyExists(copy + suffix, errorCode);
                if (e != 0) {
                    orphan = false;
                    known = e;
                    break;
                }
            }
            if (orphan) {
                try {
                    orphan = !IsFlaggedSingleZip(copy);
                } catch (const EQvError&) {
                    // It is there, even if it cannot be read.
                    orphan = false;
                }
            }
            if (known < 0) {
                FEngine.Log().WriteErrorToLog(
                    ErrorGroup,
                    SafeFormat(_("Error reading backup directory, nothing deleted in \"%s\""),
                               {curTarget}),
                    errorCode);
                state = bsUnreadable;
                // No orphan of a folder that cannot be told apart from a broken one.
                while (list.Count() > firstOrphan)
                    list.RemoveEntry(list.Count() - 1);
                // The count goes back together with the entries, so it still matches the list for
                // the caller.
                count = countBefore;
                break;
            }
        }
        if (!orphan)
            continue;
        // Source is the path where the copy would have been; the existing file is the destination.
        list.AddItem(f.Name, ftFile, copy, AddPath(curTarget, f.Name), f.Local, int(f.Attr), 0,
                     f.Size, f.Size, false, false, false, true);
        ++count;
        if (progress)
            progress->SetPrompt(AddPath(relPath, f.Name));
    }

    // Lets a click on stop get through before the next listing, even if this folder had no files.
    QCoreApplication::processEvents();
    std::vector<TListed> subDirs;
    ListFolder(curTarget, u"*"_s, faAnyFile, subDirs);
    for (const TListed& d : subDirs) {
        if (stopped())
            break;
        // Links and mounts that lead back are not entered: the files behind them may lie outside
        // the target and would be listed as its orphans.
        if (!(d.Attr & faDirectory) || (d.Attr & faReparsePoint)
            || IsLinkedFolder(AddPath(curTarget, d.Name)))
            continue;
        ScanSyncOrphans(backupDir, targetDir, AddPath(relPath, d.Name), list, count);
    }
}

} // namespace qv
