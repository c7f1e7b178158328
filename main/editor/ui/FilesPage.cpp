/*
 * Builds the page for a directory's file filters (name mask, attributes, size and time slot) and
 * serves as the view of a TFileFilters object. User actions go through Run to that object's
 * handlers, which answer through the Show, Set and Place methods. Those methods block signals
 * where a control would otherwise report its new value as a user's change. SetFileFilters attaches
 * the object; while none is attached, the filter controls do nothing. Several size and time
 * controls share grid cells, and the Place methods decide which of them are shown.
 */
#include "editor/ui/FilesPage.h"

#include "base/Prompts.h"
#include "base/TextFilter.h"
#include "controls/RadioGroup.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "task/ui/FilterDlg.h"
#include "task/ui/SelectFilesDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

QPoint BelowLeft(const QWidget* w)
{
    // The bottom of a QRect is top + height - 1, so for a button 25 pixels high this is the point
    // 24 pixels below its top left corner.
    return w->mapToGlobal(w->rect().bottomLeft());
}

QToolButton* MakeToolButton(QWidget* parent, const QString& name, const QString& text,
                            const QString& hint)
{
    auto* b = new QToolButton(parent);
    // Controls are looked up on the window by object name, so a changed name cuts off the menu
    // items and keys that use it.
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// Rows of the size grid, the rows of the radio buttons.
enum { srAll = 0, srSmaller = 1, srLarger = 2, srBetween = 3 };
// Rows and columns of the time grid.
enum { trMode = 0, trFirst = 1, trSecond = 2, tcLabel = 0, tcPicker = 1, tcUnit = 2, tcApply = 3 };

} // namespace

