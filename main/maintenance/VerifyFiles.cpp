#include "maintenance/VerifyFiles.h"

#include "maintenance/VerifyEngine.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "engine/LinkHandling.h"
#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileCopy.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "files/GzFormat.h"
#include "files/RestoreThread.h"
#include "files/ZipBase.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/LogSettings.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr char16_t TimeStampFile[] = u"$TimeStamp.qvu";
// Level of the reference-missing lines: the long log, and the warnings of a short one.
constexpr int MissingLevel = 2 | LogWarningFlag;

struct TListed
{
    QString Name;
    quint32 Attr = 0;
    qint64 Size = 0;
    FILETIME Time = 0; // UTC
};

// The entries of Dir without "." and ".."; 0 also for an empty folder, else the error of the
// listing. Entries whose names are no valid UTF-8 go to Invalid when given.
int ListFolder(const QString& dir, std::vector<TListed>& out,
               QList<TInvalidEntry>* invalid = nullptr)
{
    TSearchRec f;
    int rc = FindFirst(AddPath(dir, u"*"_s), faAnyFile, f);
    const int first = rc;
    while (rc == 0) {
        if (f.Name != u"."_s && f.Name != u".."_s)
            out.push_back({f.Name, f.Attr, f.Size, f.FindData.LastWriteTime});
        rc = FindNext(f);
    }
    if (invalid)
        *invalid = f.InvalidEntries;
    FindClose(f);
    return first == ERROR_FILE_NOT_FOUND ? 0 : first;
}

bool IsTimeStampFile(const QString& name)
{
    return name.compare(TimeStampFile, Qt::CaseInsensitive) == 0;
}

bool IsLinkFile(const QString& name)
{
    return GetExt(name).compare(LinkFileExt, Qt::CaseInsensitive) == 0;
}

// A folder reached through a link, or a mount that leads back to where the walk came from.
bool IsLinkedFolder(const QString& dir)
{
    return IsReparsePoint(WithoutTrailingDelimiter(dir)) || MountLeadsToAncestor(dir);
}

// A security-copy folder, which the comparisons do not enter.
bool IsSecurityFolder(const TVerifyEngine& engine, const QString& name)
{
    return FileMatchesMask(engine.BakDirMask, name) || FileMatchesMask(engine.SyncDirMask, name);
}

int CountLevel(TVerifyEngine& engine, const QString& dir, bool root, int ageKind, quint32 ageLimit)
{
    if (!root && IsLinkedFolder(dir))
        return 0;
    const TVerifyOptions& o = engine.Options();
    std::vector<TListed> entries;
    ListFolder(dir, entries);
    int count = 0;
    for (const TListed& e : entries)
        if ((e.Attr & faDirectory) && !IsSecurityFolder(engine, e.Name))
            count += CountLevel(engine, AddPath(dir, e.Name), false, ageKind, ageLimit);
    for (const TListed& e : entries) {
        if ((e.Attr & (faDirectory | faReparsePoint)) || IsTimeStampFile(e.Name)
            || IsLinkFile(e.Name))
            continue;
        // The name of the reference as the comparison finds it without reading the headers.
        QString refName = e.Name;
        if (o.UnpackCB && (IsGzFile(e.Name) || IsGzeFile(e.Name) || IsZipFile(e.Name)))
            refName = DelExt(e.Name);
        else if (IsEncFile(e.Name) && !o.NoDecrypt)
            refName = DelExt(e.Name);
        if (engine.RFilter.MatchesFilter(refName) && engine.FFilter.MatchesFilter(e.Name)
            && TVerifyEngine::MatchesAge(ageKind, quint32(FileTimeToUnixSeconds(e.Time)), ageLimit))
            ++count;
    }
    QCoreApplication::processEvents();
    return count;
}

// What the comparison of one backup file needs to know of it.
struct TBackupFile
{
    QString Path;
    QString RefName;
    quint32 Time = 0;
    qint64 Size = 0;
    bool Encrypted = false;
    bool Compressed = false;
    bool Zipped = false;
};

