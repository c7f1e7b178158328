// Adding, replacing and removing source directories, with the deletion of a removed source's backup.
#pragma once

#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

class TSourceEdit
{
public:
    explicit TSourceEdit(TBackupEditor& editor);

    // The index of the new entry, or -1.
    int AddSourceDir(const QString& path, bool asFiles);

private:
    TBackupEditor& FEditor;
};

} // namespace qv
