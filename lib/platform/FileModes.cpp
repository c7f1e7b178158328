#include "platform/FileModes.h"

#include <cstdio>
#include <cstring>

namespace qv {

namespace {

mode_t ReadUmask()
{
    // "Umask:\t0022" since Linux 4.7.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 022;
    char line[256];
    unsigned mask = 022;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Umask:", 6) == 0) {
            if (std::sscanf(line + 6, "%o", &mask) != 1)
                mask = 022;
            break;
        }
    std::fclose(status);
    return mode_t(mask & 0777);
}

} // namespace

mode_t ProcessUmask()
{
    static const mode_t mask = ReadUmask();
    return mask;
}

mode_t NewFileMode()
{
    return 0666 & ~ProcessUmask();
}

} // namespace qv
