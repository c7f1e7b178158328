/*
 * Builds the controls that several tool windows have in common and converts between the values of
 * their logic and what the controls show. The Fill functions take an empty group box, create its
 * controls as children of it, lay them out and return a struct of plain pointers. Qt's parent owns
 * the widgets, so such a struct must not be used after its group is gone. A fill gives the group
 * its layout, so it runs once per group, and before the Connect templates of the header, which
 * read the pointers.
 */
#include "restore/ui/ToolWindowParts.h"

#include "restore/RestoreSetup.h"

#include "base/QvUtils.h"
#include "controls/InputDialogBase.h"
#include "controls/NvButtons.h"
#include "platform/Gettext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

QString GlyphOf(const QString& name)
{
    // The table is built on the first call and kept. A name not on its left side comes back as it
    // is, so a glyph name may be passed too: "key-run" gives "key", and "key" gives "key" again.
    static const std::pair<QString, QString> glyphs[] {{u"dir-sel"_s, u"documents"_s},
                                                       {u"net-edit"_s, u"net"_s},
                                                       {u"folder-select"_s, u"doc-save-zip"_s},
                                                       {u"zip-sel"_s, u"compress"_s},
                                                       {u"key-run"_s, u"key"_s},
                                                       {u"key-query"_s, u"query-green"_s}};
    for (const auto& [image, glyph] : glyphs)
        if (name == image)
            return glyph;
    return name;
}

int GlyphIndex(const QStringList& glyphs, const QString& name)
{
    // The name is translated first, so the list must hold glyph names: "zip-sel" is looked for as
    // "compress".
    return int(glyphs.indexOf(GlyphOf(name)));
}

QDate PickerDate(TDateTime value)
{
    // Zero and negative values count as no date. The time of day is dropped here, so a value that
    // goes through the field and back through DateOfPicker ends at midnight.
    return value <= 0 ? QDate::currentDate() : QDateTimeFromDateTime(value).date();
}

TDateTime DateOfPicker(QDate date)
{
    return DateTimeFromQDateTime(QDateTime(date, QTime(0, 0)));
}

void ShowHistory(QComboBox* box, const QStringList& history, const QString& text)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    if (items != history) {
        box->clear();
        box->addItems(history);
    }
    // This comes after the refill because clear() empties the edit line and adding items can put
    // the first one there.
    if (box->currentText() != text)
        box->setEditText(text);
}

void ShowCount(TRangeEdit* edit, int count)
{
    // SetValue gets the count brought into range: 0 goes in as 1 and 1500 as 999.
    if (edit->Value() != count)
        edit->SetValue(std::clamp(count, 1, 999));
}

void KeepPlace(QWidget* w)
{
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    // sizePolicy() returned a copy, so the changed policy has to be set back to take effect.
    w->setSizePolicy(policy);
}

QHBoxLayout* NewPage(QStackedWidget* pages, const QString& name)
{
    auto* page = Named(new QWidget(pages), name);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    // Pages are appended, so the order of the calls gives their indexes; NewAgePages relies on
    // this when it asks for widget(0) and widget(1).
    pages->addWidget(page);
    return row;
}

QButtonGroup* GroupOf(QObject* owner, std::initializer_list<QRadioButton*> buttons)
{
    // A button group is exclusive by default. Owner deletes it, so a caller that needs no access
    // to it can drop the result, as FillAgeChoice does.
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* b : buttons)
        group->addButton(b);
    return group;
}

TNvButton* NewHintedButton(TInputDialogBase& dialog, const QString& caption, const QString& icon,
                           const QString& hint, QWidget* parent)
{
    TNvButton* b = dialog.NewButton(caption, icon, parent);
    b->setToolTip(hint);
    return b;
}

QPoint TopLeftOf(const QWidget* w)
{
    return w->mapToGlobal(QPoint(0, 0));
}

QPoint TopRightOf(const QWidget* w)
{
    return w->mapToGlobal(QPoint(w->width(), 0));
}

QPoint BottomLeftOf(const QWidget* w)
{
    // For a height of 20 the widget's rows are 0 to 19, so this point lies just below it and a
    // popup opened here does not cover it.
    return w->mapToGlobal(QPoint(0, w->height()));
}

