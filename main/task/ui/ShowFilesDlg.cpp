/*
 * Browses a folder and its subfolders in a modal window that lists name, size, type and date
 * without opening files. Prepare checks the start folder and stores it as RootName, then
 * ShowFolder fills the list for it and for each folder entered later. Double-clicking a folder
 * leads down and the button leads up, but not above RootName. FCurrentDir and RootName are the
 * shared state, and an event filter keeps the name column fitted to the width of the list.
 */
#include "task/ui/ShowFilesDlg.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/DialogDomain.h"
#include "controls/WinUtilsUi.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Preset widths of the size, type and date columns, at 96 ppi.
constexpr int SizeColumnWidth = 80;
constexpr int TypeColumnWidth = 150;
constexpr int DateColumnWidth = 130;
// What the name column leaves free of the list's width.
constexpr int NameColumnSpare = 4;

// Also the order of the header labels. The name must stay first, as FitNameColumn sums the widths
// from colSize up to ColumnCount.
enum { colName, colSize, colType, colDate, ColumnCount };

// Stored with the name column of each row, so that a double-click needs no new look at the disk to
// tell a folder from a file.
constexpr int PathRole = Qt::UserRole;
constexpr int IsDirRole = Qt::UserRole + 1;

} // namespace

TShowFilesDialog::TShowFilesDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"folder-up"_s, u"close"_s}, parent)
{
    const int gap = ScaleToFormPpi(8, this);
    pnTop = NewPlainLabel(this);
    pnTop->setObjectName(u"pnTop"_s);
    pnTop->setFrameShape(QFrame::StyledPanel);
    pnTop->setMargin(ScaleToFormPpi(4, this));
    pnTop->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lvFiles = new QTreeWidget(this);
    lvFiles->setObjectName(u"lvFiles"_s);
    lvFiles->setRootIsDecorated(false);
    // Lets the view take one row height for the whole list instead of measuring each row, which
    // matters in large folders.
    lvFiles->setUniformRowHeights(true);
    lvFiles->setColumnCount(ColumnCount);
    lvFiles->setHeaderLabels(
        {DlgText("Name"), DlgText("Size"), DlgText("Type"), DlgText("Date modified")});
    // Otherwise the date column would take up the free width that FitNameColumn gives to the name.
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->setColumnWidth(colSize, ScaleToFormPpi(SizeColumnWidth, this));
    lvFiles->setColumnWidth(colType, ScaleToFormPpi(TypeColumnWidth, this));
    // As wide as a date of the user's format needs.
    const QString sampleDate
        = QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    // The sample has two digits in day, month, hour and minute, so it is about as long as a date
    // gets. At 96 ppi a sample of 120 pixels needs 136 with its margin and wins over the preset
    // 130.
    lvFiles->setColumnWidth(
        colDate,
        qMax(ScaleToFormPpi(DateColumnWidth, this),
             lvFiles->fontMetrics().horizontalAdvance(sampleDate) + ScaleToFormPpi(16, this)));
    // The name column follows the list's own width, which changes also when the window is
    // first laid out.
    lvFiles->viewport()->installEventFilter(this);
    lvFiles->setMinimumSize(ScaleToFormPpi(560, this), ScaleToFormPpi(320, this));
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, &TShowFilesDialog::FileDoubleClick);

    btnDirUp = NewButton(QString(), u"folder-up"_s, this);
    btnDirUp->setObjectName(u"btnDirUp"_s);
    btnDirUp->setToolTip(DlgText("One directory up"));
    connect(btnDirUp, &QPushButton::clicked, this, &TShowFilesDialog::DirUpClick);
    btnClose = NewButton(DlgText("Close"), u"close"_s, this);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->SetCancel(true);
    btnClose->setDefault(true);
    btnClose->SetModalResult(mrClose);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDirUp);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->setSpacing(gap);
    main->addWidget(pnTop);
    main->addWidget(lvFiles, 1);
    main->addLayout(buttons);
}

