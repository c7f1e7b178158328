// The file filters of the selected source: name, attributes, size and time slot.
#pragma once

#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

class TFileFilters
{
public:
    explicit TFileFilters(TBackupEditor& editor);

    void ShowFilterMask(const TTextFilter* filter);
    void ShowFileFilters();

private:
    TBackupEditor& FEditor;
};

} // namespace qv
