/*
 * Decides whether a one-hour time difference is ignored; the automatic bit, when set, overrides
 * the fixed one.
 */
#include "task/CompareSettings.h"

namespace qv {

bool IgnoreDstHour(int dstIgnore, TFileSystem source, TFileSystem dest)
{
    if ((dstIgnore & DstIgnoreAuto) != 0) {
        const auto fat = [](TFileSystem fs) { return fs == fsExtFat || fs == fsFat; };
        return source != dest && (fat(source) || fat(dest));
    }
    return (dstIgnore & DstIgnoreHour) != 0;
}

} // namespace qv
