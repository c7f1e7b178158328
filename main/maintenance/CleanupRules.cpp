#include "maintenance/CleanupRules.h"

#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "files/GzFormat.h"
#include "files/ZipBase.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "restore/AgeFilter.h"
#include "restore/FileTransferList.h"
#include "restore/ToolRunReports.h"
#include "shell/LogFiles.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <vector>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString BDateToken = u"%bdate%"_s;
// "????-??-??" and "??-??-??", written so that no trigraph appears.
const QString DatePattern = u"?\?\?\?-?\?-?\?"_s;
const QString TimePattern = u"?\?-?\?-?\?"_s;

// The units of RelativeDate that the security-copy age uses (1 would be days).
constexpr int UnitWeeks = 2;
constexpr int UnitMonths = 3;
constexpr int UnitYears = 4;

// The mask text of one kind of security copies: one mask for every part of the file suffix,
// joined by '|'. Parts without '#' get the wildcard form of their date and time placeholders;
// a part with '#' (a numbered history copy) is cut there. Empty parts give no mask: "*.*" would
// take every file with an extension for a security copy.
QString SecCopyFileMask(const TSecSettings& sec)
{
    if (!sec.Selection.Contains(ssFiles) || sec.FileSuffix.isEmpty())
        return {};
    QStringList masks;
    for (const QString& part : sec.FileSuffix.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype hash = part.indexOf(u'#');
        masks << u"*."_s + (hash >= 0 ? part.left(hash) : SuffixToMask(part)) + u'*';
    }
    return masks.join(u'|');
}

QString SecCopyDirMask(const TSecSettings& sec)
{
    return sec.Selection.Contains(ssDirs) && !sec.DirPrefix.isEmpty()
        ? SuffixToMask(sec.DirPrefix) + u'*'
        : QString();
}

// A filter that never fails: the masks come from the suffix settings, and one that makes no
// valid mask leaves the filter off rather than letting everything through.
void SetSecCopyFilter(TTextFilter& filter, const QString& mask, bool filesMode)
{
    filter.SetRegular(false);
    if (mask.isEmpty()) {
        filter.SetMode(fmOff);
        return;
    }
    try {
        filter.SetFilter(mask);
        filter.SetMode(filesMode ? fmExclude : fmInclude);
    } catch (const EFilterError&) {
        filter.SetMode(fmOff);
    }
}

// The local moment a day number stands for at 0:00, in seconds since 1970 UTC.
quint32 DaySeconds(TDateTime day)
{
    return LocalDateTimeToUnix(std::floor(day));
}

// The 1-based position of Pattern in S, 0 when absent.
int Pos(const QString& pattern, const QString& s)
{
    return int(s.indexOf(pattern)) + 1;
}

// Whether the date at the 1-based position D of Name lies before Limit; nothing when no valid
// date stands there.
std::optional<bool> DateBefore(const QString& name, int d, quint32 limit)
{
    TDateTime date = 0;
    if (d <= 0 || !ReadDateInName(name, d, date))
        return std::nullopt;
    return DaySeconds(date) < limit;
}

// The answer of one kind of security copies: nothing when its settings take no part or the
// name carries no date where they would put it.
std::optional<bool> SecCopyFileExpiry(const TSecSettings& sec, const QString& name, quint32 limit)
{
    if (!sec.Selection.Contains(ssFiles))
        return std::nullopt;
    const qsizetype token = sec.FileSuffix.indexOf(BDateToken, 0, Qt::CaseInsensitive);
    if (token < 0)
        return std::nullopt;
    const QString lead = sec.FileSuffix.left(token);
    // The digits before the suffix (a date in the original name) are no date of the copy.
    const int from = lead.isEmpty() ? 0 : int(name.indexOf(lead, 0, Qt::CaseInsensitive)) + 1;
    const QString masked = MaskDigitsFrom(name, from);
    int d = Pos(DatePattern + u'.', masked);
    if (d == 0) {
        // A date without a '.' after it counts only where it ends the name.
        d = Pos(DatePattern, masked);
        if (d > 0 && !(name.size() < d + 10))
            d = 0;
    }
    if (d == 0) {
        const QChar sep = sec.BDateSeparator.isNull() ? u'-' : sec.BDateSeparator;
        d = Pos(DatePattern + sep + TimePattern + u'.', masked);
    }
    return DateBefore(name, d, limit);
}

