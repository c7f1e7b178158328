/*
 * Shows the entries of a preview list as flat rows, with a choice of which directories appear and
 * a text search. ShowSelectionPreview builds the window for one call: Init restores the geometry,
 * Execute lends the caller's list to the model while the window is open, and the destructor saves
 * the geometry. The model does the filtering and searching, while the window passes it the choices
 * and scrolls to the rows it returns. The local model class adds icons and colours to those rows.
 */
#include "task/ui/PreviewDlg.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "controls/RadioGroup.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"
#include "files/ExtFileTools.h"
#include "platform/Gettext.h"

#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString PreviewSection = u"Preview"_s;

// Widths at 96 ppi: the time and size columns, and what the name column leaves them.
constexpr int TimeColumnWidth = 120;
constexpr int SizeColumnWidth = 70;
// The time and size columns take 190 of these 215 pixels. The other 25 stay free because the
// view's width, from which this is subtracted, also counts its frame and scroll bar.
constexpr int OtherColumnsWidth = 215;
constexpr int BaseLength = 45;

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression.
template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The preview's rows with their icons and the colours of directories and left-out entries.
class TPreviewItems : public TSelectionPreview
{
public:
    TPreviewItems(QWidget* owner)
        : TSelectionPreview(owner)
    {
        QStyle* style = owner->style();
        FIcons[pkFile] = style->standardIcon(QStyle::SP_FileIcon);
        FIcons[pkDirectory] = style->standardIcon(QStyle::SP_DirIcon);
        FIcons[pkLeftOut] = style->standardIcon(QStyle::SP_DialogDiscardButton);
    }

    // Answers the icon and text colour roles itself and leaves the other roles to the base class.
    // The icon belongs to the first column, whereas the colour ignores the column and so covers
    // the whole row.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const TPreviewKind kind = Kind(index.row());
        if (role == Qt::DecorationRole)
            return index.column() == 0 ? QVariant(FIcons[kind]) : QVariant();
        if (role == Qt::ForegroundRole) {
            // Asked at every paint, so that a change of look shows at once.
            if (kind == pkDirectory)
                return ColorToQColor(StyleFontColor(sfListItemTextHot, RGBColor(0, 0x70, 0xA0)));
            if (kind == pkLeftOut)
                return ColorToQColor(StyleFontColor(sfListItemTextSelected, clRed));
            // An empty value makes the view use its normal text colour, which is what plain files
            // get.
            return {};
        }
        return TSelectionPreview::data(index, role);
    }

private:
    // Indexed directly by TPreviewKind, so the three kinds must have the values 0 to 2. A further
    // kind needs a larger array and its own icon.
    QIcon FIcons[3];
};

} // namespace

