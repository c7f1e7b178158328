/*
 * Moves the name filter, attribute conditions, size range and time slot of the selected source
 * between its TExtensionList and the page. ShowFileFilters fills the page with the editor's
 * UpdateBusy raised, so that handlers of the value controls set off by the filling return early. A
 * handler writes the new value into the list first and then refreshes the counts, the source's
 * availability and the edit status, so that the refreshes find it there. The source is asked from
 * the editor on use rather than kept, and may be null.
 */
#include "editor/FileFilters.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/NumberUtils.h"
#include "base/Prompts.h"
#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "platform/Gettext.h"
#include "task/TaskData.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

TDateTime WholeDays(TDateTime value)
{
    return std::floor(value);
}

// The time of day of a value in whole minutes, as a fraction of a day.
TDateTime DayMinutes(TDateTime value)
{
    // The picked minute: seconds the picker does not show are dropped, not rounded up.
    const int minutes
        = std::clamp(int(std::floor((value - WholeDays(value)) * 1440 + 1e-6)), 0, 1439);
    // Example: 08:30 is 510 / 1440; a fraction that floating point left at 509.9999999 minutes is
    // lifted over 510 by the 1e-6 before the floor. The clamp's upper end of 1439 keeps the result
    // below a full day.
    return minutes / 1440.0;
}

// Returns a reference into the attributes, so SetAttrMode can change the source's own field
// through it. A row outside the enum ends at System.
TAttrMode& AttrField(TAttributes& attributes, TAttrRow row)
{
    switch (row) {
    case arArchive:
        return attributes.Archive;
    case arReadOnly:
        return attributes.ReadOnly;
    case arHidden:
        return attributes.Hidden;
    case arSystem:
    default:
        return attributes.System;
    }
}

// A size limit as the edits take it: a byte size in any of the units; an empty text is 0. A
// negative size is no limit.
bool ParseSizeLimit(const QString& text, qint64& size)
{
    return TryStrToByteSize(text, size, QChar()) && size >= 0;
}

} // namespace

TFileFilters::TFileFilters(TBackupEditor& editor)
    : FEditor(editor)
    , FView(&FNoView)
{
}

void TFileFilters::SetView(TFileFiltersView* view)
{
    FView = view ? view : &FNoView;
}

TExtensionList* TFileFilters::Source() const
{
    return FEditor.ExtList();
}

TExtensionList* TFileFilters::Previous() const
{
    const int index = FEditor.SelectedIndex();
    return index > 0 ? FEditor.Entry(index - 1) : nullptr;
}

QString TFileFilters::SizeText(qint64 size)
{
    const QString text = SizeToStr(size, true);
    qint64 back = 0;
    // "1.23 MB" would store 1230000 the next time the edit is left: the limit must not drift.
    if (ParseSizeLimit(text, back) && back == size)
        return text;
    return QString::number(size);
}

void TFileFilters::ShowFilterMask(const TTextFilter* filter)
{
    QString text;
    if (!filter || filter->Mode() == fmOff)
        text = _("All files");
    else if (filter->Mode() == fmInclude)
        text = SafeFormat(_("only %s"), {filter->Filter()});
    else
        text = SafeFormat(_("all except %s"), {filter->Filter()});
    // The patterns are separated by '|' and the hint puts each on its own line: "*.txt|*.doc"
    // becomes two lines. The stored patterns are in the hint even while the mode is off and the
    // text says "All files".
    const QString hint = filter ? QString(filter->Filter()).replace(u'|', u'\n') : QString();
    View().ShowFilterMask(text, hint, filter && filter->Regular());
}

void TFileFilters::ShowFileFilters()
{
    // The status and the busy flag are saved, not assumed: filling the page may touch the status,
    // and a caller may have raised the flag already, in which case it must stay raised afterwards.
    const TEditStatus status = FEditor.EditStatus;
    const bool busy = FEditor.UpdateBusy;
    FEditor.UpdateBusy = true;
    TExtensionList* source = Source();
    const bool files = source && source->SubDirMode == sdmFiles;
    View().ShowFilterButton(files ? _("Files") : _("Settings"));
    ShowFilterMask(source ? source->FFilter.get() : nullptr);
    View().EnableCopyButtons(source && FEditor.SelectedIndex() > 0 && !files);
    const TTimePeriod period = source ? source->TmPeriod : TTimePeriod {};
    View().ShowTimeSlot(period);
    View().ShowTimeRefChoice(period.Mode != tmAll);
    const TSizeLimits limits = source ? source->SizeLimits : TSizeLimits {};
    View().ShowSizeText(false, SizeText(limits.MinSize));
    View().ShowSizeText(true, SizeText(limits.MaxSize));
    View().ShowSizeMode(limits.Mode >= szAll && limits.Mode <= szBetween ? limits.Mode : szAll);
    UpdateTimeSlotControls();
    UpdateSizeControls();
    // A copy: showing the boxes must not reach back into the values being shown.
    const TAttributes attributes = source ? source->Attributes : TAttributes {};
    View().ShowAttributes(attributes);
    FEditor.UpdateBusy = busy;
    if (FEditor.EditStatus != status)
        FEditor.ChangeEditStatus(status);
}

