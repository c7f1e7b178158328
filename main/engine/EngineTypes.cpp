#include "engine/EngineTypes.h"

#include "task/ExternalProg.h"

namespace qv {

bool ExtActive(int preFlags, int postFlags)
{
    return ((preFlags | postFlags) & ExtProgEnabled) != 0;
}

} // namespace qv
