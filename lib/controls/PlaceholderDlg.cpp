/*
 * Lets the user choose a placeholder from lists of radio buttons, one page for each kind of field.
 * The constructor builds the pages with AddPage, which stores each group and its parallel list of
 * results under the page number. Execute picks the first page, ShowPage lays it out and records it
 * in FPage, and Result reads the selected row of that page after OK. Some rows have an empty
 * result and switch to another page when clicked. The Time page also has a number field for
 * alternating items, which done checks before it lets OK close the window.
 */
#include "controls/PlaceholderDlg.h"

#include "base/BuConsts.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <span>

namespace qv {

namespace {

// Rows 4 to 7 of the Time page and the longest cycle of each.
constexpr int FirstCycleRow = 3;
// Indexed by the row minus FirstCycleRow: days, weeks, months, versions. Row 5, alternating
// months, is slot 2 and allows up to 12.
constexpr std::array<int, 4> CycleMaxima = {366, 53, 12, 99};
// A cycle of one would not alternate, so two is the smallest.
constexpr int MinCycle = 2;

// The first Count placeholders of a table.
template<std::size_t N> QStringList Table(const std::array<QStringView, N>& table, int count = N)
{
    // count must lie between 0 and N, because span::first does not check it.
    QStringList list;
    for (QStringView item : std::span(table).first(count))
        list.append(item.toString());
    return list;
}

// Twelve captions in the order of the date placeholders. The Date page adds "Other" at the end and
// the portable page puts "Device name" in front, so a change here affects both lists of results.
QStringList DateCaptions()
{
    return {_("Date (e.g. 2010-12-04)"),
            _("Year and week (e.g. 2009-53)"),
            _("Short day of the week (e.g. Mon,Tue)"),
            _("Long day of the week (e.g. Monday)"),
            _("Number of day of week (Monday = 1)"),
            _("Day of year (001 .. 365)"),
            _("Week of year (01 .. 53)"),
            _("Day of month (01 .. 31)"),
            _("Week of month (1 .. 6)"),
            _("Month of year (01 .. 12)"),
            _("Name of month (e.g. January)"),
            _("Year (e.g. 2010)")};
}

// The first caption has no placeholder of its own but leads to the Date page. The constructor
// therefore puts an empty string in front of the ExtProgPlaceholders results.
QStringList ExternalCaptions()
{
    return {_("Date and time"),    _("Filename of task"),
            _("Destination path"), _("Name of zip archive"),
            _("System directory"), _("Backup task path"),
            _("Qarvon path"),      _("User name"),
            _("Password"),         _("Log file"),
            _("Backup status")};
}

// The three destination rows must stay last, since the other-logs list is cut off before them.
QStringList LogCaptions()
{
    return {_("Date (e.g. 2010-12-04)"),
            _("Time (000000 .. 235959)"),
            _("Year and week (e.g. 2009-53)"),
            _("Year and month (e.g. 2019-07)"),
            _("Year (e.g. 2010)"),
            _("User name"),
            _("Computer name"),
            _("Destination path"),
            _("Drive of destinatiom"),
            _("Volume name of destination")};
}

// Rows the pre-backup and the other-logs lists leave out at their end.
constexpr int PreExecRows = 9;
// Both constants are the number of rows kept from the start. Of the 11 external captions 9 remain,
// without "Log file" and "Backup status"; of the 10 log captions 7 remain, without the three
// destination rows.
constexpr int OtherLogRows = 7;

} // namespace

// --- TPlaceholderGroup

TPlaceholderGroup::TPlaceholderGroup(const QString& caption, const QStringList& items,
                                     QWidget* parent)
    : QGroupBox(caption, parent)
    , FGroup(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(ScaleToFormPpi(2, this));
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        // The id equals the row, so checkedId can serve directly as the item index, with -1 for no
        // selection.
        FGroup->addButton(button, int(FItems.size()));
        FItems.append(button);
        layout->addWidget(button);
    }
    // idClicked follows user clicks and not setChecked. SetItemIndex can thus change the selection
    // without setting off a page switch.
    connect(FGroup, &QButtonGroup::idClicked, this, &TPlaceholderGroup::Clicked);
}

int TPlaceholderGroup::ItemIndex() const
{
    return FGroup->checkedId();
}

// An index outside the list, such as -1, clears the selection.
void TPlaceholderGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count()) {
        FItems.at(index)->setChecked(true);
        return;
    }
    // An exclusive group cannot lose its last selection otherwise.
    FGroup->setExclusive(false);
    for (QRadioButton* button : FItems)
        button->setChecked(false);
    FGroup->setExclusive(true);
}

