// The client's listings of the current remote directory, with their cache, and what they tell
// about single files: existence, size and modification time, and setting a remote time.
#include "services/ExtFtp.h"

#include "files/ExtFileTools.h"
#include "files/LongPaths.h"
#include "services/FtpListParse.h"

#include <QThread>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// A listing is retried after a reconnect at most this often: a server that drops every
// attempt must not hold a run for ever.
constexpr int ListRetryRounds = 3;
constexpr int ListRetryPauseMs = 200;

} // namespace

bool TExtFtp::CanUseMlst() const
{
    return SupportsFeature(u"MLST"_s) || SupportsFeature(u"MLSD"_s);
}

QString TExtFtp::ListKey(const QString& name) const
{
    // The keys are the local forms of the listed names; a name sent through ModifyName comes
    // back as this one, with the case conversion applied and its replaced characters restored.
    return RetrieveName(ModifyName(name));
}

QStringList TExtFtp::ReadLongListing()
{
    // Servers that keep dot files out of a plain LIST (vsftpd among them) show them with "-a";
    // without them a backup of such files would count them as missing on every run.
    if (FListAllRefused)
        return ReadListing(u"LIST"_s);
    try {
        return ReadListing(u"LIST -a"_s);
    } catch (const EFtpError& e) {
        if (e.Kind != ekReply || FLastCode < 500)
            throw;
    }
    QStringList lines = ReadListing(u"LIST"_s);
    // The plain form works where the option failed: the option was refused.
    FListAllRefused = true;
    return lines;
}

bool TExtFtp::ListDirectory()
{
    if (ValidDirectoryListing)
        return true;
    bool ok = false;
    for (int round = 0;; ++round) {
        bool retry = false;
        try {
            if (Connected()) {
                const bool mlsd = CanUseMlst();
                const QStringList lines = mlsd ? ReadListing(u"MLSD"_s) : ReadLongListing();
                // The local time dates LIST lines without a year.
                FEntries = ParseListing(lines, mlsd, QDateTime::currentDateTime());
                ++FListGen;
                FFilesChanged = false;
                ok = true;
            } else {
                SetIndyError(u"FTP connection lost!"_s);
                retry = true;
            }
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            retry = e.Kind != ekReply;
        } catch (...) {
            SetIndyError(u"Unknown/unspecified error"_s);
        }
        if (!retry || round + 1 >= ListRetryRounds)
            break;
        LogReconnect(FStoredError);
        QThread::msleep(ListRetryPauseMs);
        if (!ReConnect(FCurrentDir, false, false))
            break;
    }
    ValidDirectoryListing = ok;
    return ok;
}

bool TExtFtp::GetFileList(TFileList& fileList)
{
    if (!GetFileList())
        return false;
    if (&fileList == &FFileList)
        return true;
    fileList.Clear();
    for (int i = 0; i < FFileList.Count(); ++i) {
        const TFtpFileInfo* info = FFileList.Objects(i);
        fileList.Add(FFileList.Strings(i),
                     info ? std::make_unique<TFtpFileInfo>(*info) : nullptr);
    }
    return true;
}

bool TExtFtp::GetFileList()
{
    if (!ListDirectory())
        return false;
    if (FOwnListGen != FListGen) {
        FillFileList(FEntries, ReplaceChars, FFileList);
        FOwnListGen = FListGen;
    }
    return true;
}

bool TExtFtp::GetDirList(TDirectoryList& dirList)
{
    // The client's own file changes leave the folders of the listing as they are.
    if (!ListDirectory())
        return false;
    FillDirList(FEntries, ReplaceChars, dirList);
    return true;
}

bool TExtFtp::OwnListLive() const
{
    return ValidDirectoryListing && FOwnListGen == FListGen;
}

void TExtFtp::NoteStored(const QString& name, qint64 size)
{
    if (!OwnListLive() || name.contains(u'/')) {
        ValidDirectoryListing = false;
        return;
    }
    FFilesChanged = true;
    // The server's time of the new file is not known here: a look-up asks the server.
    auto info = std::make_unique<TFtpFileInfo>(ModifyName(name), size, 0, 0);
    const QString key = ListKey(name);
    const int i = FFileList.IndexOf(key);
    if (i >= 0)
        FFileList.Delete(i);
    FFileList.Add(key, std::move(info));
}

void TExtFtp::NoteRenamed(const QString& oldName, const QString& newName)
{
    if (!OwnListLive() || oldName.contains(u'/') || newName.contains(u'/')) {
        ValidDirectoryListing = false;
        return;
    }
    const QString from = ListKey(oldName);
    const QString to = ListKey(newName);
    if (from == to)
        return;
    const int i = FFileList.IndexOf(from);
    if (i < 0) {
        // Renamed behind the list's back: the list knows too little.
        ValidDirectoryListing = false;
        return;
    }
    FFilesChanged = true;
    // The new name replaced what stood under it.
    if (const int old = FFileList.IndexOf(to); old >= 0)
        FFileList.Delete(old);
    const int j = FFileList.IndexOf(from);
    FFileList.Rename(j, to);
    if (TFtpFileInfo* info = FFileList.Objects(j))
        info->FFileName = ModifyName(newName);
}

void TExtFtp::NoteDeleted(const QString& name)
{
    if (!OwnListLive() || name.contains(u'/')) {
        ValidDirectoryListing = false;
        return;
    }
    FFilesChanged = true;
    if (const int i = FFileList.IndexOf(ListKey(name)); i >= 0)
        FFileList.Delete(i);
}

