// The filter "Programs" of a file dialog on Linux, where a program has no extension: folders
// and the files that may be run (links followed). Qt's file model does not filter by
// permissions, so the dialog gets this proxy, which also makes it Qt's own dialog.
#pragma once

#include <QSortFilterProxyModel>

namespace qv {

class TProgramFilesProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Only programs (and folders), or every file.
    void SetProgramsOnly(bool value);
    bool ProgramsOnly() const { return FProgramsOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool FProgramsOnly = true;
};

} // namespace qv