// --- TPlaceHolderDialog

TPlaceHolderDialog::TPlaceHolderDialog(QWidget* parent)
    : TDefaultIconDialog({QStringLiteral("ok"), QStringLiteral("cancel")}, parent)
{
    setWindowTitle(_("Insert placeholder"));
    pcPlaceholders = new QStackedWidget(this);

    // Twelve placeholders plus one empty string for "Other" give 13 results for 13 captions.
    const QStringList dateResults = Table(DatePlaceholders, 12);
    DaPlaceHolderRG = AddPage(pgDateTime, tsDateTime, QString(), DateCaptions() << _("Other"),
                              dateResults + QStringList {QString()});
    // A preselected first row means that OK returns a placeholder even without a click.
    DaPlaceHolderRG->SetItemIndex(0);
    connect(DaPlaceHolderRG, &TPlaceholderGroup::Clicked, this,
            &TPlaceHolderDialog::DaPlaceHolderRGClick);

    TmPlaceHolderRG
        = AddPage(pgTime, tsTime, QString(),
                  {_("Time (000000 .. 235959)"), _("Hour (00 .. 23)"), _("Minute (00 .. 59)"),
                   _("Alternating days:"), _("Alternating weeks:"), _("Alternating months:"),
                   _("Alternating versions:"), _("User name"), _("Computer name"),
                   _("Volume name of source"), _("Backup mode"), _("Other")},
                  Table(TimePlaceholders) << QString());
    TmPlaceHolderRG->SetItemIndex(0);
    connect(TmPlaceHolderRG, &TPlaceholderGroup::Clicked, this,
            &TPlaceHolderDialog::TmPlaceHolderRGClick);
    // The field and its arrows are children of the group but not part of its layout. UpdateCycle
    // moves the field beside the selected row.
    reCycle = new TRangeEdit(TmPlaceHolderRG);
    reCycle->SetMinValue(MinCycle);
    // Just a starting value; UpdateCycle sets the limit that fits the chosen row.
    reCycle->SetMaxValue(99);
    reCycle->SetValue(MinCycle);
    reCycle->setFixedWidth(reCycle->fontMetrics().horizontalAdvance(QStringLiteral("0000"))
                           + ScaleToFormPpi(12, this));
    udCycle = new TNumUpDown(TmPlaceHolderRG);
    udCycle->SetAssociate(reCycle);
    // An explicit hide makes isHidden true from the start, which CycleInRange relies on to ignore
    // the field.
    reCycle->hide();
    udCycle->hide();
    // Room for the field beside the widest alternating item.
    int needed = 0;
    for (int row = FirstCycleRow; row < FirstCycleRow + int(CycleMaxima.size()); ++row)
        needed = qMax(needed, TmPlaceHolderRG->Button(row)->sizeHint().width());
    TmPlaceHolderRG->setMinimumWidth(needed + reCycle->width() + udCycle->sizeHint().width()
                                     + ScaleToFormPpi(40, this));

    PaPlaceHolderRG
        = AddPage(pgPath, tsPath, QString(),
                  {_("My Documents"), _("Application data"), _("User profile"), _("Desktop"),
                   _("Favorites"), _("Program files"), _("Qarvon path"), _("User name"),
                   _("Computer name"), _("Other environment variables")},
                  Table(PathPlaceholders, 9) << QString());
    // The last row, "Other environment variables", has an empty result and opens the System page
    // instead.
    connect(PaPlaceHolderRG, &TPlaceholderGroup::Clicked, this, [this](int index) {
        if (index == PaPlaceHolderRG->Count() - 1)
            ShowPage(pgSystem);
    });

    SyPlaceholderRG = AddPage(pgSystem, tsSystem, QString(),
                              {_("User application data"), _("User local application data"),
                               _("All users profile"), _("Public files"), _("Program files"),
                               _("Common program files"), _("Program files (x86)"),
                               _("Common program files (x86)"), _("Program data")},
                              Table(SystemPlaceholders, 9));

    MaPlaceHolderRG
        = AddPage(pgMail, tsMail, QString(),
                  {_("Task name"), _("User name"), _("Computer name"), _("Start time of action"),
                   _("End time of action"), _("Duration of action"), _("Status of action")},
                  Table(MailPlaceholders, 7));

    // The leading empty string belongs to "Date and time". Cutting captions and results to the
    // same length keeps the rows of both lists in step.
    const QStringList extResults = QStringList {QString()} + Table(ExtProgPlaceholders);
    PreExPlaceHolderRG
        = AddPage(pgPreExec, tsPreExec, QString(), ExternalCaptions().first(PreExecRows),
                  extResults.first(PreExecRows));
    PostExPlaceholderRG
        = AddPage(pgPostExec, tsPostExec, QString(), ExternalCaptions(), extResults);
    for (TPlaceholderGroup* group : {PreExPlaceHolderRG, PostExPlaceholderRG}) {
        // Row 0 only switches pages and would return an empty string, so the first real
        // placeholder is selected.
        group->SetItemIndex(1);
        connect(group, &TPlaceholderGroup::Clicked, this, [this](int index) {
            if (index == 0)
                ShowPage(pgDateTime);
        });
    }

    BuLogPlaceholderRG
        = AddPage(pgBuLog, tsBuLog, QString(), LogCaptions(), Table(LogNamePlaceholders));
    LogPlaceholderRG = AddPage(pgOtherLog, tsOtherLog, QString(), LogCaptions().first(OtherLogRows),
                               Table(LogNamePlaceholders, OtherLogRows));

    // One device row and the 12 date captions need 13 entries in PortablePlaceholders. There is no
    // "Other" row, so this page leads nowhere else.
    PortablePlaceholderRG
        = AddPage(pgPortable, tsPortable, QString(),
                  QStringList {_("Device name")} + DateCaptions(), Table(PortablePlaceholders));

    pnBottom = new QWidget(this);
    OKBtn = NewButton(_("OK"), QStringLiteral("ok"), mrOk, pnBottom);
    OKBtn->setDefault(true);
    CancelBtn = NewButton(_("Cancel"), QStringLiteral("cancel"), mrCancel, pnBottom);
    CancelBtn->SetCancel(true);
    auto* buttons = new QHBoxLayout(pnBottom);
    const int gap = ScaleToFormPpi(8, this);
    buttons->setContentsMargins(gap, gap / 2, gap, gap);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
}