// Reads the header of a ".gz", ".gze" or single-file ".zip" into File; false when there is none
// that can be used, and the file is then compared as it is.
bool ReadStoredHeader(TVerifyEngine& engine, const QString& name, TBackupFile& file)
{
    TGzFileInfo info;
    if (IsGzFile(name) || IsGzeFile(name)) {
        bool read = false;
        try {
            read = GetGzFileInfo(file.Path, info);
        } catch (const EQvError&) {
            read = false;
        }
        if (!read || info.Filename.isEmpty())
            return false;
        file.RefName = info.Filename;
        file.Compressed = true;
    } else if (IsZipFile(name)) {
        int rc = 2;
        try {
            rc = GetZipFileInfo(file.Path, info);
        } catch (const EQvError&) {
            rc = 2;
        }
        // A stored name that would lead out of the reference folder is not followed.
        QString target;
        if (rc != 0 || !ZipEntryTarget(u"/"_s, info.Filename, target))
            return false;
        file.RefName = info.Filename;
        engine.KeyMode = info.EncMode;
        file.Compressed = file.Zipped = true;
    } else {
        return false;
    }
    file.Time = info.UnixTime;
    file.Encrypted = info.Encrypted;
    file.Size = info.USize;
    return true;
}

// Compares one backup file that passed the selection with its reference; logs and counts the
// outcome and shows the progress.
void CompareFile(TVerifyEngine& engine, const QString& refDir, const QString& ownName,
                 const QString& relName, TBackupFile& file, TVerifyCounters& counters)
{
    ++counters.FileCount;
    // A name from a listing or a gzip header is one name, whatever characters it holds; only
    // the name stored in a zip archive has steps, checked when its header was read.
    QString refFile;
    if (!file.Zipped || !ZipEntryTarget(refDir, file.RefName, refFile))
        refFile = AddPath(refDir, file.RefName);
    if (!FileExists(refFile)) {
        const QString ownRef = AddPath(refDir, ownName);
        if (FileExists(ownRef)) {
            // The reference folder holds the file as it was backed up (a ".gz" of the source
            // copied as it is): compared byte for byte. Its stored form is no encryption of
            // ours either, so it is not decrypted.
            refFile = ownRef;
            file.Compressed = file.Zipped = file.Encrypted = false;
        }
    }
    const TVerifyFileKind kind
        = file.Compressed ? vkCompressed : (file.Encrypted ? vkEncrypted : vkPlain);
    TRunProgressView& progress = engine.Progress();
    QString hint;
    if (!FileExists(refFile)) {
        engine.LogReferenceMissing(counters, kind, MissingLevel, relName, refFile);
        hint = _("not verified - reference file not found");
    } else {
        QString prompt = _("To verify encrypted file:\r\n%s\r\nrequires a password!");
        int result = 0;
        QString errText;
        bool compared = false;
        for (;;) {
            if (file.Encrypted) {
                const bool asked = engine.CryptPwd.isEmpty();
                const TPasswordAnswer answer = engine.FilePassword(prompt, file.Path);
                if (answer != pwCompare) {
                    engine.LogSkipped(counters, relName, answer == pwSkip);
                    hint = _("was skipped");
                    break;
                }
                if (asked || !engine.Decryption)
                    engine.MakeDecryption();
            } else {
                engine.Decryption.reset();
            }
            progress.UpdatePrompt(ssFile, QString(), file.Path, file.Size);
            auto worker = std::make_unique<TCompareThread>(
                file.Path, refFile, file.Encrypted ? engine.Decryption.get() : nullptr,
                file.Compressed, file.Zipped, true, ProgramSettings.CopySettings.BufferSize,
                QThread::NormalPriority);
            result = engine.RunCompareThread(std::move(worker), errText);
            compared = true;
            if (file.Encrypted && FileErrorIndex(result) == feDecrypt) {
                // The password proved wrong: asked again unless it is the fixed one.
                engine.CryptPwd.clear();
                engine.Decryption.reset();
                if (engine.Options().DefPwd.isEmpty() && !engine.Stopped()) {
                    prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
                    continue;
                }
            }
            break;
        }
        if (compared) {
            if (result == 0) {
                engine.LogVerified(relName, file.Size, refFile);
                hint = _("was verified");
            } else if (FileErrorIndex(result) != feCancelled) {
                QString line = u"      => "_s + FileErrorText(FileErrorIndex(result));
                if (!errText.isEmpty())
                    line += u" ("_s + errText + u')';
                line += u" - "_s + _("Reference file: ") + refFile;
                engine.LogFailed(counters, 1, TVerifyEngine::OutcomeCode(kind, false), relName,
                                 u"D"_s, line);
                hint = _("verification failed");
            }
        }
    }
    engine.ShowFileProgress(counters, hint, file.Path, file.Size);
}

} // namespace

