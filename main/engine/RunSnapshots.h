// The run's snapshot of the volume of its first source directory: the shadow-copy thread made,
// waited for with the event loop running and its status texts shown, and released at the end of
// the run.
#pragma once

#include "base/BuConsts.h"
#include "engine/BackupRun.h"

#include <memory>

namespace qv {

class TVssThread;

class TVssRunSnapshots : public TRunSnapshots
{
public:
    explicit TVssRunSnapshots(const TQvSettings& settings);
    // A snapshot still held (the run ended without its end part) is released here.
    ~TVssRunSnapshots() override;

    bool CreateSnapshot(const QString& drive, const QStringList& folders,
                        const std::function<void(const QString&)>& status, QString& device,
                        QString& docFile) override;
    // Completes the backup and frees the thread, which releases the snapshot; the thread is
    // freed also when the completion raises (the exception passes on).
    void DeleteSnapshot() override;

    bool HoldsSnapshot() const { return FThread != nullptr; }

private:
    const TQvSettings& FSettings;
    std::unique_ptr<TVssThread> FThread;
};

} // namespace qv
