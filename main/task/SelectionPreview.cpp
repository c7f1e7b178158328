/*
 * Presents a caller's preview list as a three-column table without copying it. SetList stores the
 * pointer and leaves the table empty; UpdateList then fills FFileIndex with the list positions
 * that pass the directory choice. Row numbers are shown rows, which Entry translates through that
 * index, and Cell splits the entry's text when a view asks through data. If the list itself
 * changes, UpdateList has to run again before rows are read.
 */
#include "task/SelectionPreview.h"

#include "base/Masks.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Entry returns a reference, so its answer for a bad row must be an object that outlives the call.
// Its empty text counts as a file.
const TPreviewEntry NoEntry;

TPreviewKind KindOf(const QString& text)
{
    if (text.startsWith(u'*'))
        return pkDirectory;
    if (text.startsWith(u'#'))
        return pkLeftOut;
    return pkFile;
}

} // namespace

TSelectionPreview::TSelectionPreview(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TSelectionPreview::SetList(const TPreviewList* list, bool exclude, bool showCrTm)
{
    beginResetModel();
    FFileList = list;
    FExclude = exclude;
    FShowCrTm = showCrTm;
    FFileIndex.clear();
    FFindIndex = 0;
    endResetModel();
    // The title of column 1 depends on FShowCrTm: "Created" or "Modified".
    emit headerDataChanged(Qt::Horizontal, 1, 1);
}

// The search position is left as it is although it counts shown rows; call ResetSearch to search
// the new rows from the top.
void TSelectionPreview::UpdateList(TPreviewDirs dirs)
{
    beginResetModel();
    FFileIndex.clear();
    if (FFileList) {
        FFileIndex.reserve(FFileList->size());
        for (qsizetype i = 0; i < FFileList->size(); ++i) {
            const TPreviewEntry& e = FFileList->at(i);
            const TPreviewKind kind = KindOf(e.Text);
            bool visible = true;
            if (dirs == pdSelected)
                visible = kind != pkLeftOut;
            else if (dirs == pdNotEmpty)
                visible = kind == pkDirectory ? e.Count != 0 : kind != pkLeftOut;
            if (visible)
                FFileIndex.append(qint32(i));
        }
    }
    endResetModel();
}

const TPreviewEntry& TSelectionPreview::Entry(int row) const
{
    if (!FFileList || row < 0 || row >= FFileIndex.size())
        return NoEntry;
    return FFileList->at(FFileIndex.at(row));
}

TPreviewKind TSelectionPreview::Kind(int row) const
{
    return KindOf(Entry(row).Text);
}

QString TSelectionPreview::Cell(int row, int column) const
{
    const TPreviewEntry& e = Entry(row);
    const TPreviewKind kind = KindOf(e.Text);
    const QString text = e.Text.mid(1);
    // File names here may hold "|" themselves; time and size never do, so the two fields are
    // taken from the end.
    qsizetype bar = text.indexOf(u'|');
    qsizetype bar2 = bar < 0 ? -1 : text.lastIndexOf(u'|');
    // "a|b.txt|12:00|5" has bars at 1, 7 and 13, so bar moves to 7 and bar2 stays 13. A single bar
    // ends the name and leaves the size empty; with none, bar is -1 and left(-1) returns the whole
    // text.
    if (bar2 > bar)
        bar = text.lastIndexOf(u'|', bar2 - 1);
    else
        bar2 = -1;
    if (column == 0)
        return kind == pkFile ? text.left(bar) : text;
    if (kind == pkDirectory)
        return column == 1 ? CountText(_("No files"), _("1 file"), _("%u files"), e.Count, true)
                           : QString();
    if (kind == pkLeftOut)
        return column == 1 ? (FExclude ? _("not excluded") : _("excluded")) : QString();
    if (bar < 0)
        return QString();
    if (column == 1)
        return bar2 < 0 ? text.mid(bar + 1) : text.mid(bar + 1, bar2 - bar - 1);
    return bar2 < 0 ? QString() : text.mid(bar2 + 1);
}

QString TSelectionPreview::SearchMask(const QString& text)
{
    if (text.contains(u'*') || text.contains(u'?'))
        return text;
    return u'*' + text + u'*';
}

int TSelectionPreview::FindMatch(const QString& text)
{
    const QString mask = SearchMask(text);
    while (FFindIndex >= 0 && FFindIndex < FileCount()) {
        // Stepping on before the test lets the next call continue below a hit. After -1 the
        // position stands at the end, so further calls on the same rows give -1 until ResetSearch.
        const int row = FFindIndex++;
        if (MatchesMask(Entry(row).Text, mask))
            return row;
    }
    return -1;
}

int TSelectionPreview::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, which has no children.
    return parent.isValid() ? 0 : FileCount();
}

int TSelectionPreview::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TSelectionPreview::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return Cell(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == 2)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case KindRole:
        return int(Kind(index.row()));
    default:
        return {};
    }
}

QVariant TSelectionPreview::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return _("Name");
    case 1:
        return FShowCrTm ? _("Created") : _("Modified");
    case 2:
        return _("Size");
    default:
        return {};
    }
}

} // namespace qv