QStringList SplitTypeList(const QString& text)
{
    static const QRegularExpression separators(u"[,\\s]+"_s);
    QStringList types;
    for (QString t : text.split(separators, Qt::SkipEmptyParts)) {
        // ".txt" names the same type as "txt"; kept with its dot it would never match.
        while (t.startsWith(u'.'))
            t.remove(0, 1);
        if (!t.isEmpty())
            types << t.toUpper();
    }
    return types;
}

} // namespace

TCleanupAge GetCleanupAgeLimit(const TCleanupOptions& options, TDateTime today)
{
    const TDateTime day = std::floor(today);
    const int n = options.TimeCount;
    const QString only = options.Subject == coDirs ? _("Only root directories ") : _("Only files ");
    TCleanupAge age;
    age.Test = agOlder;
    TDateTime limit = day;
    switch (options.AgeMode) {
    case 1:
    case 2:
    case 3:
    case 4:
        // AgeMode 1 to 4 are the units of RelativeDate and, less one, those of PeriodText.
        age.Text = only + SafeFormat(_("older than %s"), {PeriodText(options.AgeMode - 1, n)});
        limit = RelativeDate(day, options.AgeMode, n);
        break;
    case 5:
        limit = std::floor(options.Date);
        age.Text = only + SafeFormat(_("older than %s"), {TaskDateText(limit)});
        break;
    case 6:
        limit = std::floor(options.Date);
        age.Text = only + SafeFormat(_("since %s"), {TaskDateText(limit)});
        age.Test = agSince;
        break;
    default:
        age.Text = _("All files");
        limit = day + 1.0;
        age.Test = agNone;
        break;
    }
    age.Limit = LocalDateTimeToUnix(limit);
    return age;
}

quint32 GetSecCopyAgeLimit(const TCleanupOptions& options, TDateTime today)
{
    const int unit = options.SecUnit == suMonths ? UnitMonths
        : options.SecUnit == suYears             ? UnitYears
                                                 : UnitWeeks;
    return DaySeconds(RelativeDate(std::floor(today), unit, options.SecCount));
}

QString MaskDigitsFrom(const QString& S, int From)
{
    QString r = S;
    for (qsizetype i = std::max(From, 1) - 1; i < r.size(); ++i) {
        if (r.at(i).unicode() >= u'0' && r.at(i).unicode() <= u'9')
            r[i] = u'?';
    }
    return r;
}

bool IsSecCopyFileExpired(const TSecSettings& bakSec, const TSecSettings& syncSec,
                          const QString& Name, quint32 Limit)
{
    if (const auto bak = SecCopyFileExpiry(bakSec, Name, Limit))
        return *bak;
    return SecCopyFileExpiry(syncSec, Name, Limit).value_or(false);
}

bool IsSecCopyDirExpired(const QString& Name, quint32 Limit)
{
    return DateBefore(Name, Pos(DatePattern, MaskDigitsFrom(Name, 1)), Limit).value_or(false);
}

bool IsSourceMissing(const QString& SyncDir, const QString& RelDir, const QString& Name)
{
    // Without a folder to look in, every file would seem to have lost its source.
    if (!SyncDir.startsWith(u'/'))
        return false;
    QString path = AddTrailingDelimiter(SyncDir);
    if (!RelDir.isEmpty())
        path += AddTrailingDelimiter(RelDir);
    path += Name;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return false;
    // A folder that cannot be read, a name too long, a full table: the source may well be
    // there, and the file stays.
    return errno == ENOENT || errno == ENOTDIR;
}

