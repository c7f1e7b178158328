#include "engine/EngineTypes.h"

#include "task/ExternalProg.h"

namespace qv {

bool ExtActive(int preFlags, int postFlags)
{
    return ((preFlags | postFlags) & ExtProgEnabled) != 0;
}

bool CarriesPermissions(TFileSystem fs)
{
    switch (fs) {
    case fsNtfs:
    case fsLtfs:
    case fsRemote:
    case fsReFS:
    case fsBTRFS:
    case fsExt4:
        return true;
    default:
        return false;
    }
}

bool KeepsXattrs(TFileSystem fs)
{
    // Tapes and network shares keep permissions but not every user xattr.
    return CarriesPermissions(fs) && fs != fsLtfs && fs != fsRemote;
}

} // namespace qv