// Sets the title and opens the start folder. If the path is empty or not an existing folder, it
// reports that and returns false, and Show then does not open the window.
bool TShowFilesDialog::Prepare(const QString& aTitle, const QString& dir)
{
    setWindowTitle(aTitle.isEmpty() ? DlgText("Show files") : aTitle);
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        ErrorDialog(SafeFormat(DlgText("Directory not found:\r\n%s!"), {dir}));
        return false;
    }
    // Must be set before ShowFolder, which compares the new folder with it to enable or disable
    // the up button. The delimiter is added on both sides of that comparison.
    RootName = AddTrailingDelimiter(dir);
    ShowFolder(dir);
    return true;
}

void TShowFilesDialog::Show(const QString& ATitle, const QString& Dir)
{
    if (!Prepare(ATitle, Dir))
        return;
    resize(sizeHint());
    ExecModal();
}

// Makes dir the current folder and rebuilds the list from the disk, so entering a folder again
// also shows its changes.
void TShowFilesDialog::ShowFolder(const QString& dir)
{
    FCurrentDir = dir;
    pnTop->setText(dir);
    lvFiles->setToolTip(DlgText("Directory:") + u' ' + dir);
    btnDirUp->setEnabled(!SamePath(AddTrailingDelimiter(dir), RootName));

    // Deletes the old rows, including the one whose double-click led here; FileDoubleClick
    // therefore passes the path as a string of its own.
    lvFiles->clear();
    const QFileIconProvider icons;
    const QLocale locale;
    // Links are listed as what they point to; a link to a folder opens like a folder.
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    // A folder that cannot be read gives no entries, so the list is then empty and no message
    // appears.
    for (const QFileInfo& fi : entries) {
        auto* item = new QTreeWidgetItem(lvFiles);
        item->setText(colName, fi.fileName());
        item->setIcon(colName, icons.icon(fi));
        // The path is the shown folder plus the name, with links left unresolved, which DirUpClick
        // relies on for its way back.
        item->setData(colName, PathRole, fi.filePath());
        item->setData(colName, IsDirRole, fi.isDir());
        // The size cell stays empty for folders.
        if (!fi.isDir()) {
            item->setText(colSize, SizeToStr(fi.size(), false));
            item->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(colType, icons.type(fi));
        item->setText(colDate, locale.toString(fi.lastModified(), QLocale::ShortFormat));
    }
    FitNameColumn();
}

void TShowFilesDialog::FileDoubleClick(QTreeWidgetItem* item)
{
    // Files are ignored; only rows marked as folders are opened.
    if (item && item->data(colName, IsDirRole).toBool())
        ShowFolder(item->data(colName, PathRole).toString());
}

void TShowFilesDialog::DirUpClick()
{
    // Keeps the way up from leaving the start folder, independently of the button's state. With
    // /data as start, /data/a/b leads to /data/a, then to /data, and there it ends.
    if (SamePath(AddTrailingDelimiter(FCurrentDir), RootName))
        return;
    // Up by the path shown, not by where a followed link really is, so that the way back
    // always ends at the folder given.
    ShowFolder(GetParentDir(FCurrentDir));
}

// Gives the name column what the other columns leave over. At 96 ppi a width of 560 with columns
// of 80, 150 and 130 leaves 196 after the spare 4; a width of 400 would leave 36, so the minimum
// of 80 applies and the list scrolls sideways.
void TShowFilesDialog::FitNameColumn()
{
    int others = 0;
    for (int c = colSize; c < ColumnCount; ++c)
        others += lvFiles->columnWidth(c);
    lvFiles->setColumnWidth(
        colName,
        qMax(ScaleToFormPpi(80, this),
             lvFiles->viewport()->width() - others - ScaleToFormPpi(NameColumnSpare, this)));
}

bool TShowFilesDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed: the event still goes on to the base class, and the viewport
    // handles it as usual.
    if (watched == lvFiles->viewport() && event->type() == QEvent::Resize)
        FitNameColumn();
    return TProgramDialog::eventFilter(watched, event);
}

void ShowDirectoryFiles(const QString& ATitle, const QString& Dir)
{
    // A local object is enough, because Show returns only after the window has closed.
    TShowFilesDialog dialog;
    dialog.Show(ATitle, Dir);
}

} // namespace qv