int CountFiles(TVerifyEngine& engine, const QString& Dir, int AgeKind, quint32 AgeLimit)
{
    TRunProgressView& progress = engine.Progress();
    progress.SetStepStyle(npsContinuous);
    QCoreApplication::processEvents();
    const int count = CountLevel(engine, Dir, true, AgeKind, AgeLimit);
    progress.SetStepStyle(npsNormal);
    return count;
}

void VerifyFiles(TVerifyEngine& engine, const QString& BackupRoot, const QString& RefRoot,
                 const QString& SubDir, int AgeKind, quint32 AgeLimit, TVerifyCounters& counters)
{
    if (engine.Stopped())
        return;
    TRunProgressView& progress = engine.Progress();
    progress.SetSourceType(ssDir);
    progress.SetAction(acScan);
    const TVerifyOptions& o = engine.Options();
    const QString refDir = AddPath(RefRoot, SubDir);
    const QString bakDir = SubDir.isEmpty() ? BackupRoot : AddPath(BackupRoot, SubDir);
    // The folder the user chose is taken as given, also through a link; below it no link is
    // followed.
    if (!SubDir.isEmpty() && IsLinkedFolder(bakDir))
        return;

    std::vector<TListed> entries;
    QList<TInvalidEntry> invalid;
    const int rc = ListFolder(bakDir, entries, &invalid);
    if (rc != 0) {
        // Nothing of this folder could be compared: that is a failure, not an empty folder.
        engine.LogFailed(counters, 1, rcVerify, bakDir, SystemErrorText(quint32(rc)), QString());
        engine.ShowFileProgress(counters, _("verification failed"), bakDir, 0);
        return;
    }
    // A name that is no text cannot be opened under any name we could give it: a file so
    // named is not compared, a folder so named not entered.
    for (const TInvalidEntry& e : invalid) {
        if (e.Attr & faReparsePoint)
            continue;
        engine.LogFailed(counters, 1, rcVerify,
                         AddPath(bakDir, EscapeControlChars(QString::fromUtf8(e.Name))),
                         _("Invalid file name"), QString());
    }

    std::vector<QString> subDirs;
    for (const TListed& e : entries) {
        if (engine.Stopped())
            break;
        if (e.Attr & faDirectory) {
            subDirs.push_back(e.Name);
            continue;
        }
        // A link is no file a backup writes (it keeps a description of it): not followed.
        if ((e.Attr & faReparsePoint) || IsLinkFile(e.Name) || IsTimeStampFile(e.Name))
            continue;
        TBackupFile file;
        file.Path = AddPath(bakDir, e.Name);
        file.RefName = e.Name;
        file.Time = quint32(FileTimeToUnixSeconds(e.Time));
        file.Size = e.Size;
        if (!o.UnpackCB || !ReadStoredHeader(engine, e.Name, file)) {
            file.Encrypted = IsEncFile(e.Name) && !o.NoDecrypt;
            if (file.Encrypted)
                file.RefName = DelExt(e.Name);
        }
        if (TVerifyEngine::MatchesAge(AgeKind, file.Time, AgeLimit)
            && engine.RFilter.MatchesFilter(file.RefName) && engine.FFilter.MatchesFilter(e.Name)) {
            CompareFile(engine, refDir, e.Name, AddPath(SubDir, e.Name), file, counters);
        } else {
            progress.SetSourceType(ssDir);
            progress.SetAction(acScan);
            progress.SetPrompt(refDir);
        }
        QCoreApplication::processEvents();
    }

    for (const QString& d : subDirs) {
        if (engine.Stopped())
            break;
        if (IsSecurityFolder(engine, d))
            continue;
        VerifyFiles(engine, BackupRoot, RefRoot, AddPath(SubDir, d), AgeKind, AgeLimit, counters);
    }
}

} // namespace qv
