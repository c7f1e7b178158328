// A file written under a unique name beside its target and renamed over it only when complete.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace qv {

// A file that replaces FileName only once it is complete: it is written under a unique name in
// the same folder and renamed over FileName by Commit, so readers see the old file or the new
// one, never a part. Errors are Windows error codes (0 on success). Until Commit succeeds the
// destructor removes the partial file.
class TReplacingFile
{
public:
    explicit TReplacingFile(QString fileName);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Creates the unique file with Mode, from which the umask is taken away.
    quint32 Open(mode_t mode);
    // The descriptor of the open file, for fchmod and futimens.
    int Handle() const { return FFd; }
    // The unique file's name until Commit, so that what was written can be read back first.
    QString TempFileName() const;
    [[nodiscard]] quint32 Write(const char* data, qint64 size);
    // Flushes the data to the disk and renames the file over FileName.
    [[nodiscard]] quint32 Commit();

private:
    void Discard();

    QString FFileName;
    QByteArray FTempName;
    int FFd = -1;
};

} // namespace qv
