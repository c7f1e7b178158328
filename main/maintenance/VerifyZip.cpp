#include "maintenance/VerifyZip.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "engine/LinkHandling.h"
#include "files/AesLib.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "maintenance/VerifyEngine.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "restore/RestoreScans.h"
#include "task/LogSettings.h"

#include <QCoreApplication>

#include <exception>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = QStringLiteral("V");
constexpr char16_t TimeStampFile[] = u"$TimeStamp.qvu";
// Any exception but the zip reader's while an archive is read or compared.
constexpr int UnexpectedZipError = int(faZip) | int(fsError);
// Log levels of the lines: errors always, warnings in the normal log with the warnings bit.
constexpr int ErrorLevel = 1;
constexpr int WarningLevel = 2 | LogWarningFlag;

bool IsTimeStampFile(const QString& name)
{
    return name.compare(TimeStampFile, Qt::CaseInsensitive) == 0;
}

// A folder of the backup that a walk does not enter: a symbolic link, or a mount that leads
// back to a folder above it.
bool IsLinkedFolder(const QString& dir)
{
    const QString path = WithoutTrailingDelimiter(dir);
    return IsReparsePoint(path) || MountLeadsToAncestor(path);
}

bool IsSecurityCopyDir(const TVerifyEngine& engine, const QString& name)
{
    return FileMatchesMask(engine.BakDirMask, name) || FileMatchesMask(engine.SyncDirMask, name);
}

bool IsZipDirEntry(const QString& name, const TPkHeader& h)
{
    // IsDir alone also marks the empty files of an archive without encryption.
    return name.endsWith(u'/') || (h.IsDir && (h.Attr & faDirectory));
}

// A stored name that names a root or a drive ("/x", "\x", "C:x").
bool IsRootedName(const QByteArray& stored)
{
    return stored.startsWith('/') || stored.startsWith('\\')
        || (stored.size() >= 2 && stored[1] == ':' && QChar::isLetter(uchar(stored[0])));
}

// The reference of an entry below Folder; False when the entry's name would lead the comparison
// outside it (a ".." step, a rooted name, control characters).
bool EntryReference(const QString& folder, const QString& name, const TPkHeader& h,
                    QString& refFile)
{
    refFile.clear();
    if (h.ErrCode == ZipUnsafeNameError || TRestoreScans::IsUnsafeBackupName(name)
        || (!(h.GpFlag & zfEncryptedName) && IsRootedName(h.FName)))
        return false;
    return ZipEntryTarget(folder, name, refFile);
}

QString EntryDirPart(const QString& name)
{
    return name.left(name.lastIndexOf(u'/') + 1);
}