bool TCleanupRules::FtpSourceMissing(const QString& syncDir, const QString& name) const
{
    if (!IsSourceMissing(syncDir, QString(), name))
        return false;
    if (FOptions.FtpPar.CaseMode == tcNone)
        return true;
    // Each level of the path (the folders below the sync folder came from the server too) is
    // looked for without regard to case; a level that cannot be listed keeps the file.
    const QStringList parts
        = (AddTrailingDelimiter(syncDir) + name).split(u'/', Qt::SkipEmptyParts);
    QString folder = u"/"_s;
    for (const QString& part : parts) {
        const QString exact = AddTrailingDelimiter(folder) + part;
        struct stat st;
        if (::lstat(QFile::encodeName(exact).constData(), &st) == 0) {
            folder = exact;
            continue;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        auto it = FFoldedNames.find(folder);
        if (it == FFoldedNames.end()) {
            const QDir dir(folder);
            if (!dir.isReadable())
                return false;
            QHash<QString, QString> names;
            for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden
                                                      | QDir::System | QDir::NoDotAndDotDot))
                names.insert(entry.toLower(), entry);
            it = FFoldedNames.insert(folder, names);
        }
        const auto found = it->constFind(part.toLower());
        if (found == it->constEnd())
            return true;
        folder = AddTrailingDelimiter(folder) + *found;
    }
    return false;
}

TCleanupRules::TCleanupRules(const TCleanupOptions& options, bool ftp, TDateTime today)
    : FOptions(options)
{
    const TCleanupOptions& o = options;
    Age = GetCleanupAgeLimit(o, today);
    SecLimit = GetSecCopyAgeLimit(o, today);
    TypeMode = o.Types == ctInclude || o.Types == ctExclude ? o.Types : ctAll;
    TypeText = TypeMode == ctExclude ? SafeFormat(_("except for types \"%s\""), {o.TypeList})
        : TypeMode == ctInclude      ? SafeFormat(_("of type \"%s\""), {o.TypeList})
                                     : _("all");
    const QStringList types = SplitTypeList(o.TypeList);
    TypeList = QSet<QString>(types.begin(), types.end());

    FilterError = ApplyTaskFilter(DFilter, o.FilterRegular, o.FilterMode, o.Filter);

    // On FTP the security copies are told apart only when they are what is deleted.
    const bool secCopies = !ftp || o.Subject == coBakFiles;
    const bool filesMode = o.Subject == coFiles;
    SetSecCopyFilter(BakFilter, secCopies ? SecCopyFileMask(o.BakSec) : QString(), filesMode);
    SetSecCopyFilter(SyncFilter, secCopies ? SecCopyFileMask(o.SyncSec) : QString(), filesMode);
    BakDirMask = secCopies ? SecCopyDirMask(o.BakSec) : QString();
    SyncDirMask = secCopies ? SecCopyDirMask(o.SyncSec) : QString();
}

bool TCleanupRules::AgeHolds(quint32 time) const
{
    switch (Age.Test) {
    case agOlder:
        return time < Age.Limit;
    case agSince:
        return time >= Age.Limit;
    default:
        return true;
    }
}

bool TCleanupRules::TypeHolds(const QString& display) const
{
    if (TypeMode != ctInclude && TypeMode != ctExclude)
        return true;
    const bool listed = TypeList.contains(GetExt(display).toUpper());
    return TypeMode == ctInclude ? listed : !listed;
}

