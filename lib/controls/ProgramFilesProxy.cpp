/*
 * Narrows a file-system model to folders and executable files while the flag is on; changing the
 * flag runs the filter again.
 */
#include "controls/ProgramFilesProxy.h"

#include <QFileInfo>
#include <QFileSystemModel>

namespace qv {

void TProgramFilesProxy::SetProgramsOnly(bool value)
{
    if (value == FProgramsOnly)
        return;
    FProgramsOnly = value;
    invalidateFilter();
}

bool TProgramFilesProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Null for any other kind of source model, and then every row passes.
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!FProgramsOnly || !files)
        return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    if (files->isDir(index))
        return true;
    // Links followed: a link to a program is one.
    const QFileInfo info(files->filePath(index));
    return info.isFile() && info.isExecutable();
}

} // namespace qv
