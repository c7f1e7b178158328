// Transfer lists as the scans write them, for the tests and the pictures of the confirmation
// viewer: a restore with directories, plain, compressed and encrypted files, a link, a directory
// whose scan failed and an empty one, and a cleanup of whole directories. Header-only.
#pragma once

#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"

#include <QDate>
#include <QString>

namespace qv::test {

// Days since 1899-12-30 of a local date and time.
inline TDateTime SampleTime(int year, int month, int day, int hour = 0, int minute = 0)
{
    // The whole part counts days and the fraction is the time of day: 1900-01-01 12:00 gives 2 +
    // 720 / 1440.0 = 2.5. The divisor must stay a floating point number, or the time would be cut
    // to 0.
    return QDate(1899, 12, 30).daysTo(QDate(year, month, day)) + (hour * 60 + minute) / 1440.0;
}

// A restore from Root to "/home/ann/restored"; the number of entries a scan would report.
inline int FillSampleRestoreList(TFileTransferList& list, const QString& root)
{
    const QString target = QStringLiteral("/home/ann/restored");
    int files = 0;
    // An empty rel stands for the root folder itself, which is entered as "." with the bare root
    // and target paths. For other directories rel is both the entry's name and the path added to
    // both sides.
    const auto dir = [&](const QString& rel, TFileType type = ftDir) {
        const QString path = rel.isEmpty() ? root : root + u'/' + rel;
        list.AddAndSelectItem(rel.isEmpty() ? QStringLiteral(".") : rel, type, path,
                              rel.isEmpty() ? target : target + u'/' + rel, SampleTime(2024, 5, 1),
                              0);
    };
    // Builds the stored path from the flags: letters.zip, compressed and encrypted, becomes
    // "letters.zip.gz.enc", while the target keeps the plain name. A compressed file gets a third
    // of its size as stored size, so 95000 becomes 31666.
    const auto file = [&](const QString& rel, const QString& name, qint64 size, TDateTime time,
                          bool comp = false, bool enc = false, TFileType type = ftFile) {
        const QString dirPath = rel.isEmpty() ? root : root + u'/' + rel;
        const QString destDir = rel.isEmpty() ? target : target + u'/' + rel;
        list.AddItem(name, type,
                     dirPath + u'/' + name + QLatin1String(comp ? ".gz" : "")
                         + QLatin1String(enc ? ".enc" : ""),
                     destDir + u'/' + name, time, 0, 0, size, comp ? size / 3 : size, comp, false,
                     enc, true);
        // Counts files and the link, but not directories or the error: 2 in the root, 4 in docs, 2
        // in docs/2024 and 1 in "photos (old)" make 9. Tests rely on this number.
        ++files;
    };
    // The order matters: the root entry first, then each directory followed directly by its own
    // files.
    list.AddItem(root, ftRoot, root, QString(), 0, 0);
    dir(QString());
    file(QString(), QStringLiteral("notes.txt"), 1200, SampleTime(2024, 6, 3, 9, 15));
    file(QString(), QStringLiteral("budget 2024.ods"), 48200, SampleTime(2024, 6, 1));
    dir(QStringLiteral("docs"));
    file(QStringLiteral("docs"), QStringLiteral("Report.DOC"), 734003,
         SampleTime(2024, 3, 14, 17, 2), true);
    file(QStringLiteral("docs"),
         QStringLiteral("contract-signed-final-version-with-all-annexes.pdf"), 2411724,
         SampleTime(2023, 11, 30, 8, 45), false, true);
    file(QStringLiteral("docs"), QStringLiteral("letters.zip"), 95000,
         SampleTime(2022, 1, 9, 12, 0), true, true);
    file(QStringLiteral("docs"), QStringLiteral("latest"), 0, SampleTime(2024, 6, 2, 10, 0), false,
         false, ftLink);
    dir(QStringLiteral("docs/2024"));
    file(QStringLiteral("docs/2024"), QStringLiteral("q1.csv"), 5120,
         SampleTime(2024, 4, 2, 7, 30));
    file(QStringLiteral("docs/2024"), QStringLiteral("q2.csv"), 6144,
         SampleTime(2024, 7, 2, 7, 30));
    dir(QStringLiteral("photos (old)"));
    file(QStringLiteral("photos (old)"), QStringLiteral("beach.jpg"), 3355443,
         SampleTime(2019, 8, 12, 16, 20));
    dir(QStringLiteral("locked"));
    // Must come right after the "locked" entry, since the error is shown as the row of that
    // directory.
    list.AddError(QStringLiteral("Directory not readable: ") + root
                  + QStringLiteral("/locked (Permission denied)"));
    dir(QStringLiteral("empty"), ftEmpty);
    return files;
}

// A cleanup of three dated directories below Root; the number of directories.
inline int FillSampleCleanupDirs(TFileTransferList& list, const QString& root)
{
    list.AddItem(root, ftRoot, root, QString(), 0, 0);
    // The returned 4 is written out by hand and has to match this table.
    const char* names[] = {"2024-01-07", "2024-02-04", "2024-03-03", "2024-04-07"};
    // The times run from 7 to 10 January 2024, always at 22:00. They rise in the same order as the
    // names but are not the dates in them.
    int day = 7;
    for (const char* name : names) {
        list.AddItem(QLatin1String(name), ftDir, root + u'/' + QLatin1String(name), QString(),
                     SampleTime(2024, 1, day, 22, 0), 0, 0, 0, 0, false, false, false, true);
        day += 1;
    }
    return 4;
}

// The requests the runs make for those lists.
inline TConfirmRequest SampleRestoreRequest(int anzahl)
{
    TConfirmRequest request;
    request.CMode = cmRestore;
    request.ContextMode = cmAll;
    request.Taskname = QStringLiteral("nightly");
    request.Source = QStringLiteral("/srv/backup/data/");
    request.sDest = QStringLiteral("/home/ann/restored");
    // These three texts appear as three lines in the window, in the order sAlter, sTypen, sFilter.
    request.sAlter = QStringLiteral("Mode: separate files");
    request.sTypen = QStringLiteral("Age: all files");
    request.sFilter = QStringLiteral("Filter: *.*");
    // The sample list contains an entry of type ftEmpty.
    request.ShowEmpty = true;
    request.Anzahl = anzahl;
    return request;
}

// Leaves sDest, sTypen and sFilter unset, as a cleanup has no target. With cmNone the rows get no
// context menu.
inline TConfirmRequest SampleCleanupDirsRequest(int anzahl)
{
    TConfirmRequest request;
    request.CMode = cmCleanUpDirs;
    request.ContextMode = cmNone;
    request.Taskname = QStringLiteral("weekly-cleanup.qvc");
    request.Source = QStringLiteral("/srv/backup/weekly");
    request.sAlter = QStringLiteral("Age: older than 8 weeks");
    request.Anzahl = anzahl;
    return request;
}

} // namespace qv::test