TFilesPage::TFilesPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"FilesPage"_s);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // Filter
    gbFilter = new QGroupBox(_("Filter"), this);
    gbFilter->setObjectName(u"gbFilter"_s);
    auto* filterLayout = new QGridLayout(gbFilter);
    paFilterMask = new QLabel(gbFilter);
    paFilterMask->setObjectName(u"paFilterMask"_s);
    paFilterMask->setFrameShape(QFrame::StyledPanel);
    paFilterMask->setFrameShadow(QFrame::Sunken);
    // Shown letter for letter; with the automatic format the label would render a mask that looks
    // like markup.
    paFilterMask->setTextFormat(Qt::PlainText);
    paFilterMask->setMinimumWidth(120);
    lbRegular = new QLabel(_("As regular expression"), gbFilter);
    lbRegular->setObjectName(u"lbRegular"_s);
    // Appears only when ShowFilterMask reports a regular expression.
    lbRegular->hide();
    FilterBtn = new QPushButton(_("Settings"), gbFilter);
    FilterBtn->setObjectName(u"FilterBtn"_s);
    FilterBtn->setToolTip(_("Edit filename filter"));
    CopyBtn = MakeToolButton(gbFilter, u"CopyBtn"_s, u"\u2191"_s,
                             _("Copy settings from previous directory entry"));
    filterLayout->addWidget(paFilterMask, 0, 0, 1, 3);
    filterLayout->addWidget(lbRegular, 1, 0);
    filterLayout->addWidget(FilterBtn, 1, 1);
    filterLayout->addWidget(CopyBtn, 1, 2);
    filterLayout->setColumnStretch(0, 1);

    // Attributes
    gbAttributes = new QGroupBox(_("Attributes"), this);
    gbAttributes->setObjectName(u"gbAttributes"_s);
    auto* attrLayout = new QGridLayout(gbAttributes);
    attrLayout->addWidget(new QLabel(_("Only"), gbAttributes), 0, 1, Qt::AlignHCenter);
    attrLayout->addWidget(new QLabel(_("Not"), gbAttributes), 0, 2, Qt::AlignHCenter);
    // Each row holds the addresses of two member pointers, so the loop below can create the boxes
    // and store them in the members. The rows must stay in the order of TAttrRow, because the loop
    // index is cast to it.
    const struct
    {
        QString Text;
        const char* Only;
        const char* Not;
        QCheckBox** OnlyBox;
        QCheckBox** NotBox;
    } rows[] = {
        {_("Archive"), "cbArcInclude", "cbArcExclude", &cbArcInclude, &cbArcExclude},
        {_("Read only"), "cbRoInclude", "cbRoExclude", &cbRoInclude, &cbRoExclude},
        {_("Hidden"), "cbHidInclude", "cbHidExclude", &cbHidInclude, &cbHidExclude},
        {_("System"), "cbSysInclude", "cbSysExclude", &cbSysInclude, &cbSysExclude},
    };
    for (int i = 0; i < 4; ++i) {
        const auto& r = rows[i];
        // Grid row 0 holds the column headings, so attribute 0 goes to row 1 and attribute 3 to
        // row 4.
        attrLayout->addWidget(new QLabel(r.Text, gbAttributes), i + 1, 0);
        *r.OnlyBox = new QCheckBox(gbAttributes);
        (*r.OnlyBox)->setObjectName(QString::fromLatin1(r.Only));
        *r.NotBox = new QCheckBox(gbAttributes);
        (*r.NotBox)->setObjectName(QString::fromLatin1(r.Not));
        attrLayout->addWidget(*r.OnlyBox, i + 1, 1, Qt::AlignHCenter);
        attrLayout->addWidget(*r.NotBox, i + 1, 2, Qt::AlignHCenter);
        const auto row = TAttrRow(i);
        // clicked comes only from the user or click(), not from setChecked, and by then the box
        // has already changed state. The handler can therefore read the new state with
        // AttrChecked.
        connect(*r.OnlyBox, &QCheckBox::clicked, this,
                [this, row] { Run([this, row] { FFilters->AttrBoxClick(row, true); }); });
        connect(*r.NotBox, &QCheckBox::clicked, this,
                [this, row] { Run([this, row] { FFilters->AttrBoxClick(row, false); }); });
    }

    // File size
    gbSize = new QGroupBox(_("File size"), this);
    gbSize->setObjectName(u"gbSize"_s);
    FSizeGrid = new QGridLayout(gbSize);
    // The buttons share gbSize as parent, which makes them exclude each other without a button
    // group.
    const auto makeRadio = [&](const QString& name, const QString& text, int row) {
        auto* rb = new QRadioButton(text, gbSize);
        rb->setObjectName(name);
        FSizeGrid->addWidget(rb, row, 0);
        return rb;
    };
    rbSzAll = makeRadio(u"rbSzAll"_s, _("All"), srAll);
    rbSzSmaller = makeRadio(u"rbSzSmaller"_s, _("Smaller than"), srSmaller);
    rbSzLarger = makeRadio(u"rbSzLarger"_s, _("Larger than"), srLarger);
    rbSzBetween = makeRadio(u"rbSzBetween"_s, _("Between"), srBetween);
    rbSzAll->setChecked(true);
    edMin = new QLineEdit(gbSize);
    edMin->setObjectName(u"edMin"_s);
    edMax = new QLineEdit(gbSize);
    edMax->setObjectName(u"edMax"_s);
    lbAnd = new QLabel(_("and"), gbSize);
    lbAnd->setObjectName(u"lbAnd"_s);
    for (QLineEdit* ed : {edMin, edMax}) {
        ed->setMaximumWidth(110);
        // The filter reports when the user leaves an edit, which is when its text is checked. The
        // edits get their place in the grid from PlaceSizeControls.
        ed->installEventFilter(this);
    }
    FSizeGrid->setColumnStretch(1, 1);
    connect(rbSzAll, &QRadioButton::clicked, this,
            [this] { Run([this] { FFilters->rbSzAllClick(); }); });
    connect(rbSzSmaller, &QRadioButton::clicked, this,
            [this] { Run([this] { FFilters->rbSzSmallerClick(); }); });
    connect(rbSzLarger, &QRadioButton::clicked, this,
            [this] { Run([this] { FFilters->rbSzLargerClick(); }); });
    connect(rbSzBetween, &QRadioButton::clicked, this,
            [this] { Run([this] { FFilters->rbSzBetweenClick(); }); });

    // Time slot
    gbTimeSlot = new QGroupBox(_("Time slot"), this);
    gbTimeSlot->setObjectName(u"gbTimeSlot"_s);
    FTimeGrid = new QGridLayout(gbTimeSlot);
    cbTimeSlot = new QComboBox(gbTimeSlot);
    cbTimeSlot->setObjectName(u"cbTimeSlot"_s);
    // The order is that of TTimeMode: the chosen index is cast to a mode, and ShowTimeSlot uses
    // the mode as the index. A new entry must be added to both at the same place.
    cbTimeSlot->addItems({_("All"), _("All since"), _("All before"), _("Time period"),
                          _("Today from"), _("Not older than"), _("Older than"),
                          _("Since last backup")});
    rgTimeSelect = new TRadioGroup(_("Timestamp"), gbTimeSlot);
    rgTimeSelect->setObjectName(u"rgTimeSelect"_s);
    // These follow the order of TTimeRef, to which the item index is cast.
    rgTimeSelect->SetItems({_("Modified"), _("Created"), _("Both")});
    rgTimeSelect->SetItemIndex(0);
    lbFrom = new QLabel(_("from:"), gbTimeSlot);
    lbTo = new QLabel(_("to:"), gbTimeSlot);
    FromDate = new QDateTimeEdit(gbTimeSlot);
    FromDate->setObjectName(u"FromDate"_s);
    FromDate->setCalendarPopup(true);
    FromDate->setDisplayFormat(u"yyyy-MM-dd"_s);
    ToDate = new QDateTimeEdit(gbTimeSlot);
    ToDate->setObjectName(u"ToDate"_s);
    ToDate->setCalendarPopup(true);
    ToDate->setDisplayFormat(u"yyyy-MM-dd"_s);
    reDays = new QSpinBox(gbTimeSlot);
    reDays->setObjectName(u"reDays"_s);
    // The spin box forces values into this range, so a stored period of 0 days is shown, and later
    // read back, as 1.
    reDays->setRange(1, 9999);
    reDays->setValue(1);
    lbDays = new QLabel(_("days"), gbTimeSlot);
    lbSince = new QLabel(gbTimeSlot);
    lbSince->setObjectName(u"lbSince"_s);
    bbApplyTimeslot
        = MakeToolButton(gbTimeSlot, u"bbApplyTimeslot"_s, u"\u2713"_s, _("Apply settings"));
    CopyTimeBtn = MakeToolButton(gbTimeSlot, u"CopyTimeBtn"_s, u"\u2191"_s,
                                 _("Copy settings from previous directory entry"));
    PreviewBtn = new QPushButton(_("Preview"), gbTimeSlot);
    PreviewBtn->setObjectName(u"PreviewBtn"_s);
    FTimeGrid->addWidget(cbTimeSlot, trMode, tcLabel, 1, 3);
    FTimeGrid->addWidget(rgTimeSelect, trMode, 4, 3, 1);
    // FromDate and reDays share one cell, and lbSince lies across the same row. This works only
    // because PlaceTimeSlotControls hides them all before it shows those of the mode.
    FTimeGrid->addWidget(lbFrom, trFirst, tcLabel);
    FTimeGrid->addWidget(lbTo, trSecond, tcLabel);
    FTimeGrid->addWidget(lbSince, trFirst, tcLabel, 1, 3);
    FTimeGrid->addWidget(FromDate, trFirst, tcPicker);
    FTimeGrid->addWidget(ToDate, trSecond, tcPicker);
    FTimeGrid->addWidget(reDays, trFirst, tcPicker);
    FTimeGrid->addWidget(lbDays, trFirst, tcUnit);
    FTimeGrid->addWidget(bbApplyTimeslot, trFirst, tcApply);
    auto* timeButtons = new QHBoxLayout;
    timeButtons->addWidget(CopyTimeBtn);
    timeButtons->addStretch(1);
    timeButtons->addWidget(PreviewBtn);
    FTimeGrid->addLayout(timeButtons, 3, 0, 1, 5);
    FTimeGrid->setColumnStretch(3, 1);
    // activated reports the user's choice even when the same item is picked again, and stays
    // silent when ShowTimeSlot sets the index.
    connect(cbTimeSlot, &QComboBox::activated, this, [this](int index) {
        Run([this, index] { FFilters->cbTimeSlotCloseUp(TTimeMode(index)); });
    });
    connect(rgTimeSelect, &TRadioGroup::Click, this, [this] {
        const int index = rgTimeSelect->ItemIndex();
        Run([this, index] { FFilters->rgTimeSelectClick(TTimeRef(index)); });
    });
    connect(bbApplyTimeslot, &QToolButton::clicked, this,
            [this] { Run([this] { FFilters->bbApplyTimeslotClick(); }); });
    // dateTimeChanged also fires when code sets the date, so each method here that does so must
    // block the signal or the handler would run as if the user had typed.
    connect(FromDate, &QDateTimeEdit::dateTimeChanged, this,
            [this] { Run([this] { FFilters->FromDateChange(); }); });
    connect(ToDate, &QDateTimeEdit::dateTimeChanged, this,
            [this] { Run([this] { FFilters->ToDateChange(); }); });
    connect(CopyTimeBtn, &QToolButton::clicked, this,
            [this] { Run([this] { FFilters->CopyTimeBtnClick(); }); });
    connect(FilterBtn, &QPushButton::clicked, this,
            [this] { Run([this] { FFilters->FilterBtnClick(); }); });
    connect(CopyBtn, &QToolButton::clicked, this,
            [this] { Run([this] { FFilters->CopyBtnClick(); }); });

    btnFilesUpdate = new QPushButton(_("Update"), this);
    btnFilesUpdate->setObjectName(u"btnFilesUpdate"_s);
    btnFilesUpdate->setToolTip(_("Rescan selected directory"));
    // The click goes straight to UpdateClicked and not through Run, so it does not depend on an
    // attached filters object.
    btnFilesUpdate->setEnabled(false);
    connect(btnFilesUpdate, &QPushButton::clicked, this, &TFilesPage::UpdateClicked);

    layout->addWidget(gbFilter, 0, 0);
    layout->addWidget(gbAttributes, 0, 1);
    layout->addWidget(gbSize, 1, 0);
    layout->addWidget(gbTimeSlot, 1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnFilesUpdate);
    layout->addLayout(bottom, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);

    // Brings both groups to their "All" layout before any filters object is attached; otherwise
    // every edit, label and date would be visible at once.
    PlaceSizeControls(szAll);
    PlaceTimeSlotControls(tmAll, QString());
}

