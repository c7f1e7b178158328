// How a task compares file times with the destination: tolerance and daylight-saving rule.
#pragma once

#include "base/BuConsts.h"

namespace qv {

// How a backup compares a file with the one at the destination.
enum TCompareMode : int {
    cmNewer = 0, // only files with newer time stamps
    cmTime = 1, // differing time stamps
    cmTimeSize = 2, // differing time stamps or sizes
    cmSize = 3, // differing sizes, time stamps ignored
};

// Bits of the daylight-saving rule of a task (key IgnoreDst).
inline constexpr int DstIgnoreHour = 1;
inline constexpr int DstIgnoreAuto = 2;

struct TCompareSettings
{
    int Mode = cmNewer;
    // Tolerance of the time comparison in seconds, 1 to 7200.
    int DeltaTime = 2;
    int DstIgnore = DstIgnoreAuto;

    friend bool operator==(const TCompareSettings&, const TCompareSettings&) = default;
};

inline constexpr int MaxTimeTolerance = 7200;

// Whether a one-hour difference is ignored between the two file systems: set by the user, or
// decided when the systems differ and one of them is a FAT kind, which stores local time.
bool IgnoreDstHour(int dstIgnore, TFileSystem source, TFileSystem dest);

} // namespace qv
