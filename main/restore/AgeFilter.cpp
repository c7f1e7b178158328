#include "restore/AgeFilter.h"

#include "restore/FileTransferList.h"

namespace qv {

TAgeFilter GetAgeFilter(int /*AgeMode*/, int /*count*/, TDateTime /*date*/, TDateTime /*today*/)
{
    return {};
}

bool MatchesAge(int /*AgeType*/, quint32 /*FileTime*/, quint32 /*Threshold*/)
{
    return true;
}

quint32 LocalDateTimeToUnix(TDateTime /*localDateTime*/)
{
    return 0;
}

void SelectNewestVersions(TFileTransferList& /*list*/) { }

} // namespace qv