TShowFilePreview::TShowFilePreview(QWidget* parent)
    : TInputDialogBase(parent)
    , FModel(new TPreviewItems(this))
{
    setWindowTitle(_("Backup selection preview"));
    // These flags replace the defaults of a dialog: the window can be maximized, but no minimize
    // button is asked for.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    lblBase = Named(new QLabel(this), "lblBase");
    lblBase->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblBase->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lvwFiles = Named(new QTreeView(this), "lvwFiles");
    lvwFiles->setRootIsDecorated(false);
    lvwFiles->setItemsExpandable(false);
    // Every row is as high as the first: the view then asks only for the rows it draws.
    lvwFiles->setUniformRowHeights(true);
    lvwFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwFiles->setAllColumnsShowFocus(true);
    lvwFiles->setTextElideMode(Qt::ElideMiddle);
    lvwFiles->setModel(FModel);
    // AdjustColumns sets the widths of all three columns. A stretched last section would override
    // the width of the size column.
    lvwFiles->header()->setStretchLastSection(false);
    lvwFiles->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    lblHinweis1 = Named(new QLabel(this), "lblHinweis1");
    lblHinweis1->setWordWrap(true);
    rgDirs = Named(new TRadioGroup(_("Show directories"), this), "rgDirs");
    // The order must match TPreviewDirs, because UpdateList casts the index of the chosen item to
    // that type.
    rgDirs->SetItems({_("All"), _("Only selected"), _("Only not empty")});
    rgDirs->SetItemIndex(pdSelected);
    auto* searchLabel = new QLabel(_("Search for matching file or directory"), this);
    edSearch = Named(new QLineEdit(this), "edSearch");
    searchLabel->setBuddy(edSearch);
    btSearch = Named(new QPushButton(_("Find"), this), "btSearch");
    btSearch->setToolTip(_("Search for matching file or directory"));
    // Keeps Enter from pressing a search button by default. Enter in the search box is connected
    // to the search separately.
    btSearch->setAutoDefault(false);
    btSearchNext = Named(new QPushButton(_("Find next"), this), "btSearchNext");
    btSearchNext->setToolTip(_("Search for next matching file or directory"));
    btSearchNext->setAutoDefault(false);
    btnOk = NewOkButton(this);
    // OK is also the answer to Esc.
    btnOk->SetCancel(true);

    auto* search = new QGridLayout;
    search->addWidget(searchLabel, 0, 0, 1, 2);
    search->addWidget(edSearch, 1, 0, 1, 2);
    search->addWidget(btSearch, 2, 0);
    search->addWidget(btSearchNext, 2, 1);
    search->setRowStretch(3, 1);
    auto* bottom = new QGridLayout;
    bottom->addWidget(lblHinweis1, 0, 0, 1, 3);
    bottom->addWidget(rgDirs, 1, 0, Qt::AlignTop);
    bottom->addLayout(search, 1, 1);
    bottom->addWidget(btnOk, 1, 2, Qt::AlignBottom);
    bottom->setColumnStretch(1, 1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lblBase);
    main->addWidget(lvwFiles, 1);
    main->addLayout(bottom);
    resize(ScaleToFormPpi(520, this), ScaleToFormPpi(480, this));

    // While the window is hidden a change of the choice does nothing here, as Prepare and
    // showEvent rebuild the rows themselves. The argument -1 asks for no scrolling.
    connect(rgDirs, &TRadioGroup::Click, this, [this] {
        if (isVisible())
            UpdateList(-1);
    });
    connect(btSearch, &QPushButton::clicked, this, &TShowFilePreview::btSearchClick);
    connect(btSearchNext, &QPushButton::clicked, this, &TShowFilePreview::btSearchNextClick);
    // Enter goes on from the last match, whereas the Find button starts again from the beginning.
    connect(edSearch, &QLineEdit::returnPressed, this, &TShowFilePreview::btSearchNextClick);
}

TShowFilePreview::~TShowFilePreview()
{
    if (FIniName.isEmpty())
        return;
    // An exception that leaves a destructor ends the program, so a settings file that can't be
    // written is just logged. The position includes the window frame and the size does not, which
    // is what move() and resize() expect in Init.
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        ini->WriteInteger(PreviewSection, u"Top"_s, y());
        ini->WriteInteger(PreviewSection, u"Left"_s, x());
        ini->WriteInteger(PreviewSection, u"Height"_s, height());
        ini->WriteInteger(PreviewSection, u"Width"_s, width());
        ini->Close();
    } catch (const EQvError& e) {
        qWarning("%s", e.what());
    }
}

void TShowFilePreview::Init(const QString& aIniName)
{
    if (!FIniName.isEmpty() || aIniName.isEmpty())
        return;
    // The name is kept even if the file does not exist yet, so that the destructor still tries to
    // save the geometry.
    FIniName = aIniName;
    if (!QFileInfo::exists(FIniName))
        return;
    try {
        auto ini = TUnicodeIniFile::CreateForRead(FIniName);
        // The current geometry serves as the default, so a missing value leaves that coordinate or
        // size as it is.
        move(ini->ReadInteger(PreviewSection, u"Left"_s, x()),
             ini->ReadInteger(PreviewSection, u"Top"_s, y()));
        resize(ini->ReadInteger(PreviewSection, u"Width"_s, width()),
               ini->ReadInteger(PreviewSection, u"Height"_s, height()));
    } catch (const EQvError& e) {
        qWarning("%s", e.what());
    }
}

void TShowFilePreview::Prepare(const QString& aTitle, const QString& base, const QString& hint,
                               TPreviewOptions aOptions, const TPreviewList& aFL)
{
    setWindowTitle(aTitle);
    lblBase->setText(ShortenPath(base, BaseLength));
    lblBase->setToolTip(base);
    lblHinweis1->setText(hint);
    // The model gets a pointer to the caller's list, which must therefore outlive its use here.
    // The list has to be set before UpdateList builds rows from it.
    FModel->SetList(&aFL, aOptions & poExclude, aOptions & poShowCrTm);
    const bool noDirSel = aOptions & poNoDirSel;
    rgDirs->setVisible(!noDirSel);
    // With poNoDirSel the choice is hidden and fixed to the directories that are not empty. With
    // poNotEmpty alone the same item is preselected but can be changed. Without either, the
    // selected directories are shown.
    rgDirs->SetItemIndex(noDirSel || (aOptions & poNotEmpty) ? pdNotEmpty : pdSelected);
    UpdateList(0);
}