QString EntryFilePart(const QString& name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

struct TListed
{
    QString Name;
    quint32 Attr = 0;
};

// The entries of Dir matching Mask, without "." and "..", in the order of the listing. Error
// (when given): 0, also when nothing matches, else the error of the listing.
std::vector<TListed> ListFolder(const QString& dir, const QString& mask, int* error = nullptr)
{
    std::vector<TListed> out;
    TSearchRec f;
    int rc = FindFirst(AddPath(dir, mask), faAnyFile, f);
    if (error)
        *error = rc == ERROR_FILE_NOT_FOUND ? 0 : rc;
    while (rc == 0) {
        if (f.Name != u"."_s && f.Name != u".."_s)
            out.push_back({f.Name, f.Attr});
        rc = FindNext(f);
    }
    FindClose(f);
    return out;
}

// An archive being read, with the password its reader was last given.
struct TOpenArchive
{
    QString Path;
    std::unique_ptr<TZipRead> Zip;
    QByteArray Pwd;
};

// Keeps the engine's RZip on a reader while it exists, so that a cancel reaches its worker;
// declared after the reader, so RZip is cleared before the reader goes.
class TRZipHold
{
public:
    explicit TRZipHold(TVerifyEngine& engine)
        : FEngine(engine)
    {
    }
    ~TRZipHold() { FEngine.RZip = nullptr; }
    TRZipHold(const TRZipHold&) = delete;
    TRZipHold& operator=(const TRZipHold&) = delete;

private:
    TVerifyEngine& FEngine;
};

// Opens the archive and reads its directory: 0 or the reader's code (UnexpectedZipError for
// any other failure). Names that do not decrypt with CryptPwd make the password be asked again
// until they do or the prompt is not answered with OK. The reader is kept in the engine's RZip
// from its creation.
int ReadArchive(TVerifyEngine& engine, TOpenArchive& archive, const QString& zipName)
{
    for (;;) {
        int code = 0;
        try {
            if (!archive.Zip) {
                archive.Pwd = engine.CryptPwd;
                archive.Zip
                    = std::make_unique<TZipRead>(archive.Path, engine.CryptPwd, engine.KeyMode,
                                                 ProgramSettings.CopySettings.BufferSize);
                engine.RZip = archive.Zip.get();
                archive.Zip->SetOnReadDirStatus([&engine](int /*index*/, const QString& name) {
                    engine.Progress().SetPrompt(name);
                });
                archive.Zip->SetOnProgress(
                    [&engine](TFileAction action, qint64 count, bool speedLimit) {
                        engine.CompareProgress(action, count, speedLimit);
                    });
            }
            archive.Zip->ReadDirectory();
        } catch (const EZipError& e) {
            code = e.ZipError();
        } catch (const std::exception&) {
            code = UnexpectedZipError;
        }
        if (code == 0 || !archive.Zip || FileErrorIndex(code) != feDecrypt)
            return code;
        engine.CryptPwd.clear();
        TPasswordRequest request;
        request.Title = engine.Caption;
        request.Prompt = SafeFormat(
            _("The password entered for\r\n%s\r\nis invalid! Please try again!"), {zipName});
        QString typed;
        if (Prompts().Password(request, typed) != mrOk)
            return code;
        engine.CryptPwd = PasswordBytes(typed);
        archive.Zip->InitEncryption(engine.CryptPwd, engine.KeyMode);
        archive.Pwd = engine.CryptPwd;
    }
}

// An archive that cannot be opened or read compared nothing: that is an error of the run.
void ReportUnreadableArchive(TVerifyEngine& engine, TVerifyCounters& counters,
                             const QString& zipPath, int code)
{
    ++counters.ErrorCount;
    engine.Log().WriteErrorToLog(ErrorLevel, ErrorGroup, FileErrorText(code, zipPath));
    engine.ShowFileProgress(counters, _("verification failed"), zipPath, 0);
}

// One entry to compare, and how its outcome is reported in its layout.
struct TEntryJob
{
    int Index = 0;
    QString RelName; // the name in the log lines
    QString RefFile; // empty when the entry's name is unsafe
    QString PromptName; // the name in the password prompt
    QString ProgressPrompt; // the prompt after the entry
    bool EmptyVerified = false; // an entry without data counts as verified without a comparison
    int Level = ErrorLevel; // of the error lines
};

// Compares one entry with its reference file and reports the outcome.
void CompareEntry(TVerifyEngine& engine, TOpenArchive& archive, const TEntryJob& job,
                  TVerifyCounters& counters)
{
    const TPkHeader& h = archive.Zip->Directory().Header(job.Index);
    const bool encrypted = (h.GpFlag & zfEncrypted) != 0;
    const auto progress = [&](const QString& hint) {
        engine.ShowFileProgress(counters, hint, job.ProgressPrompt, h.USize);
    };
    if (job.RefFile.isEmpty()) {
        engine.LogFailed(counters, job.Level, faZip | ZipUnsafeNameError,
                         EscapeControlChars(job.RelName), QString(),
                         u"      => "_s + _("Unsafe file name, not compared"));
        progress(_("verification failed"));
        return;
    }
    QString prompt = _("To verify encrypted file:\r\n%s\r\nrequires a password!");
    for (;;) {
        if (!XlFileExists(job.RefFile)) {
            engine.LogReferenceMissing(counters, vkZipEntry, job.Level, job.RelName, job.RefFile);
            progress(_("not verified - reference file not found"));
            return;
        }
        if (job.EmptyVerified && h.CSize == 0) {
            engine.LogVerified(job.RelName, h.USize, job.RefFile);
            progress(_("was verified"));
            return;
        }
        if (encrypted) {
            const TPasswordAnswer answer = engine.FilePassword(prompt, job.PromptName);
            if (answer != pwCompare) {
                engine.LogSkipped(counters, job.RelName, answer == pwSkip);
                progress(_("was skipped"));
                return;
            }
            if (engine.CryptPwd != archive.Pwd) {
                archive.Zip->InitEncryption(engine.CryptPwd, engine.KeyMode);
                archive.Pwd = engine.CryptPwd;
            }
        }
        engine.Progress().UpdatePrompt(ssFile, QString(), job.RelName, h.USize);
        int code = 0;
        try {
            archive.Zip->CompareToFile(h, job.RefFile);
        } catch (const EZipError& e) {
            code = e.ZipError();
        } catch (const std::exception&) {
            code = UnexpectedZipError;
        }
        if (code == 0) {
            engine.LogVerified(job.RelName, h.USize, job.RefFile);
            progress(_("was verified"));
            return;
        }
        if (FileErrorIndex(code) == feCancelled)
            return;
        if (FileErrorIndex(code) == feDecrypt) {
            engine.CryptPwd.clear();
            if (engine.Options().DefPwd.isEmpty() && !engine.Stopped()) {
                prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
                continue;
            }
        }
        engine.LogFailed(counters, job.Level, code, job.RelName, QString(),
                         u"      => "_s + _("Difference to reference file: ") + job.RefFile
                             + u" (D)"_s);
        progress(_("verification failed"));
        return;
    }
}

int CountLevel(TVerifyEngine& engine, const QString& dir, const QString& zipName,
               const QString& subDir, int ageKind, quint32 ageLimit)
{
    const QString level = AddTrailingDelimiter(AddPath(dir, subDir));
    if (!subDir.isEmpty() && IsLinkedFolder(level))
        return 0;
    int count = 0;
    for (const TListed& a : ListFolder(level, NewExt(zipName, u"zip"_s))) {
        if (engine.Stopped())
            break;
        if ((a.Attr & (faDirectory | faReparsePoint)) || IsTimeStampFile(a.Name))
            continue;
        TOpenArchive archive;
        archive.Path = AddPath(level, a.Name);
        TRZipHold hold(engine);
        try {
            archive.Pwd = engine.CryptPwd;
            archive.Zip = std::make_unique<TZipRead>(archive.Path, engine.CryptPwd, engine.KeyMode,
                                                     ProgramSettings.CopySettings.BufferSize);
            engine.RZip = archive.Zip.get();
            archive.Zip->SetOnReadDirStatus([&engine](int /*index*/, const QString& name) {
                engine.Progress().SetPrompt(name);
            });
            archive.Zip->ReadDirectory();
        } catch (const std::exception&) {
            // What was read is counted; the comparison reports the archive.
        }
        if (!archive.Zip)
            continue;
        const TZipEntryList& entries = archive.Zip->Directory();
        for (int i = 0; i < entries.Count(); ++i) {
            const QString& name = entries.Name(i);
            const TPkHeader& h = entries.Header(i);
            const QString file = EntryFilePart(name);
            if (file.isEmpty() || file == u"."_s || file == u".."_s || IsTimeStampFile(file)
                || IsZipDirEntry(name, h))
                continue;
            const qint64 t = DosTimeToUnixSeconds(qint32(h.TimeStamp));
            if (engine.RFilter.MatchesFilter(file)
                && TVerifyEngine::MatchesAge(ageKind, quint32(t), ageLimit))
                ++count;
        }
    }
    for (const TListed& d : ListFolder(level, u"*"_s)) {
        if ((d.Attr & faDirectory) && !IsSecurityCopyDir(engine, d.Name))
            count += CountLevel(engine, dir, zipName, AddPath(subDir, d.Name), ageKind, ageLimit);
        QCoreApplication::processEvents();
    }
    return count;
}

} // namespace