TCleanupName TCleanupRules::LocalDisplayName(const QString& path, const QString& fileName) const
{
    const TCleanupOptions& o = FOptions;
    const bool secCopies = o.Subject == coBakFiles;
    // The name the stored file came from, or (for security copies, whose date sits in the
    // file name) the stored file's own name without the packing extension.
    const auto ownName = [&] {
        const QString bare = DelExt(fileName);
        return bare.isEmpty() ? fileName : bare;
    };
    TCleanupName r;
    if (o.Unpack && (IsGzFile(fileName) || IsGzeFile(fileName))) {
        TGzFileInfo info;
        bool read = false;
        try {
            read = GetGzFileInfo(path, info);
        } catch (const EQvError&) {
            read = false;
        }
        if (read) {
            // Filename is reduced to a safe last component already.
            r.Name = secCopies ? ownName() : info.Filename;
            r.Compressed = true;
            return r;
        }
    }
    if (o.Unpack && IsZipFile(fileName)) {
        TGzFileInfo info;
        int rc = 2;
        try {
            rc = GetZipFileInfo(path, info);
        } catch (const EQvError&) {
            rc = 2;
        }
        if (rc == 0) {
            // The stored name is one file name: steps in it would look up the source of
            // another place.
            r.Name = secCopies ? ownName() : SafeGzName(info.Filename, fileName);
            r.Compressed = r.ZipCompressed = true;
            return r;
        }
    }
    r.Name = o.HasCrypt && IsEncFile(fileName) ? DelExt(fileName) : fileName;
    return r;
}

bool TCleanupRules::LocalFileSelected(int kind, const QString& realName, const QString& display,
                                      quint32 mtime, const QString& syncDir,
                                      const QString& relDir) const
{
    const TCleanupOptions& o = FOptions;
    if (kind == fkExpired)
        return true;

    // Security copies: kept in files mode, the only ones wanted in security-copy mode.
    const bool filesMode = o.Subject == coFiles;
    bool sec = false;
    switch (kind) {
    case fkBakCopies:
        sec = BakFilter.Mode() != fmOff ? BakFilter.MatchesFilter(realName) : !filesMode;
        break;
    case fkSyncCopies:
        sec = SyncFilter.Mode() != fmOff ? SyncFilter.MatchesFilter(realName) : !filesMode;
        break;
    default:
        sec = BakFilter.Mode() != fmOff ? BakFilter.MatchesFilter(realName) : filesMode;
        if (SyncFilter.Mode() != fmOff) {
            const bool sync = SyncFilter.MatchesFilter(realName);
            sec = filesMode ? sec && sync : sec || sync;
        }
        break;
    }
    if (!sec)
        return false;

    if (!DFilter.MatchesFilter(display) || !AgeHolds(mtime) || !TypeHolds(display))
        return false;

    if (o.Subject == coBakFiles && o.SecAge)
        return IsSecCopyFileExpired(o.BakSec, o.SyncSec, display, SecLimit);
    if (o.Sync != csNoSync)
        return IsSourceMissing(syncDir, relDir, display);
    return true;
}

TCleanupRules::TFtpFile TCleanupRules::FtpFileSelected(int kind, const QString& remoteName,
                                                       quint32 time, const QString& syncDir) const
{
    const TCleanupOptions& o = FOptions;
    TFtpFile r;
    // No header is read on a server: the packing shows only in the extension.
    const bool zipped = o.Unpack && IsZipFile(remoteName);
    if (o.Unpack && (zipped || IsGzFile(remoteName) || IsGzeFile(remoteName))) {
        r.Name = DelExt(remoteName);
        r.Compressed = true;
    } else if (o.HasCrypt && IsEncFile(remoteName)) {
        r.Name = DelExt(remoteName);
    } else {
        r.Name = remoteName;
    }
    if (kind == fkExpired) {
        r.Selected = true;
        return r;
    }

    if (o.Subject == coBakFiles) {
        const bool bakOff = BakFilter.Mode() == fmOff;
        const bool syncOff = SyncFilter.Mode() == fmOff;
        bool sec = false;
        switch (kind) {
        case fkBakCopies:
            sec = bakOff || BakFilter.MatchesFilter(remoteName);
            break;
        case fkSyncCopies:
            sec = syncOff || SyncFilter.MatchesFilter(remoteName);
            break;
        default:
            sec = (!bakOff && BakFilter.MatchesFilter(remoteName))
                || (!syncOff && SyncFilter.MatchesFilter(remoteName));
            break;
        }
        if (!sec)
            return r;
    }

    // The name filter sees the same name as on a local destination: an exclusion of "*.log"
    // must keep report.log on a server too.
    if (!AgeHolds(time) || !TypeHolds(r.Name) || !DFilter.MatchesFilter(r.Name))
        return r;

    if (o.Subject == coBakFiles && o.SecAge) {
        r.Selected = IsSecCopyFileExpired(o.BakSec, o.SyncSec, r.Name, SecLimit);
    } else if (o.Sync != csNoSync) {
        r.Selected = FtpSourceMissing(syncDir, r.Name);
        // A zip archive may be a backup of a file of that very name (an archive backed up as
        // it is): its own name decides then.
        if (r.Selected && zipped) {
            r.Name = remoteName;
            r.Compressed = false;
            r.Selected = FtpSourceMissing(syncDir, r.Name);
        }
    } else {
        r.Selected = true;
    }
    return r;
}

