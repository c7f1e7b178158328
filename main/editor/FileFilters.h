// The file filters of the selected source: the name filter, the attribute conditions, the size
// range and the time slot, as the page "Files" shows and edits them.
#pragma once

#include "base/BuConsts.h"
#include "base/TimePeriod.h"
#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

// The rows of the attribute group.
enum TAttrRow : int { arArchive = 0, arReadOnly = 1, arHidden = 2, arSystem = 3 };

// Which size limits ReadSizeLimits reads.
enum TSizeLimit : int { slLower = 1, slUpper = 2 };

// What the time-slot controls hold: a working copy until it is applied.
struct TTimeSlotInput
{
    // Date and time of the from-picker; date of the to-picker.
    TDateTime FromDate = 0;
    TDateTime ToDate = 0;
    int Days = 1;
    TTimeRef TmRef = trModify;
};

// What the file filters ask of the page "Files". Every call has a default that does nothing, so
// that the logic runs before a page is installed.
class TFileFiltersView
{
public:
    virtual ~TFileFiltersView() = default;

    // The filter summary, its hint, and whether "As regular expression" is shown.
    virtual void ShowFilterMask(const QString& /*text*/, const QString& /*hint*/, bool /*regular*/)
    {
    }
    virtual void ShowFilterButton(const QString& /*caption*/) { }
    virtual void EnableCopyButtons(bool /*enabled*/) { }
    // The boxes of the attribute rows.
    virtual void ShowAttributes(const TAttributes& /*attributes*/) { }
    virtual bool AttrChecked(TAttrRow /*row*/, bool /*onlyBox*/) const { return false; }
    virtual void SetAttrChecked(TAttrRow /*row*/, bool /*onlyBox*/, bool /*checked*/) { }
    // The size radio buttons and edits.
    virtual void ShowSizeMode(TSizeMode /*mode*/) { }
    virtual QString SizeText(bool /*upper*/) const { return QString(); }
    virtual void ShowSizeText(bool /*upper*/, const QString& /*text*/) { }
    virtual void FocusSizeEdit(bool /*upper*/) { }
    // The edits of the size mode shown and placed.
    virtual void PlaceSizeControls(TSizeMode /*mode*/) { }
    // The time-slot controls: the mode box, the timestamp choice (shown or not), the pickers
    // and the days.
    virtual void ShowTimeSlot(const TTimePeriod& /*period*/) { }
    virtual void ShowTimeRefChoice(bool /*visible*/) { }
    virtual TTimeSlotInput TimeSlotInput() const { return {}; }
    virtual void SetFromDate(TDateTime /*value*/) { }
    virtual void SetToDate(TDateTime /*value*/) { }
    // The controls of the time mode shown and placed; SinceText for "Since last backup".
    virtual void PlaceTimeSlotControls(TTimeMode /*mode*/, const QString& /*sinceText*/) { }
    // The filter dialog "Filter for filenames"; true on OK with the filter changed.
    virtual bool EditNameFilter(TTextFilter& /*filter*/) { return false; }
    // The picker of single files of Dir; true on OK with the filter changed.
    virtual bool SelectFilesOfDir(const QString& /*dir*/, TTextFilter& /*filter*/) { return false; }
};

class TFileFilters
{
public:
    explicit TFileFilters(TBackupEditor& editor);

    // The page; null returns to the view that does nothing. Not owned.
    void SetView(TFileFiltersView* view);

    // The summary of a name filter (null: no filter).
    void ShowFilterMask(const TTextFilter* filter);
    // The page filled from the selected source.
    void ShowFileFilters();
    // Mode := the mode of the row's two boxes; when it changed the task is changed and the
    // counts refreshed.
    void SetAttrMode(bool only, bool isNot, TAttrMode& mode);
    // 0 when fine, 1 when the lower, 2 when the upper limit was refused; Which is a set of
    // TSizeLimit.
    int ReadSizeLimits(int which);
    void UpdateSizeControls();
    void UpdateTimeSlotControls();
    void UpdateSelectionCounts();
    void SizeModeChanged();
    void TimeSlotChanged();

    // --- handlers of the page
    void FilterBtnClick();
    void CopyBtnClick();
    // A box of an attribute row was clicked (OnlyBox: the box "Only", else "Not").
    void AttrBoxClick(TAttrRow row, bool onlyBox);
    void rbSzAllClick();
    void rbSzSmallerClick();
    void rbSzLargerClick();
    void rbSzBetweenClick();
    void edMinExit();
    void edMaxExit();
    // The mode chosen in the time-slot box.
    void cbTimeSlotCloseUp(TTimeMode mode);
    void rgTimeSelectClick(TTimeRef ref);
    void bbApplyTimeslotClick();
    void FromDateChange();
    void ToDateChange();
    void CopyTimeBtnClick();

    // The text an edit shows for a size: the user's units where they give the size back
    // exactly, otherwise the bytes.
    static QString SizeText(qint64 size);

private:
    TFileFiltersView& View() const { return *FView; }
    TExtensionList* Source() const;
    TExtensionList* Previous() const;
    void EditLimitExit(TSizeLimit which);
    void RescanAfterNameFilter();

    TBackupEditor& FEditor;
    TFileFiltersView FNoView;
    TFileFiltersView* FView;
};

} // namespace qv