TFilesPage::~TFilesPage()
{
    // Takes the page out of the filters object, which would otherwise go on calling a destroyed
    // view.
    if (FFilters)
        FFilters->SetView(nullptr);
}

void TFilesPage::SetFileFilters(TFileFilters* filters)
{
    // The old object is detached first, so that two of them never drive the page. Passing null
    // only detaches, and Run then ignores the controls.
    if (FFilters)
        FFilters->SetView(nullptr);
    FFilters = filters;
    if (FFilters)
        FFilters->SetView(this);
}

// The way for user actions into the filters object. The handlers use FFilters without a check of
// their own, so they must be called through here. Guard, if set, takes the place of
// RunShowingError and decides how the handler is run.
void TFilesPage::Run(const std::function<void()>& handler)
{
    if (!FFilters)
        return;
    if (Guard)
        Guard(handler);
    else
        RunShowingError(handler);
}

bool TFilesPage::eventFilter(QObject* watched, QEvent* event)
{
    // FLeaving stops re-entry: the check may open a message or move the focus, and the focus event
    // this causes must not start a second check.
    if ((watched == edMin || watched == edMax) && event->type() == QEvent::FocusOut && !FLeaving) {
        // Only the user leaving the edit counts: the error box of the check, a menu or another
        // window taking the focus is no exit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            FLeaving = true;
            const bool upper = watched == edMax;
            // Leaving edMin with Tab, for example, gives upper = false and runs edMinExit.
            Run([this, upper] { upper ? FFilters->edMaxExit() : FFilters->edMinExit(); });
            FLeaving = false;
        }
    }
    // The event is passed on in any case, so the edit still does its own work on losing the focus.
    return QWidget::eventFilter(watched, event);
}