// "Only" wins over "Not" when both are given, and neither means amIgnore. The mode is a reference
// into the source, so it is set before the availability and counts are refreshed; the early return
// keeps an unchanged row from marking the task.
void TFileFilters::SetAttrMode(bool only, bool isNot, TAttrMode& mode)
{
    const TAttrMode wanted = only ? amInclude : isNot ? amExclude : amIgnore;
    if (wanted == mode)
        return;
    mode = wanted;
    FEditor.ChangeEditStatus(esChanged);
    FEditor.RefreshSourceAvailability();
    UpdateSelectionCounts();
}

// Reads just the limits that Which asks for and the current mode uses: with szSmaller and both
// bits set, the upper edit alone is read. The upper limit comes first, so when both are invalid
// the answer is 2 and the lower edit has not been looked at. A refused edit leaves the stored
// limit as it was.
int TFileFilters::ReadSizeLimits(int which)
{
    TExtensionList* source = Source();
    if (!source)
        return 0;
    TSizeLimits& limits = source->SizeLimits;
    const auto read = [&](bool upper, qint64& value) {
        qint64 size = 0;
        if (ParseSizeLimit(View().SizeText(upper), size)) {
            value = size;
            View().ShowSizeText(upper, SizeText(size));
            return true;
        }
        ErrorDialogAt(FEditor.View().AnchorPos(eaSizeGroup), _("Invalid size value!"));
        View().FocusSizeEdit(upper);
        return false;
    };
    if ((which & slUpper) && (limits.Mode == szSmaller || limits.Mode == szBetween))
        return read(true, limits.MaxSize) ? 0 : 2;
    if ((which & slLower) && (limits.Mode == szLarger || limits.Mode == szBetween))
        return read(false, limits.MinSize) ? 0 : 1;
    return 0;
}

void TFileFilters::UpdateSizeControls()
{
    const TExtensionList* source = Source();
    TSizeMode mode = source ? source->SizeLimits.Mode : szAll;
    if (mode < szAll || mode > szBetween)
        mode = szAll;
    View().PlaceSizeControls(mode);
}

void TFileFilters::UpdateTimeSlotControls()
{
    const TExtensionList* source = Source();
    const TTimeMode mode = source ? source->TmPeriod.Mode : tmAll;
    // A LastBackupTime of 0 or less counts as no backup yet and gives an empty text.
    const TDateTime last = FEditor.Task().LastBackupTime;
    View().PlaceTimeSlotControls(mode, last > 0 ? TaskDateTimeText(last) : QString());
}

void TFileFilters::UpdateSelectionCounts()
{
    if (!FEditor.NoAutoUpdate)
        FEditor.RefreshSelectedDir(false, true, true);
}

void TFileFilters::SizeModeChanged()
{
    UpdateSizeControls();
    UpdateSelectionCounts();
    FEditor.RefreshSourceAvailability();
    FEditor.ChangeEditStatus(esChanged);
}

void TFileFilters::TimeSlotChanged()
{
    UpdateTimeSlotControls();
    UpdateSelectionCounts();
    FEditor.RefreshSourceAvailability();
    FEditor.ChangeEditStatus(esChanged);
}

// --- handlers

void TFileFilters::RescanAfterNameFilter()
{
    TExtensionList* source = Source();
    const int index = FEditor.SelectedIndex();
    if (index >= 0)
        FEditor.RewriteDirText(index);
    ShowFilterMask(source ? source->FFilter.get() : nullptr);
    // Unlike UpdateSelectionCounts, this calls the refresh even with NoAutoUpdate set and passes
    // the flag on as the first argument.
    FEditor.RefreshSelectedDir(FEditor.NoAutoUpdate, true, false);
    FEditor.ChangeEditStatus(esChanged);
}

void TFileFilters::FilterBtnClick()
{
    TExtensionList* source = Source();
    if (!source || !source->FFilter)
        return;
    const bool ok = source->SubDirMode == sdmFiles
        ? View().SelectFilesOfDir(source->SPath, *source->FFilter)
        : View().EditNameFilter(*source->FFilter);
    if (ok)
        RescanAfterNameFilter();
}

void TFileFilters::CopyBtnClick()
{
    TExtensionList* source = Source();
    const TExtensionList* previous = Previous();
    if (!source || !previous || source->SubDirMode == sdmFiles || !source->FFilter
        || !previous->FFilter)
        return;
    source->FFilter->Assign(*previous->FFilter);
    RescanAfterNameFilter();
}

// The two boxes of a row exclude each other: with "Only" ticked, a click on "Not" clears "Only"
// and SetAttrMode gets (false, true), which is amExclude. Should clearing the box call this
// handler again, the nested call stores the final mode and the outer one finds nothing left to
// change.
void TFileFilters::AttrBoxClick(TAttrRow row, bool onlyBox)
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy)
        return;
    if (View().AttrChecked(row, onlyBox))
        View().SetAttrChecked(row, !onlyBox, false);
    SetAttrMode(View().AttrChecked(row, true), View().AttrChecked(row, false),
                AttrField(source->Attributes, row));
}

