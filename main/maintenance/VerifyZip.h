// The comparison of zip backups with their reference folders: zip archives per directory (one
// archive of the same name in every folder of the tree, holding that folder's files) and one
// zip archive holding the whole tree; archives with encrypted entry names.
#pragma once

#include <QString>

namespace qv {

class TVerifyEngine;
struct TVerifyCounters;

// 1 when the directory of Dir/ZipName can be read (no encrypted names, or a password is known
// or was entered), 3 when the archive does not exist, else the prompt's answer.
int CheckZipNamePassword(TVerifyEngine& engine, const QString& Dir, const QString& ZipName);
// The entries the per-directory comparison will count, over the tree below Dir.
int CountZipEntries(TVerifyEngine& engine, const QString& Dir, const QString& ZipName, int AgeKind,
                    quint32 AgeLimit);
// Compares the archives of the per-directory layout level by level. An archive that cannot be
// opened or read is one error ("V" line) and its level ends.
void VerifyZipPerDir(TVerifyEngine& engine, const QString& BackupRoot, const QString& ZipName,
                     const QString& RefRoot, const QString& SubDir, int AgeKind, quint32 AgeLimit,
                     TVerifyCounters& counters);
// Compares the entries of one archive (it counts them itself into TotalFiles). An archive that
// cannot be opened or read is one error ("V" line).
void VerifySingleZip(TVerifyEngine& engine, const QString& ZipDir, const QString& ZipName,
                     const QString& RefRoot, int AgeKind, quint32 AgeLimit,
                     TVerifyCounters& counters);

} // namespace qv