int CheckZipNamePassword(TVerifyEngine& engine, const QString& Dir, const QString& ZipName)
{
    const QString zipPath = AddPath(Dir, ZipName);
    if (!XlFileExists(zipPath))
        return 3;
    bool encryptedNames = false;
    try {
        encryptedNames = ZipHasEncryptedNames(zipPath, engine.KeyMode);
    } catch (const std::exception&) {
        // The archive cannot be opened: reading its directory reports that.
        return 1;
    }
    if (!encryptedNames || !engine.CryptPwd.isEmpty())
        return 1;
    if (!engine.Options().DefPwd.isEmpty()) {
        engine.CryptPwd = PasswordBytes(engine.Options().DefPwd);
        return 1;
    }
    QByteArray typed;
    const int result = engine.Progress().GetPassword(
        engine.Caption,
        SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\n"
                     "requires a password to read the directory!"),
                   {ZipName}),
        false, typed);
    if (result == mrOk)
        engine.CryptPwd = typed;
    return result;
}

int CountZipEntries(TVerifyEngine& engine, const QString& Dir, const QString& ZipName, int AgeKind,
                    quint32 AgeLimit)
{
    TRunProgressView& progress = engine.Progress();
    const TNewProgressBarStyle style = progress.StepStyle();
    progress.SetStepStyle(npsContinuous);
    QCoreApplication::processEvents();
    const int count = CountLevel(engine, Dir, ZipName, QString(), AgeKind, AgeLimit);
    progress.SetStepStyle(style == npsContinuous ? npsNormal : style);
    return count;
}