void TShowFilePreview::Execute(const QString& aTitle, const QString& base, const QString& hint,
                               TPreviewOptions aOptions, const TPreviewList& aFL)
{
    Prepare(aTitle, base, hint, aOptions, aFL);
    ExecModal();
    // The list is the caller's: nothing of it is kept beyond the call.
    FModel->SetList(nullptr, false, aOptions & poShowCrTm);
}

void TShowFilePreview::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    AdjustFormPos(this);
    // Once the window is being shown, the rows are built again from the top and the columns are
    // fitted to the view.
    UpdateList(0);
    AdjustColumns();
}

void TShowFilePreview::resizeEvent(QResizeEvent* event)
{
    TInputDialogBase::resizeEvent(event);
    AdjustColumns();
}

void TShowFilePreview::keyPressEvent(QKeyEvent* event)
{
    // Enter in the search box has searched already: it must not also press OK.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && edSearch->hasFocus()) {
        event->accept();
        return;
    }
    TInputDialogBase::keyPressEvent(event);
}

void TShowFilePreview::AdjustColumns()
{
    // The times come in the user's format: where that is wider than the column's design width,
    // the column grows so that no time is cut.
    static const QString widestTime = FileTimeToStr(
        DateTimeToFileTime(QDate(1899, 12, 30).daysTo(QDate(2000, 12, 28)) + 86399.0 / 86400.0));
    // The sample time is 28 December 2000, 23:59:59, given as days since 30 December 1899 plus the
    // fraction 86399/86400. It is formatted once per program run, while its width is measured on
    // each call with the view's font.
    const int time
        = qMax(ScaleToFormPpi(TimeColumnWidth, this),
               lvwFiles->fontMetrics().horizontalAdvance(widestTime) + ScaleToFormPpi(12, this));
    const int size = ScaleToFormPpi(SizeColumnWidth, this);
    // A wider time column takes its extra width from the name. Example at 96 ppi: a view of 500
    // pixels leaves 285 for the name with a time column of 120, and 255 with one of 150.
    const int name = lvwFiles->width() - ScaleToFormPpi(OtherColumnsWidth, this)
        - (time - ScaleToFormPpi(TimeColumnWidth, this));
    // In a narrow view the result can become small or negative, so the name column never gets less
    // than the size column.
    lvwFiles->setColumnWidth(0, qMax(name, size));
    lvwFiles->setColumnWidth(1, time);
    lvwFiles->setColumnWidth(2, size);
}

void TShowFilePreview::UpdateList(int startPos)
{
    // An index of -1, meaning no item is chosen, counts as the first item. The start row is
    // limited to the last one: 60 in a list of 50 rows scrolls to row 49. An empty list is not
    // scrolled at all.
    FModel->UpdateList(TPreviewDirs(qMax(rgDirs->ItemIndex(), 0)));
    if (startPos >= 0 && FModel->FileCount() > 0)
        lvwFiles->scrollTo(FModel->index(qMin(startPos, FModel->FileCount() - 1), 0));
}

void TShowFilePreview::btSearchClick()
{
    // Forgets the previous match first, so that the shared search step below begins anew.
    FModel->ResetSearch();
    btSearchNextClick();
}

void TShowFilePreview::btSearchNextClick()
{
    // The model remembers where the search stands, so repeated calls move from match to match. A
    // negative row means that nothing was found, and the current row then stays selected.
    const int row = FModel->FindMatch(edSearch->text());
    if (row < 0) {
        InfoDialogAt(TopRightPos(btSearchNext), _("No more matches found!"));
        return;
    }
    const QModelIndex index = FModel->index(row, 0);
    lvwFiles->setCurrentIndex(index);
    lvwFiles->scrollTo(index);
}

void ShowSelectionPreview(const QString& aTitle, const QString& base, const QString& hint,
                          TPreviewOptions aOptions, const TPreviewList& aFL)
{
    // The window lives on the stack, so its geometry is written when this function returns. Init
    // must come before Execute for the saved geometry to be in effect when the window opens.
    TShowFilePreview preview;
    preview.Init(IniName);
    preview.Execute(aTitle, base, hint, aOptions, aFL);
}

} // namespace qv
