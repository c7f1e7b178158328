// A list picker with check boxes.
#pragma once

#include "controls/StyleUtils.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QListWidget;
class QModelIndex;

namespace qv {

// The owner's handler of a pick: the number the clicked line carries.
using TOnSelect = std::function<void(int AIndex)>;

// One line of the pick list and the number a click on it reports.
struct TListSelectItem
{
    QString Text;
    int Object = 0;
};
using TListSelectItems = QList<TListSelectItem>;

// A borderless pop-up list that sizes itself to its lines and opens at a screen point. A click
// on a line reports that line's number through FOnSelect and closes the list; a click anywhere
// else, Esc, the activation of another window or of another program closes it without a report.
// Closing only hides it: the owner shows it again and again, the lines stay until they are
// replaced.
class TListSelectDialog : public QDialog
{
    Q_OBJECT

public:
    // Lines are exactly this high, at any density, as the width rule below assumes.
    static constexpr int ItemHeight = 17;

    explicit TListSelectDialog(QWidget* parent = nullptr);

    void Clear();
    // The lines and their numbers of Items; with Index >= 0 that line (0-based) is selected.
    void Assign(const TListSelectItems& items, int index);
    // Prefix + each item; these lines report 0.
    void AddList(const QStringList& items, const QString& prefix);
    // A line that reports the number of lines before it was added.
    void Add(const QString& item);
    void AddItem(const QString& item, int index);
    // The text of the line at Index (0-based, in the list's order); empty when there is none.
    QString GetItem(int index) const;
    int Count() const;

    // Sizes the list to its lines (at most AHeight high unless AHeight is 0, scrolling beyond),
    // places it at APos inside the work area and shows it without waiting. Nothing for an empty
    // list.
    void ShowList(QPoint APos, int AHeight);

    TColor BakColor() const { return FBakColor; }
    void SetBakColor(TColor color);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

    QListWidget* lbSelect = nullptr;
    // The least client width ShowList gives the list.
    int FWidth = 0;
    TOnSelect FOnSelect;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lbSelectClick(const QModelIndex& index);
    void AppendLine(const QString& text, int object);
    void ApplyBakColor();

    TColor FBakColor = clWindow;
    bool FSorted = true;
};

} // namespace qv