TPlaceholderGroup* TPlaceHolderDialog::AddPage(TPage page, QWidget*& sheet, const QString& caption,
                                               const QStringList& items, const QStringList& results)
{
    // Result uses the selected row as an index into this list, so a shorter list would be read
    // past its end. The assertion reports that in debug builds only.
    Q_ASSERT(items.size() == results.size());
    sheet = new QWidget(pcPlaceholders);
    pcPlaceholders->addWidget(sheet);
    // The group gets no layout around it; ShowPage sets its geometry.
    auto* group
        = new TPlaceholderGroup(caption.isEmpty() ? _("Placeholder for") : caption, items, sheet);
    FGroups[page] = group;
    FResults[page] = results;
    return group;
}

// Needs the groups of all pages, so it must not run before the constructor has added the last one.
void TPlaceHolderDialog::ShowPage(TPage page)
{
    FPage = page;
    QWidget* sheet = FGroups[page]->parentWidget();
    pcPlaceholders->setCurrentWidget(sheet);
    // Taking the widest group of all pages keeps the width constant while the user switches; only
    // the height follows the page.
    int width = pnBottom->sizeHint().width();
    for (const TPlaceholderGroup* group : FGroups)
        width = qMax(width, group->sizeHint().expandedTo(group->minimumSize()).width());
    const int m = ScaleToFormPpi(6, this);
    width += 2 * m;
    TPlaceholderGroup* group = FGroups[page];
    const int groupHeight = group->sizeHint().height();
    // Five percent of spare height, a third of it above the group. A group 200 high gives a page
    // of 210 and starts at y = 3.
    const int pageHeight = groupHeight * 105 / 100;
    const int bottomHeight = pnBottom->sizeHint().height();
    group->setGeometry(m, (pageHeight - groupHeight) / 3, width - 2 * m, groupHeight);
    // UpdateCycle reads the position of a radio button below, so the layout has to be applied now
    // and not at the next event.
    group->layout()->activate();
    pcPlaceholders->setGeometry(0, 0, width, pageHeight);
    pnBottom->setGeometry(0, pageHeight, width, bottomHeight);
    setFixedSize(width, pageHeight + bottomHeight);
    if (page == pgTime)
        UpdateCycle(TmPlaceHolderRG->ItemIndex());
}

void TPlaceHolderDialog::DaPlaceHolderRGClick(int index)
{
    if (index != DaPlaceHolderRG->Count() - 1)
        return;
    // Done before ShowPage, which passes the selected row on to UpdateCycle. Row 0 hides the cycle
    // field and gives the page a valid choice.
    TmPlaceHolderRG->SetItemIndex(0);
    ShowPage(pgTime);
}

