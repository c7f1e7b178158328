// The list behind the backup selection preview: its entries, which of them are shown under each
// directory choice, their columns, and the search through the shown ones. No windows.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace qv {

// One line of the preview: "*" + directory, "#" + a left-out entry, or any other character +
// "name|time|size" for a file. Count is the number of selected files of a directory.
struct TPreviewEntry
{
    QString Text;
    int Count = 0;
};
using TPreviewList = QList<TPreviewEntry>;

enum TPreviewOption : unsigned {
    poExclude = 1u << 0, // left-out entries are labelled "not excluded"
    poNotEmpty = 1u << 1, // start with "Only not empty"
    poNoDirSel = 1u << 2, // no directory choice, only directories with files
    poShowCrTm = 1u << 3, // the times are creation times
};
using TPreviewOptions = unsigned;

// The directory choice "Show directories", in its order.
enum TPreviewDirs : int { pdAll, pdSelected, pdNotEmpty };

enum TPreviewKind : int { pkFile, pkDirectory, pkLeftOut };

// The shown entries of a preview list as a table of name, time and size. Only the indexes of the
// shown entries are kept, and each cell is made when a view asks for it, so that a list of a
// hundred thousand entries opens at once. The list stays the caller's and must outlive the model.
class TSelectionPreview : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Asked with Qt::UserRole: the TPreviewKind of a row.
    static constexpr int KindRole = Qt::UserRole;

    explicit TSelectionPreview(QObject* parent = nullptr);

    void SetList(const TPreviewList* list, bool exclude, bool showCrTm);
    // Rebuilds the shown entries for the directory choice.
    void UpdateList(TPreviewDirs dirs);
    int FileCount() const { return int(FFileIndex.size()); }
    // The entry of shown row Row.
    const TPreviewEntry& Entry(int row) const;
    TPreviewKind Kind(int row) const;
    // The texts of the columns Name, Modified (or Created) and Size of a shown row.
    QString Cell(int row, int column) const;

    // The search text as a mask: without "*" and "?" it is looked for anywhere in an entry.
    static QString SearchMask(const QString& text);
    // The first shown row from FindIndex on whose whole entry, marker and fields included,
    // matches the search text, ignoring case; -1 when none does. FindIndex moves past every row
    // tested.
    int FindMatch(const QString& text);
    void ResetSearch() { FFindIndex = 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TPreviewList* FFileList = nullptr;
    QList<qint32> FFileIndex;
    int FFindIndex = 0;
    bool FExclude = false;
    bool FShowCrTm = false;
};

} // namespace qv
