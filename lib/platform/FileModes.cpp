#include "platform/FileModes.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace qv {

namespace {

// Where /proc does not tell, the mask is learnt the only other way, by setting it for a moment,
// and only at the first call.
mode_t SetToLearn()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t ReadUmask()
{
    // "Umask:\t0022" since Linux 4.7.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return SetToLearn();
    char line[256];
    bool found = false;
    unsigned mask = 0;
    while (!found && std::fgets(line, sizeof line, status))
        found = std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &mask) == 1;
    std::fclose(status);
    return found ? mode_t(mask & 0777) : SetToLearn();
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