QPoint BottomRightOf(const QWidget* w)
{
    return w->mapToGlobal(QPoint(w->width(), w->height()));
}

QPoint CenterOf(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

bool HelpKey(const QKeyEvent* event, const QString& topic)
{
    if (event->key() != Qt::Key_F1)
        return false;
    ShowHelpTopic(topic);
    return true;
}

TDriveMenu NewDriveMenu(QWidget* owner)
{
    TDriveMenu m;
    m.Menu = Named(new QMenu(owner), u"pmDest"_s);
    m.Account = m.Menu->addAction(_("Connect to network resource using different credentials"));
    m.Account->setObjectName(u"pmiUser"_s);
    m.Volume = m.Menu->addAction(_("Use volume name instead of mount point"));
    m.Volume->setObjectName(u"pmiVolName"_s);
    m.Menu->addSeparator();
    // Cancel is not returned: choosing it just closes the menu, and no handler is needed.
    m.Menu->addAction(_("Cancel"));
    return m;
}

TAgePages NewAgePages(QWidget* parent)
{
    TAgePages p;
    p.Pages = Named(new QStackedWidget(parent), u"pcDate"_s);
    QHBoxLayout* periodRow = NewPage(p.Pages, u"tsPeriod"_s);
    QWidget* period = p.Pages->widget(0);
    p.Count = Named(new TRangeEdit(period), u"reCount"_s);
    p.Count->SetMinValue(1);
    p.Count->SetMaxValue(999);
    p.Count->setMaximumWidth(60);
    p.UpDown = Named(new TNumUpDown(period), u"udCount"_s);
    p.UpDown->SetAssociate(p.Count);
    p.Units = Named(new QComboBox(period), u"cbTimeUnits"_s);
    // The position in this list is what ConnectAgePages hands to TimeUnitsChange: 0 for days up to
    // 3 for years.
    p.Units->addItems({_("days"), _("weeks"), _("months"), _("years")});
    periodRow->addWidget(p.Count);
    periodRow->addWidget(p.UpDown);
    periodRow->addWidget(p.Units);
    periodRow->addStretch();
    QHBoxLayout* dateRow = NewPage(p.Pages, u"tsDate"_s);
    p.Date = Named(new QDateEdit(p.Pages->widget(1)), u"dpDate"_s);
    p.Date->setCalendarPopup(true);
    p.Date->setToolTip(_("Select date"));
    // A task file may hold a date up to a year ahead: the field shows it as it is.
    p.Date->setMaximumDate(QDate::currentDate().addDays(365));
    dateRow->addWidget(p.Date);
    dateRow->addStretch();
    return p;
}

// Several period modes share a button: 7 is odd and gives Older, 8 is even and gives Newer. Mode 0
// and values outside 1 to 11 fall through to All. The button alone therefore does not tell which
// period mode is set.
QRadioButton* TAgeChoice::Of(int ageMode) const
{
    if (ageMode == 1)
        return Before;
    if (ageMode == 2)
        return Since;
    if (ageMode == 11)
        return Date;
    if (ageMode >= 3 && ageMode <= 10)
        return ageMode % 2 ? Older : Newer;
    return All;
}

TAgeChoice FillAgeChoice(QGroupBox* group)
{
    TAgeChoice c;
    c.All = Named(new QRadioButton(_("All"), group), u"rbAll"_s);
    c.Newer = Named(new QRadioButton(_("All newer than"), group), u"rbNewer"_s);
    c.Since = Named(new QRadioButton(_("All since"), group), u"rbSince"_s);
    c.Older = Named(new QRadioButton(_("All older than"), group), u"rbOlder"_s);
    c.Before = Named(new QRadioButton(_("All before"), group), u"rbBefore"_s);
    c.Date = Named(new QRadioButton(_("Only this date"), group), u"rbDate"_s);
    c.Pages = NewAgePages(group);
    auto* grid = new QGridLayout(group);
    grid->addWidget(c.All, 0, 0);
    grid->addWidget(c.Newer, 1, 0);
    grid->addWidget(c.Older, 2, 0);
    grid->addWidget(c.Since, 0, 1);
    grid->addWidget(c.Before, 1, 1);
    grid->addWidget(c.Date, 2, 1);
    grid->addWidget(c.Pages.Pages, 3, 0, 1, 2);
    GroupOf(group, {c.All, c.Newer, c.Since, c.Older, c.Before, c.Date});
    return c;
}

TSecCopyGroup FillSecCopyGroup(TInputDialogBase& dialog, QGroupBox* group, const QString& hint)
{
    TSecCopyGroup g;
    auto* fromBak = new QLabel(_("from backup:"), group);
    auto* fromSync = new QLabel(_("from synchronization:"), group);
    g.BakSec = Named(new QLabel(group), u"laBakSec"_s);
    g.SyncSec = Named(new QLabel(group), u"lasyncSec"_s);
    QLabel* shield = dialog.NewImageLabel(u"security"_s, 32, group);
    g.Settings
        = Named(NewHintedButton(dialog, QString(), u"edit"_s, hint, group), u"btnBakCopies"_s);
    auto* grid = new QGridLayout(group);
    // The captions stay level with the first line when the text beside them takes several lines.
    grid->addWidget(fromBak, 0, 0, Qt::AlignTop);
    grid->addWidget(g.BakSec, 0, 1);
    grid->addWidget(fromSync, 1, 0, Qt::AlignTop);
    grid->addWidget(g.SyncSec, 1, 1);
    grid->addWidget(shield, 0, 2, 2, 1, Qt::AlignCenter);
    grid->addWidget(g.Settings, 0, 3, 2, 1, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);
    return g;
}

TFilterGroup FillFilterGroup(TInputDialogBase& dialog, QGroupBox* group, const QString& hint)
{
    TFilterGroup g;
    g.Text = Named(new QLabel(group), u"FilterText"_s);
    g.Text->setFrameShape(QFrame::StyledPanel);
    g.Text->setToolTip(_("Filename and extension filter"));
    g.Text->setMinimumWidth(200);
    g.Edit = Named(NewHintedButton(dialog, QString(), u"doc-view"_s, hint, group), u"FilterBtn"_s);
    auto* row = new QHBoxLayout(group);
    row->addWidget(g.Text, 1);
    row->addWidget(g.Edit);
    return g;
}

TMailGroup FillMailGroup(TInputDialogBase& dialog, QGroupBox* group, const QString& caption,
                         const QString& hint)
{
    TMailGroup g;
    group->setToolTip(_("Send mail after action"));
    g.Send = Named(new QCheckBox(_("Send mail"), group), u"cbMail"_s);
    g.Settings = Named(NewHintedButton(dialog, caption, u"mail"_s, hint, group), u"MailBtn"_s);
    auto* row = new QHBoxLayout(group);
    row->addWidget(g.Send, 1);
    row->addWidget(g.Settings);
    return g;
}

TLogGroup FillLogGroup(TInputDialogBase& dialog, QGroupBox* group)
{
    TLogGroup g;
    g.Text = Named(new QLabel(group), u"lbProt"_s);
    g.Settings = Named(NewHintedButton(dialog, QString(), u"edit"_s, _("Settings for log"), group),
                       u"btnLog"_s);
    g.Show = Named(NewHintedButton(dialog, _("Show"), u"doc-view"_s, _("Show log file"), group),
                   u"bbtShowLog"_s);
    auto* row = new QHBoxLayout(group);
    row->addWidget(g.Text, 1);
    row->addWidget(g.Settings);
    row->addWidget(g.Show);
    return g;
}

// FOwn is declared before FHost and so is set first, which the reference needs when it is bound to
// *FOwn. A host passed in is not owned and must outlive this object.
TWindowHost::TWindowHost(TRestoreHost* host)
    : FOwn(host ? nullptr : std::make_unique<TRestoreHost>())
    , FHost(host ? *host : *FOwn)
{
}

// Defined here because the header merely declares TRestoreHost, and unique_ptr needs the complete
// type to delete it.
TWindowHost::~TWindowHost() = default;

} // namespace qv
