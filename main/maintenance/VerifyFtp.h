// The verify run for a backup of separate files on an FTP server: the counting pass over the
// remote tree, the comparison of every remote file with its local reference through a
// download-and-compare worker, and a lost connection.
#pragma once

#include "base/BuConsts.h"

#include <QString>

namespace qv {

class TRestoreHost;
class TVerifyEngine;
struct TVerifyCounters;

// The client (engine.FTP) is connected and stands in the task's remote directory; it is
// disconnected at the end.
TBuResult VerifyOnFtp(TVerifyEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int Wait);
int CountFtpFiles(TVerifyEngine& engine, const QString& SubRemote, int AgeKind, quint32 AgeLimit);
void VerifyFtpFiles(TVerifyEngine& engine, const QString& RefRoot, const QString& SubLocal,
                    const QString& SubRemote, int AgeKind, quint32 AgeLimit,
                    TVerifyCounters& counters);

} // namespace qv
