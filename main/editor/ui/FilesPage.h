// The page "Files" of the editor's selection area: the name filter, the attribute conditions,
// the file-size range and the time slot of the selected source.
#pragma once

#include "editor/FileFilters.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace qv {

class TRadioGroup;

class TFilesPage : public QWidget, public TFileFiltersView
{
    Q_OBJECT

public:
    explicit TFilesPage(QWidget* parent = nullptr);
    ~TFilesPage() override;

    // Where the page's handlers go (not owned); the page installs itself as its view.
    void SetFileFilters(TFileFilters* filters);
    // Runs a handler; an exception is shown, never passed to the event loop. The window may
    // put in the program's own.
    std::function<void(const std::function<void()>&)> Guard;

    // --- TFileFiltersView
    void ShowFilterMask(const QString& text, const QString& hint, bool regular) override;
    void ShowFilterButton(const QString& caption) override;
    void EnableCopyButtons(bool enabled) override;
    void ShowAttributes(const TAttributes& attributes) override;
    bool AttrChecked(TAttrRow row, bool onlyBox) const override;
    void SetAttrChecked(TAttrRow row, bool onlyBox, bool checked) override;
    void ShowSizeMode(TSizeMode mode) override;
    QString SizeText(bool upper) const override;
    void ShowSizeText(bool upper, const QString& text) override;
    void FocusSizeEdit(bool upper) override;
    void PlaceSizeControls(TSizeMode mode) override;
    void ShowTimeSlot(const TTimePeriod& period) override;
    void ShowTimeRefChoice(bool visible) override;
    TTimeSlotInput TimeSlotInput() const override;
    void SetFromDate(TDateTime value) override;
    void SetToDate(TDateTime value) override;
    void PlaceTimeSlotControls(TTimeMode mode, const QString& sinceText) override;
    bool EditNameFilter(TTextFilter& filter) override;
    bool SelectFilesOfDir(const QString& dir, TTextFilter& filter) override;

    // "Filter"
    QGroupBox* gbFilter = nullptr;
    QLabel* paFilterMask = nullptr;
    QLabel* lbRegular = nullptr;
    QPushButton* FilterBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    // "Attributes": the boxes "Only" and "Not" of each row (TAttrRow)
    QGroupBox* gbAttributes = nullptr;
    QCheckBox* cbArcInclude = nullptr;
    QCheckBox* cbArcExclude = nullptr;
    QCheckBox* cbRoInclude = nullptr;
    QCheckBox* cbRoExclude = nullptr;
    QCheckBox* cbHidInclude = nullptr;
    QCheckBox* cbHidExclude = nullptr;
    QCheckBox* cbSysInclude = nullptr;
    QCheckBox* cbSysExclude = nullptr;
    // "File size"
    QGroupBox* gbSize = nullptr;
    QRadioButton* rbSzAll = nullptr;
    QRadioButton* rbSzSmaller = nullptr;
    QRadioButton* rbSzLarger = nullptr;
    QRadioButton* rbSzBetween = nullptr;
    QLineEdit* edMin = nullptr;
    QLineEdit* edMax = nullptr;
    QLabel* lbAnd = nullptr;
    // "Time slot"
    QGroupBox* gbTimeSlot = nullptr;
    QComboBox* cbTimeSlot = nullptr;
    TRadioGroup* rgTimeSelect = nullptr;
    QLabel* lbFrom = nullptr;
    QLabel* lbTo = nullptr;
    QDateTimeEdit* FromDate = nullptr;
    QDateTimeEdit* ToDate = nullptr;
    QSpinBox* reDays = nullptr;
    QLabel* lbDays = nullptr;
    QLabel* lbSince = nullptr;
    QToolButton* bbApplyTimeslot = nullptr;
    QToolButton* CopyTimeBtn = nullptr;
    QPushButton* PreviewBtn = nullptr;
    QPushButton* btnFilesUpdate = nullptr;

signals:
    // btnFilesUpdate was clicked: the window rescans the selected source.
    void UpdateClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Run(const std::function<void()>& handler);
    QCheckBox* AttrBox(TAttrRow row, bool onlyBox) const;
    void PlaceSizeEdit(QWidget* w, int row);

    TFileFilters* FFilters = nullptr;
    QGridLayout* FSizeGrid = nullptr;
    QGridLayout* FTimeGrid = nullptr;
    // A size edit is being left: the error box it may show takes the focus again.
    bool FLeaving = false;
};

} // namespace qv