// --- TFileFiltersView

void TFilesPage::ShowFilterMask(const QString& text, const QString& hint, bool regular)
{
    paFilterMask->setText(text);
    paFilterMask->setToolTip(hint);
    lbRegular->setVisible(regular);
}

void TFilesPage::ShowFilterButton(const QString& caption)
{
    FilterBtn->setText(caption);
}

void TFilesPage::EnableCopyButtons(bool enabled)
{
    // One switch serves both buttons, since each copies from the previous directory entry.
    CopyBtn->setEnabled(enabled);
    CopyTimeBtn->setEnabled(enabled);
}

QCheckBox* TFilesPage::AttrBox(TAttrRow row, bool onlyBox) const
{
    switch (row) {
    case arArchive:
        return onlyBox ? cbArcInclude : cbArcExclude;
    case arReadOnly:
        return onlyBox ? cbRoInclude : cbRoExclude;
    case arHidden:
        return onlyBox ? cbHidInclude : cbHidExclude;
    case arSystem:
    // A row outside the enumeration falls to the System pair, so the result is never an unset
    // pointer once the page is built.
    default:
        return onlyBox ? cbSysInclude : cbSysExclude;
    }
}

void TFilesPage::ShowAttributes(const TAttributes& attributes)
{
    // The order must match TAttrRow, as the index is cast to it.
    const TAttrMode modes[]
        = {attributes.Archive, attributes.ReadOnly, attributes.Hidden, attributes.System};
    for (int i = 0; i < 4; ++i) {
        // One mode sets both boxes of a row, so at most one is checked: Hidden at amExclude clears
        // cbHidInclude and checks cbHidExclude, and a mode that is neither clears both.
        SetAttrChecked(TAttrRow(i), true, modes[i] == amInclude);
        SetAttrChecked(TAttrRow(i), false, modes[i] == amExclude);
    }
}