void VerifyZipPerDir(TVerifyEngine& engine, const QString& BackupRoot, const QString& ZipName,
                     const QString& RefRoot, const QString& SubDir, int AgeKind, quint32 AgeLimit,
                     TVerifyCounters& counters)
{
    if (engine.Stopped())
        return;
    TRunProgressView& progress = engine.Progress();
    progress.SetSourceType(ssDir);
    progress.SetAction(acScan);
    progress.SetPrompt(QString());
    const QString refFolder = AddTrailingDelimiter(AddPath(RefRoot, SubDir));
    const QString bakFolder = AddTrailingDelimiter(AddPath(BackupRoot, SubDir));
    // The backup root is taken as the user named it; links below it are not entered.
    if (!SubDir.isEmpty() && IsLinkedFolder(bakFolder))
        return;

    for (const TListed& a : ListFolder(bakFolder, NewExt(ZipName, u"zip"_s))) {
        if (engine.Stopped())
            break;
        // A link is no archive a backup writes: not followed.
        if ((a.Attr & (faDirectory | faReparsePoint)) || IsTimeStampFile(a.Name))
            continue;
        TOpenArchive archive;
        archive.Path = AddPath(bakFolder, a.Name);
        TRZipHold hold(engine);
        const int code = ReadArchive(engine, archive, ZipName);
        if (code != 0) {
            // The archive's files cannot be told apart from those below: the level ends.
            ReportUnreadableArchive(engine, counters, archive.Path, code);
            return;
        }
        const TZipEntryList& entries = archive.Zip->Directory();
        for (int i = 0; i < entries.Count() && !engine.Stopped(); ++i) {
            const QString& name = entries.Name(i);
            const TPkHeader& h = entries.Header(i);
            // Each folder of the tree has its own archive: entries with a path are not ours.
            if (name.contains(u'/') || IsZipDirEntry(name, h))
                continue;
            const qint64 t = DosTimeToUnixSeconds(qint32(h.TimeStamp));
            if (!TVerifyEngine::MatchesAge(AgeKind, quint32(t), AgeLimit)
                || !engine.RFilter.MatchesFilter(name))
                continue;
            ++counters.FileCount;
            TEntryJob job;
            job.Index = i;
            job.RelName = SubDir.isEmpty() ? name : AddTrailingDelimiter(SubDir) + name;
            EntryReference(refFolder, name, h, job.RefFile);
            job.PromptName = AddPath(archive.Path, name);
            job.EmptyVerified = true;
            job.Level = WarningLevel;
            CompareEntry(engine, archive, job, counters);
            QCoreApplication::processEvents();
        }
    }

    int listError = 0;
    const std::vector<TListed> subDirs = ListFolder(bakFolder, u"*"_s, &listError);
    if (listError != 0) {
        // What lies below this folder cannot be compared: that is a failure, not an empty
        // folder.
        engine.LogFailed(counters, ErrorLevel, rcVerify, WithoutTrailingDelimiter(bakFolder),
                         SystemErrorText(quint32(listError)), QString());
        engine.ShowFileProgress(counters, _("verification failed"), bakFolder, 0);
        return;
    }
    for (const TListed& d : subDirs) {
        if (engine.Stopped())
            break;
        if ((d.Attr & faDirectory) && !IsSecurityCopyDir(engine, d.Name))
            VerifyZipPerDir(engine, BackupRoot, ZipName, RefRoot, AddPath(SubDir, d.Name), AgeKind,
                            AgeLimit, counters);
        QCoreApplication::processEvents();
    }
}

