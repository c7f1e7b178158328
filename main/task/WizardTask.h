// The record the new-task wizard fills and the backup-task window turns into a task.
#pragma once

#include "base/BuConsts.h"
#include "task/FtpParams.h"
#include "platform/DateTime.h"

#include <QString>

#include <cstdint>

namespace qv {

enum TBackupOption : int {
    boGzComp = 0, // gzip compression
    boZipComp = 1, // zip compression
    boEncrypt = 2,
    boVerify = 3,
};

// A set of TBackupOption, one bit per member.
struct TBackupOptions
{
    uint32_t Bits = 0;

    bool Contains(TBackupOption option) const { return (Bits & (1u << option)) != 0; }
    void Include(TBackupOption option) { Bits |= 1u << option; }
    void Exclude(TBackupOption option) { Bits &= ~(1u << option); }
    friend bool operator==(const TBackupOptions&, const TBackupOptions&) = default;
};

struct TBackupTask
{
    QString NewTaskName; // full path of the task file to create
    QString TargetDir; // local or network destination folder
    bool FtpTarget = false;
    TFtpParams FtpSettings;
    QString DirList; // the source directories as comma text
    int TargetMode = 0; // layout 0 to 7
    QString ZipName; // empty for single-file layouts and for layout 5
    QString EncPwd; // fixed encryption password; empty when none was given
    TBackupOptions Options;
    int AutoNr = -1; // automatic-backup slot, -1 for none
    TAutoStart AutoMode = asNone;
    TDateTime AutoTime = 0; // time of day only
    uint32_t AutoDays = 0; // bit 0 Monday to bit 6 Sunday
    bool Resume = false;
};

} // namespace qv