void TPlaceHolderDialog::TmPlaceHolderRGClick(int index)
{
    if (index == TmPlaceHolderRG->Count() - 1) {
        // -1 is no alternating row, so the field is hidden and cannot hold up OK on the Date page.
        UpdateCycle(-1);
        // "Other" may still be selected there from the way in, and OK would then return an empty
        // string.
        DaPlaceHolderRG->SetItemIndex(0);
        ShowPage(pgDateTime);
        return;
    }
    UpdateCycle(index);
}

void TPlaceHolderDialog::UpdateCycle(int index)
{
    // Row 4, alternating weeks, gives slot 1 and a maximum of 53. Rows 2 and 7 give slots -1 and
    // 4, both outside the table, and hide the field.
    const int slot = index - FirstCycleRow;
    const bool cycle = slot >= 0 && slot < int(CycleMaxima.size());
    if (cycle) {
        reCycle->SetMaxValue(CycleMaxima[slot]);
        const QRect row = TmPlaceHolderRG->Button(index)->geometry();
        // The size hint is the width of the caption itself, whereas the button's geometry may
        // stretch across the whole group.
        const int x = row.x() + TmPlaceHolderRG->Button(index)->sizeHint().width()
            + ScaleToFormPpi(8, this);
        reCycle->move(x, row.center().y() - reCycle->sizeHint().height() / 2);
        reCycle->resize(reCycle->width(), reCycle->sizeHint().height());
    }
    reCycle->setVisible(cycle);
    udCycle->setVisible(cycle);
}

bool TPlaceHolderDialog::CycleInRange()
{
    // The number matters only on the Time page with an alternating row selected; otherwise OK must
    // not depend on it.
    if (FPage != pgTime || reCycle->isHidden())
        return true;
    const qint64 value = reCycle->Value();
    if (value >= reCycle->MinValue() && value <= reCycle->MaxValue())
        return true;
    // Leaving the field has reported the error already; Enter in the field has not.
    if (focusWidget() == reCycle)
        ErrorDialog(
            EUserRangeError(int(reCycle->MinValue()), int(reCycle->MaxValue()), reCycle->NumMode())
                .Message());
    // The focus and the selection let the user type a new number straight away.
    reCycle->setFocus();
    reCycle->selectAll();
    return false;
}

void TPlaceHolderDialog::done(int result)
{
    // Only OK is checked, so Cancel works with an invalid number in the field.
    if (result == mrOk && !CycleInRange())
        return;
    TDefaultIconDialog::done(result);
}

QString TPlaceHolderDialog::Result() const
{
    // FPage is the page last shown, so selections left on other pages do not count.
    const int index = FGroups[FPage]->ItemIndex();
    if (index < 0)
        return QString();
    QString text = FResults[FPage].at(index);
    // Only Time results containing # take the number, which replaces each question mark. With 14
    // in the field, "x#?" would become "x#14".
    if (FPage == pgTime && text.contains(u'#'))
        text.replace(u'?', QString::number(reCycle->Value()));
    return text;
}

QString TPlaceHolderDialog::Execute(QPoint pos, TPhType pt, const QString& action)
{
    if (PromptsUnattended()) {
        qInfo().noquote() << "Placeholder picker not shown (no display)";
        return QString();
    }
    // Set before ShowPage, because the title can affect the width the group asks for.
    MaPlaceHolderRG->setTitle(_("Placeholder for") + u' ' + action);
    // Indexed by TPhType, so the order must follow that enumeration. The Time and System pages are
    // missing because they are reached from the Date and Path pages.
    static constexpr std::array<TPage, 8> pages
        = {pgDateTime, pgPath, pgMail, pgPreExec, pgPostExec, pgBuLog, pgOtherLog, pgPortable};
    // An unknown kind falls back to the Date page instead of indexing past the table.
    ShowPage(pt >= 0 && pt < int(pages.size()) ? pages[pt] : pgDateTime);
    PositionForm(this, pos, false);
    if (exec() != mrOk)
        return QString();
    return Result();
}

QString SelectPlaceholder(QPoint pos, TPhType pt, const QString& action)
{
    // A new dialog for each call starts with the default selections, whereas a reused one would
    // keep the last choices.
    TPlaceHolderDialog dialog;
    return dialog.Execute(pos, pt, action);
}

} // namespace qv
