// Whether an entry is the root of a mount (statx).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace qv {

// True when statx marks the entry as the root of a mount (a file system or a bind mount placed
// there). Kernels that cannot tell say no; callers compare devices as well.
inline bool IsMountRoot(const struct statx& stx)
{
    return (stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

} // namespace qv