void TFileFilters::rbSzAllClick()
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy || source->SizeLimits.Mode == szAll)
        return;
    source->SizeLimits.Mode = szAll;
    SizeModeChanged();
}

// The mode has to be stored first, because ReadSizeLimits skips a limit that the current mode does
// not use. When the edit is refused, the mode still changes and the old limit stays in force.
void TFileFilters::rbSzSmallerClick()
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy || source->SizeLimits.Mode == szSmaller)
        return;
    source->SizeLimits.Mode = szSmaller;
    (void)ReadSizeLimits(slUpper);
    SizeModeChanged();
}

void TFileFilters::rbSzLargerClick()
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy || source->SizeLimits.Mode == szLarger)
        return;
    source->SizeLimits.Mode = szLarger;
    (void)ReadSizeLimits(slLower);
    SizeModeChanged();
}

void TFileFilters::rbSzBetweenClick()
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy || source->SizeLimits.Mode == szBetween)
        return;
    source->SizeLimits.Mode = szBetween;
    if (ReadSizeLimits(slLower | slUpper) == 0) {
        SizeModeChanged();
        return;
    }
    // The edits wait for a valid limit, but the mode is stored already: the task must not be
    // closed as unchanged.
    FEditor.RefreshSourceAvailability();
    FEditor.ChangeEditStatus(esChanged);
}

void TFileFilters::EditLimitExit(TSizeLimit which)
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy)
        return;
    const TSizeLimits before = source->SizeLimits;
    if (ReadSizeLimits(which) != 0)
        return;
    // "Between" waits with its layout until its upper limit is valid: this may be that moment.
    UpdateSizeControls();
    // Leaving an edit without a change changes nothing.
    if (source->SizeLimits == before)
        return;
    UpdateSelectionCounts();
    FEditor.RefreshSourceAvailability();
    FEditor.ChangeEditStatus(esChanged);
}

void TFileFilters::edMinExit()
{
    EditLimitExit(slLower);
}

void TFileFilters::edMaxExit()
{
    EditLimitExit(slUpper);
}

// Choosing a mode also applies the pickers and days through bbApplyTimeslotClick, so the mode
// works with the values on the screen. The same mode chosen again leaves pending picker values
// unapplied.
void TFileFilters::cbTimeSlotCloseUp(TTimeMode mode)
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy || mode == source->TmPeriod.Mode)
        return;
    source->TmPeriod.Mode = mode;
    View().ShowTimeRefChoice(mode != tmAll);
    bbApplyTimeslotClick();
}

void TFileFilters::rgTimeSelectClick(TTimeRef ref)
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy)
        return;
    source->TmPeriod.TmRef = ref;
    TimeSlotChanged();
}

void TFileFilters::bbApplyTimeslotClick()
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy)
        return;
    const TTimeSlotInput input = View().TimeSlotInput();
    TTimePeriod& period = source->TmPeriod;
    period.TmRef = input.TmRef;
    period.Dat1 = WholeDays(input.FromDate);
    period.Dat2 = WholeDays(input.ToDate);
    period.DayTime = DayMinutes(input.FromDate);
    period.Days = std::clamp(input.Days, 1, 9999);
    TimeSlotChanged();
}

// For tmToday the picked time of day is stored at once. In the other modes the pickers stay a
// working copy, and a from-date later than the to-date merely pulls the to-date along until the
// slot is applied.
void TFileFilters::FromDateChange()
{
    TExtensionList* source = Source();
    if (!source || FEditor.UpdateBusy)
        return;
    const TTimeSlotInput input = View().TimeSlotInput();
    if (source->TmPeriod.Mode == tmToday) {
        source->TmPeriod.DayTime = DayMinutes(input.FromDate);
        UpdateSelectionCounts();
        FEditor.ChangeEditStatus(esChanged);
    } else if (WholeDays(input.FromDate) > WholeDays(input.ToDate)) {
        View().SetToDate(WholeDays(input.FromDate));
    }
}

// The counterpart of FromDateChange: an earlier to-date pulls the from-date back, and the
// from-picker keeps its time of day, which DayTime is taken from.
void TFileFilters::ToDateChange()
{
    if (!Source() || FEditor.UpdateBusy)
        return;
    const TTimeSlotInput input = View().TimeSlotInput();
    if (WholeDays(input.FromDate) > WholeDays(input.ToDate))
        View().SetFromDate(WholeDays(input.ToDate) + DayMinutes(input.FromDate));
}

// The whole period is copied, mode and timestamp choice included, so ShowFileFilters has to fill
// the page again. It restores the edit status it found, so the change marked by TimeSlotChanged
// before it is not lost.
void TFileFilters::CopyTimeBtnClick()
{
    TExtensionList* source = Source();
    const TExtensionList* previous = Previous();
    if (!source || !previous || source->SubDirMode == sdmFiles)
        return;
    source->TmPeriod = previous->TmPeriod;
    FEditor.RewriteDirText(FEditor.SelectedIndex());
    TimeSlotChanged();
    ShowFileFilters();
    FEditor.ChangeEditStatus(esChanged);
}

} // namespace qv