bool TCleanupRules::RootDirSelected(const QString& name, quint32 time) const
{
    return AgeHolds(time) && DFilter.MatchesFilter(DelExt(name));
}

TCleanupRules::TDescent TCleanupRules::Descend(int kind, const QString& name, bool ftp) const
{
    const TCleanupOptions& o = FOptions;
    const bool expiring = o.Subject == coBakFiles && o.SecAge;
    TDescent d;
    if (kind != fkOrdinary) {
        d.Kind = kind;
        if (kind == fkSyncCopies && expiring && IsSecCopyDirExpired(name, SecLimit))
            d.Kind = fkExpired;
        d.Scan = true;
        return d;
    }
    d.Kind = FileMatchesMask(BakDirMask, name) ? fkBakCopies
        : FileMatchesMask(SyncDirMask, name)   ? fkSyncCopies
                                               : fkOrdinary;
    if (d.Kind != fkOrdinary && expiring && MatchesMask(name, u'*' + DatePattern + u'*')
        && IsSecCopyDirExpired(name, SecLimit))
        d.Kind = fkExpired;
    // In files mode a local destination keeps the security-copy folders whole.
    d.Scan = ftp || o.Subject == coBakFiles || d.Kind == fkOrdinary;
    return d;
}

void RestrictToFreeSpace(TFileTransferList& list, qint64 space)
{
    struct TCandidate
    {
        qint64 Msecs; // time stamp to the millisecond: closer ones count as equal
        qint64 Size;
        int Index;
    };
    space = std::max<qint64>(space, 0);
    const int count = list.Count();
    // The entries that stay, by index: a scan lists every path once, so an entry is its
    // source path, compared exactly. Headings, folders and error lines stay in any case.
    std::vector<char> keep(size_t(count), 1);
    std::vector<TCandidate> files;
    files.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (!IsFileEntry(list.GetFileType(i)))
            continue;
        const TFileTransferInfo& info = list.GetFileTransferInfo(i);
        files.push_back({qint64(std::llround(info.FTimeStamp * MSecsPerDay)), info.FSize, i});
        keep[size_t(i)] = 0;
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.Msecs < b.Msecs; });

    // The oldest files until their sizes add up to more than Space; a sum that meets Space
    // exactly takes one more.
    qint64 total = 0;
    size_t taken = 0;
    for (const TCandidate& c : files) {
        keep[size_t(c.Index)] = 1;
        ++taken;
        total += std::max<qint64>(c.Size, 0);
        if (total > space)
            break;
    }
    if (taken == files.size())
        return;

    // One pass that keeps the order: removing entry by entry would move the rest of the list
    // each time. The entries are moved out, as the list is rebuilt from them.
    struct TKeptEntry
    {
        QString Name;
        TFileTransferInfo Info;
    };
    std::vector<TKeptEntry> rest;
    rest.reserve(size_t(count) - (files.size() - taken));
    for (int i = 0; i < count; ++i) {
        if (keep[size_t(i)])
            rest.push_back({list.Strings(i), std::move(list.GetFileTransferInfo(i))});
    }
    list.Clear();
    for (TKeptEntry& e : rest) {
        const int index = list.AddItem(e.Name, ftNone, QString(), TDateTime(0), qint64(0), 0);
        list.GetFileTransferInfo(index) = std::move(e.Info);
    }
}

} // namespace qv