void TExtFtp::NoteTimeSet(const QString& name)
{
    if (!OwnListLive() || name.contains(u'/')) {
        ValidDirectoryListing = false;
        return;
    }
    FFilesChanged = true;
    // The time as the server keeps it is read from the server when asked for.
    if (const int i = FFileList.IndexOf(ListKey(name)); i >= 0)
        if (TFtpFileInfo* info = FFileList.Objects(i))
            info->FModifiedDate = info->FModifiedDateGMT = 0;
}

bool TExtFtp::FtpFileExists(const QString& fName)
{
    return GetFileList() && FFileList.IndexOf(ListKey(fName)) >= 0;
}

bool TExtFtp::FtpDirExists(const QString& dName)
{
    TDirectoryList dirs;
    return GetDirList(dirs) && dirs.IndexOf(ListKey(dName)) >= 0;
}

qint64 TExtFtp::GetSize(const TFileList& fileList, const QString& fName)
{
    const int i = fileList.IndexOf(ListKey(fName));
    const TFtpFileInfo* info = i < 0 ? nullptr : fileList.Objects(i);
    return info ? info->FSize : 0;
}

qint64 TExtFtp::GetSize(const QString& fName)
{
    return GetSize(FFileList, fName);
}

bool TExtFtp::CheckSize(const QString& fName, qint64 aSize)
{
    return GetSize(fName) != aSize;
}

TDateTime TExtFtp::GetModTime(const QString& aFileName, bool asGmt)
{
    QStringList reply;
    const int code = SendCmd(u"MDTM "_s + aFileName, &reply);
    return MdtmReplyToDateTime(code, reply.join(u'\n'), asGmt,
                               FtpTimeFeatures(FFeatures, FGreeting.join(u'\n')));
}

TDateTime TExtFtp::GetTimeStamp(const TFileList& fileList, const QString& fName, bool asGmt)
{
    const int i = fileList.IndexOf(ListKey(fName));
    if (i < 0)
        return 0;
    const TFtpFileInfo* info = fileList.Objects(i);
    const TDateTime listed = !info ? 0 : asGmt ? info->FModifiedDateGMT : info->FModifiedDate;
    // A LIST line gives minutes at best, in the server's idea of time: the server's own answer
    // is better.
    if (FFeatures.isEmpty() || !CanUseMlst() || listed < 1)
        return GetModTime(MakeQuotedPath(ModifyName(fName)), asGmt);
    return listed;
}

TDateTime TExtFtp::GetTimeStamp(const QString& fName, bool asGmt)
{
    return GetTimeStamp(FFileList, fName, asGmt);
}

int TExtFtp::CheckTimeStamp(const QString& fName, TDateTime tm, int delta, TDateTime& fdt,
                            bool asGmt)
{
    fdt = GetTimeStamp(fName, asGmt);
    if (!(fdt > 1))
        return 0;
    // In whole milliseconds, so that a time exactly Delta seconds away counts as within.
    const double diff = std::round((fdt - tm) * MSecsPerDay);
    const double limit = double(delta) * 1000.0;
    if (diff < -limit)
        return 1;
    return diff <= limit ? 2 : 3;
}

int TExtFtp::CheckTimeStamp(const QString& fName, TDateTime tm, int delta, bool asGmt)
{
    TDateTime fdt = 0;
    return CheckTimeStamp(fName, tm, delta, fdt, asGmt);
}

FILETIME TExtFtp::GetLocalFileTime(const TFileList& fileList, const QString& fName)
{
    const TDateTime time = GetTimeStamp(fileList, fName, false);
    return time < 1 ? ZeroFileTime() : DateTimeToFileTime(time);
}

FILETIME TExtFtp::GetLocalFileTime(const QString& fName)
{
    return GetLocalFileTime(FFileList, fName);
}

bool TExtFtp::SetTimeStamp(const QString& fName, TDateTime aTime, bool useGmt)
{
    // Without MLST the server is not trusted to keep a UTC time: it gets the local time, shifted
    // by the offset the user set for it.
    const bool gmt = useGmt && !FFeatures.isEmpty() && CanUseMlst();
    const QString time = FtpSetTimeArgument(aTime, gmt, TimeOffset);
    // Servers without MFMT may still take the time as the first argument of MDTM.
    const QString verb = SupportsFeature(u"MFMT"_s) ? u"MFMT "_s : u"MDTM "_s;
    try {
        const TReply reply = Command(verb + time + u' ' + MakeQuotedPath(ModifyName(fName)));
        if (reply.Code / 100 != 2) {
            SetIndyError(QString::number(reply.Code) + u' ' + reply.Lines.value(0));
            return false;
        }
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        return false;
    }
    // The listing holds the old time.
    NoteTimeSet(fName);
    return true;
}

bool TExtFtp::SetTimeStampFromFile(const QString& aSourceFile, const QString& fName,
                                   bool checkTime)
{
    TDateTime aTime = XlFileAge(aSourceFile, true);
    // A time that cannot be read is not sent as the year 1899.
    if (aTime <= 0) {
        SetIndyError(u"The time of the local file cannot be read: "_s + aSourceFile);
        return false;
    }
    const TDateTime now = Now();
    if (checkTime && aTime > now + 1)
        aTime = now;
    return SetTimeStamp(fName, aTime, false);
}

} // namespace qv
