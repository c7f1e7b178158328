// The comparison of a backup of separate files (plain copies, ".gz", ".gze", ".enc" and
// single-file zip archives) in a local or network folder with its reference folder: the
// counting pass that sizes the progress and the walk that compares every file by content.
#pragma once

#include <QString>

namespace qv {

class TVerifyEngine;
struct TVerifyCounters;

// The files of the tree below Dir that the comparison will take (filters and age as there;
// security-copy folders not entered, links not followed).
int CountFiles(TVerifyEngine& engine, const QString& Dir, int AgeKind, quint32 AgeLimit);
// Compares the level SubDir (relative; empty for the root) of the backup below BackupRoot with
// the same level below RefRoot, then its subfolders. The files of a level come before its
// subfolders; a level that is a link is left out.
void VerifyFiles(TVerifyEngine& engine, const QString& BackupRoot, const QString& RefRoot,
                 const QString& SubDir, int AgeKind, quint32 AgeLimit, TVerifyCounters& counters);

} // namespace qv
