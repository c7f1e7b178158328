// Which objects a cleanup selects and why: the values a run derives once from its options (the
// age limit, the security-copy age limit, the types, the name filter, the security-copy filters
// and folder masks), the tests the scans apply to every file and folder of a local or FTP
// destination, the dates in the names of security copies, the vanished-source test, and the
// free-space restriction of a local run's selection.
#pragma once

#include "base/TextFilter.h"
#include "maintenance/CleanupOptions.h"
#include "platform/DateTime.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace qv {

class TFileTransferList;

// The kind of a folder, carried down while a scan descends.
enum TCleanupFolderKind : int {
    fkOrdinary = 0,
    fkBakCopies = 1, // a backup security-copy folder (its name matches BakDirMask)
    fkSyncCopies = 2, // a synchronisation security-copy folder (matches SyncDirMask)
    fkExpired = 3 // a security-copy folder whose own date is before the limit: all of it goes
};

// How an object's time is compared with the age limit.
enum TCleanupAgeTest : int { agNone = 0, agOlder = 1, agSince = 2 };

// "Only files older than 3 days", "Only root directories since 01.03.24", "All files".
struct TCleanupAge
{
    QString Text;
    quint32 Limit = 0; // seconds since 1970-01-01 UTC of the local reference moment
    int Test = agNone;
};
// Today: the current local date (time of day ignored).
TCleanupAge GetCleanupAgeLimit(const TCleanupOptions& options, TDateTime today);
// Today minus SecCount weeks, months or years, in seconds as above.
quint32 GetSecCopyAgeLimit(const TCleanupOptions& options, TDateTime today);

// The first From - 1 characters of S kept, every later decimal digit turned into '?'. A From
// below 1 counts as 1.
QString MaskDigitsFrom(const QString& S, int From);
// The date of a security-copy file in its name, judged by the settings whose file suffix holds
// "%bdate%" (BakSec first, SyncSec only when BakSec gave no date): true when that date at
// local midnight lies before Limit.
bool IsSecCopyFileExpired(const TSecSettings& bakSec, const TSecSettings& syncSec,
                          const QString& Name, quint32 Limit);
// The first "????-??-??" date in a folder's name lies before Limit.
bool IsSecCopyDirExpired(const QString& Name, quint32 Limit);

// The source of a file: SyncDir/RelDir/Name (links not followed) is gone. Only "no such file"
// counts as gone: any other failure of the look-up keeps the file.
bool IsSourceMissing(const QString& SyncDir, const QString& RelDir, const QString& Name);

// The name under which a local file is listed and tested.
struct TCleanupName
{
    QString Name;
    bool Compressed = false; // a gzip file, or a single-file zip (then ZipCompressed too)
    bool ZipCompressed = false;
};

// The rules of one run, derived once from the options in the order the run needs them.
class TCleanupRules
{
public:
    // Ftp: the destination is an FTP server (the security-copy filters and folder masks are
    // then built only when only security copies are deleted). Today: as for GetCleanupAgeLimit.
    TCleanupRules(const TCleanupOptions& options, bool ftp, TDateTime today);

    const TCleanupOptions& Options() const { return FOptions; }

    TCleanupAge Age;
    quint32 SecLimit = 0;
    int TypeMode = ctAll;
    QSet<QString> TypeList; // upper-case extensions without the dot
    QString TypeText; // "except for types "%s"", "of type "%s"", "all"
    // The filters keep the state of their last match, so the const tests may use them.
    mutable TTextFilter DFilter {true, true}; // the user's name filter (a folder filter for coDirs)
    QString FilterError; // DFilter refused the stored filter: the task is invalid
    mutable TTextFilter BakFilter {false, true};
    mutable TTextFilter SyncFilter {false, true};
    QString BakDirMask; // empty: matches nothing
    QString SyncDirMask;

    // --- local destinations
    // Path is the file's full path, FileName its name in its folder.
    TCleanupName LocalDisplayName(const QString& path, const QString& fileName) const;
    // The file test for a file of a folder of Kind: RealName its own name, Display its display
    // name, Mtime its last-write time (UTC seconds), SyncDir the sync directory of the scan
    // root and RelDir the folder's path below the scan root.
    bool LocalFileSelected(int kind, const QString& realName, const QString& display,
                           quint32 mtime, const QString& syncDir, const QString& relDir) const;

    // --- FTP destinations
    struct TFtpFile
    {
        bool Selected = false;
        QString Name; // the display name, or the remote name with ".zip" restored
        bool Compressed = false;
    };
    // RemoteName as listed, Time its modification time (UTC seconds); SyncDir the sync
    // directory of the file's folder.
    TFtpFile FtpFileSelected(int kind, const QString& remoteName, quint32 time,
                             const QString& syncDir) const;

    // --- both
    // A root folder (coDirs): the age test on Time and the name filter on Name without its
    // extension.
    bool RootDirSelected(const QString& name, quint32 time) const;
    // The age test alone.
    bool AgeHolds(quint32 time) const;
    // The folder Name found in a folder of Kind: its kind, and whether a scan enters it.
    struct TDescent
    {
        int Kind = fkOrdinary;
        bool Scan = true;
    };
    TDescent Descend(int kind, const QString& name, bool ftp) const;

private:
    bool TypeHolds(const QString& display) const;
    // The source test of a file on an FTP server. A task whose backup changed the case of the
    // names it stored finds its sources only without regard to case.
    bool FtpSourceMissing(const QString& syncDir, const QString& name) const;
    const TCleanupOptions& FOptions;
    // The names of each local folder looked in without regard to case, by their lower-case
    // form.
    mutable QHash<QString, QHash<QString, QString>> FFoldedNames;
};

// The free-space restriction: of the selected files of List only the oldest whose stored sizes
// add up to just over Space bytes stay (a total equal to Space takes one more); directory
// entries stay. The cost per entry stays flat: the files kept are looked up in a set.
void RestrictToFreeSpace(TFileTransferList& list, qint64 space);

} // namespace qv