void VerifySingleZip(TVerifyEngine& engine, const QString& ZipDir, const QString& ZipName,
                     const QString& RefRoot, int AgeKind, quint32 AgeLimit,
                     TVerifyCounters& counters)
{
    engine.RZip = nullptr;
    engine.Decryption.reset();
    TOpenArchive archive;
    archive.Path = AddPath(ZipDir, ZipName);
    const QString refRoot = AddTrailingDelimiter(RefRoot);
    const int check = CheckZipNamePassword(engine, ZipDir, ZipName);
    if (check == 3) {
        ReportUnreadableArchive(engine, counters, archive.Path, int(faZip) | int(rcNotFound));
        return;
    }
    // A names prompt that was not confirmed cancels the run, as the password prompt of a file
    // does: nothing of the archive was compared.
    if (check != 1) {
        engine.Progress().SetStopped(true);
        return;
    }
    TRZipHold hold(engine);
    const int code = ReadArchive(engine, archive, ZipName);
    if (code != 0) {
        ReportUnreadableArchive(engine, counters, archive.Path, code);
        return;
    }
    const TZipEntryList& entries = archive.Zip->Directory();
    engine.TotalFiles = 0;
    for (int i = 0; i < entries.Count(); ++i)
        if (!IsZipDirEntry(entries.Name(i), entries.Header(i)))
            ++engine.TotalFiles;
    counters = TVerifyCounters();
    if (engine.TotalFiles == 0)
        return;
    for (int i = 0; i < entries.Count() && !engine.Stopped(); ++i) {
        const QString& name = entries.Name(i);
        const TPkHeader& h = entries.Header(i);
        if (IsZipDirEntry(name, h))
            continue;
        const qint64 t = DosTimeToUnixSeconds(qint32(h.TimeStamp));
        if (!engine.RFilter.MatchesFilter(EntryFilePart(name))
            || !TVerifyEngine::MatchesAge(AgeKind, quint32(t), AgeLimit))
            continue;
        ++counters.FileCount;
        TEntryJob job;
        job.Index = i;
        job.RelName = name;
        EntryReference(refRoot, name, h, job.RefFile);
        job.PromptName = AddPath(archive.Path, name);
        job.ProgressPrompt = EntryDirPart(name);
        job.Level = ErrorLevel;
        CompareEntry(engine, archive, job, counters);
        QCoreApplication::processEvents();
    }
}

} // namespace qv