bool TFilesPage::AttrChecked(TAttrRow row, bool onlyBox) const
{
    return AttrBox(row, onlyBox)->isChecked();
}

void TFilesPage::SetAttrChecked(TAttrRow row, bool onlyBox, bool checked)
{
    QCheckBox* box = AttrBox(row, onlyBox);
    // Blocked so that showing a state sends no signal from the box.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void TFilesPage::ShowSizeMode(TSizeMode mode)
{
    // Indexed by the mode, so the buttons must stand in the order of TSizeMode.
    QRadioButton* buttons[] = {rbSzAll, rbSzSmaller, rbSzLarger, rbSzBetween};
    // A mode outside the range shows "All" and does not index past the array.
    QRadioButton* b = mode >= szAll && mode <= szBetween ? buttons[mode] : rbSzAll;
    const QSignalBlocker blocker(b);
    // Checking one button clears the others through their exclusive group, so they need no call.
    b->setChecked(true);
}

QString TFilesPage::SizeText(bool upper) const
{
    return (upper ? edMax : edMin)->text();
}

void TFilesPage::ShowSizeText(bool upper, const QString& text)
{
    (upper ? edMax : edMin)->setText(text);
}

void TFilesPage::FocusSizeEdit(bool upper)
{
    QLineEdit* ed = upper ? edMax : edMin;
    // A hidden widget would keep the request and take the focus later, when it is shown.
    if (ed->isVisible())
        ed->setFocus();
}

void TFilesPage::PlaceSizeEdit(QWidget* w, int row)
{
    // The widget leaves its old cell before it gets the new one, because the same edit stands in
    // different rows for different modes.
    FSizeGrid->removeWidget(w);
    FSizeGrid->addWidget(w, row, 1);
    w->show();
}

void TFilesPage::PlaceSizeControls(TSizeMode mode)
{
    // Everything is hidden first and each mode shows only what it needs, so nothing is left over
    // from the mode before; "All" shows none.
    lbAnd->hide();
    edMin->hide();
    edMax->hide();
    switch (mode) {
    case szSmaller:
        PlaceSizeEdit(edMax, srSmaller);
        break;
    case szLarger:
        PlaceSizeEdit(edMin, srLarger);
        break;
    case szBetween:
        // The three parts run down beside the radio buttons: the lower limit in row 1, "and" in
        // row 2, the upper limit in row 3.
        PlaceSizeEdit(edMin, srSmaller);
        PlaceSizeEdit(lbAnd, srLarger);
        PlaceSizeEdit(edMax, srBetween);
        break;
    default:
        break;
    }
}

void TFilesPage::ShowTimeSlot(const TTimePeriod& period)
{
    // Without the blockers the date handlers would run while only part of the period is on the
    // page.
    const QSignalBlocker b1(FromDate);
    const QSignalBlocker b2(ToDate);
    const QSignalBlocker b3(cbTimeSlot);
    // The whole part of a TDateTime is the day and the fraction is the time. With Dat1 = 45000.75
    // and DayTime = 0.5 the picker gets 45000.5, noon of that day, so the time stored in Dat1 does
    // not count.
    FromDate->setDateTime(QDateTimeFromDateTime(std::floor(period.Dat1) + period.DayTime));
    ToDate->setDateTime(QDateTimeFromDateTime(std::floor(period.Dat2)));
    reDays->setValue(period.Days);
    // A mode the box does not list (asked for at run time, unreadable) shows no item.
    cbTimeSlot->setCurrentIndex(period.Mode >= tmAll && period.Mode <= tmUpdate ? period.Mode : -1);
    rgTimeSelect->SetItemIndex(period.TmRef);
}

void TFilesPage::ShowTimeRefChoice(bool visible)
{
    rgTimeSelect->setVisible(visible);
}

TTimeSlotInput TFilesPage::TimeSlotInput() const
{
    TTimeSlotInput input;
    // The whole value is read, including what the display format hides: with "HH:mm" showing, the
    // date is still part of it.
    input.FromDate = DateTimeFromQDateTime(FromDate->dateTime());
    input.ToDate = DateTimeFromQDateTime(ToDate->dateTime());
    input.Days = reDays->value();
    const int ref = rgTimeSelect->ItemIndex();
    // No selection gives -1, which becomes trModify.
    input.TmRef = ref >= trModify && ref <= trBoth ? TTimeRef(ref) : trModify;
    return input;
}

void TFilesPage::SetFromDate(TDateTime value)
{
    // The filters object sets the date itself here; unblocked, the change would come back to it
    // through FromDateChange.
    const QSignalBlocker blocker(FromDate);
    FromDate->setDateTime(QDateTimeFromDateTime(value));
}

void TFilesPage::SetToDate(TDateTime value)
{
    const QSignalBlocker blocker(ToDate);
    ToDate->setDateTime(QDateTimeFromDateTime(value));
}

void TFilesPage::PlaceTimeSlotControls(TTimeMode mode, const QString& sinceText)
{
    for (QWidget* w : std::initializer_list<QWidget*> {bbApplyTimeslot, lbDays, reDays, lbFrom,
                                                       lbTo, lbSince, FromDate, ToDate})
        w->hide();
    // The "Today from" mode turns this picker into a time field, so the date format and calendar
    // are restored before the mode is looked at.
    FromDate->setDisplayFormat(u"yyyy-MM-dd"_s);
    FromDate->setCalendarPopup(true);
    const auto place = [this](QWidget* w, int row, int column) {
        FTimeGrid->removeWidget(w);
        FTimeGrid->addWidget(w, row, column);
        w->show();
    };
    // Row of the last input line, beside which the apply button goes: 2 for a time span and 1 for
    // the other modes with input. It stays -1 for modes without input, and the button stays
    // hidden.
    int lowest = -1;
    switch (mode) {
    case tmNewer:
        place(FromDate, trFirst, tcPicker);
        lowest = trFirst;
        break;
    case tmOlder:
        // With a single date the upper limit moves up to the first row; only the span uses the
        // second.
        place(ToDate, trFirst, tcPicker);
        lowest = trFirst;
        break;
    case tmSpan:
        place(lbFrom, trFirst, tcLabel);
        place(lbTo, trSecond, tcLabel);
        place(FromDate, trFirst, tcPicker);
        place(ToDate, trSecond, tcPicker);
        lowest = trSecond;
        break;
    case tmToday:
        // Only the time of day is asked for, so a calendar would be of no use.
        FromDate->setCalendarPopup(false);
        FromDate->setDisplayFormat(u"HH:mm"_s);
        place(FromDate, trFirst, tcPicker);
        lowest = trFirst;
        break;
    case tmLastDays:
    case tmPrevDays:
        place(reDays, trFirst, tcPicker);
        place(lbDays, trFirst, tcUnit);
        lowest = trFirst;
        break;
    case tmUpdate:
        // This mode only shows a text, with nothing to apply.
        lbSince->setText(sinceText);
        place(lbSince, trFirst, tcLabel);
        break;
    default:
        break;
    }
    if (lowest >= 0)
        place(bbApplyTimeslot, lowest, tcApply);
}

bool TFilesPage::EditNameFilter(TTextFilter& filter)
{
    // The dialog works on the caller's filter, and its result is handed back unchanged.
    return EditTextFilterAt(BelowLeft(FilterBtn), _("Filter for filenames"), _("Backup files"),
                            true, true, filter);
}

bool TFilesPage::SelectFilesOfDir(const QString& dir, TTextFilter& filter)
{
    return SelectFilesOfDirAt(BelowLeft(FilterBtn), dir, filter);
}

} // namespace qv
