/*
 * Builds the page of the restore, verify and cleanup tasks: a column of tool buttons beside a
 * stack of three sub pages that one common builder creates. The page decides nothing about tasks
 * itself. Clicks go through Guarded to FTools, with which the page registers as its view, and
 * ShowSubPage, ShowList and ShowSummary put what they are given into the widgets. Clicks in a list
 * are queued, so that a list can be refilled without disturbing its own signal.
 */
#include "shell/ui/ToolsPage.h"

#include "base/BuConsts.h"
#include "base/LogNames.h"
#include "base/WinUtils.h"
#include "controls/NvButtons.h"
#include "controls/StyleUtils.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "shell/ui/MainPages.h"
#include "shell/ui/TaskLineDelegate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int GlyphSize = 16;

// The buttons find their pictures by these names through IndexOf, so a glyph used below has to be
// listed here; the order does not matter to them.
const QStringList ButtonGlyphs
    = {u"list-add"_s,  u"doc-open"_s,   u"list-repl"_s, u"b-up"_s,           u"b-down"_s,
       u"list-rem"_s,  u"doc-delete"_s, u"edit"_s,      u"b-right"_s,        u"doc-view"_s,
       u"scheduler"_s, u"desktop"_s,    u"ok"_s,        u"arrow-rev-green"_s};

// The middle part of the widget names: mpVerify gives "bbVerifyNew", mpCleanup "bbCleanNew" and
// any other kind "bbRestNew". The log sections are spelled differently, see the handler of
// sbViewLog.
QString KindName(TMainPage kind)
{
    return kind == mpVerify ? u"Verify"_s : kind == mpCleanup ? u"Clean"_s : u"Rest"_s;
}

} // namespace

TToolTasksPage::TToolTasksPage(TMainPageHost& host, QWidget* parent)
    : QWidget(parent)
    , FHost(host)
    , FTools(host.Program().ToolTasks())
{
    setObjectName(u"tsTools"_s);
    // The dialog sits behind a function member, so it can be exchanged without touching
    // OpenTaskFiles. A cancelled dialog gives an empty list.
    OpenFilesDialog = [](const TOpenToolRequest& request) {
        QFileDialog dialog(QApplication::activeWindow(), request.Title, request.InitialDir);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setDefaultSuffix(request.DefaultExt);
        QStringList filters;
        SetFileTypes(filters, request.Filter);
        dialog.setNameFilters(filters);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    // Has to exist before the first button is made, as both the tool column and BuildSubPage look
    // up their glyphs in it.
    FImages = new TSvgImageList(GlyphSize, this);
    FImages->AddBuiltin(u"dialogs"_s, ButtonGlyphs);

    // --- the column of tools
    ToolButtons = new QWidget(this);
    ToolButtons->setObjectName(u"ToolButtons"_s);
    auto* column = new QVBoxLayout(ToolButtons);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(ToolButtons);
    group->setExclusive(true);
    // Each call appends to the end of the column, so the order of the calls is the order from top
    // to bottom. The stretch added before "Show log" pushes that button to the bottom edge.
    auto tool = [this, column](const QString& name, const QString& caption, const QString& hint,
                               const QString& glyph, bool checkable) {
        auto* b = new QToolButton(ToolButtons);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(FImages->Icon(FImages->IndexOf(glyph)));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setCheckable(checkable);
        b->setMinimumWidth(ScaleToFormPpi(80, this));
        column->addWidget(b);
        return b;
    };
    sbRestore = tool(u"sbRestore"_s, _("Restore"), _("Restore files"), u"arrow-rev-green"_s, true);
    sbVerify = tool(u"sbVerify"_s, _("Verify"), _("Verify files"), u"ok"_s, true);
    sbCleanup = tool(u"sbCleanup"_s, _("Clean up"), _("Delete files"), u"doc-delete"_s, true);
    // Only these three exclude each other. "Show log" is a plain command and stays outside the
    // group, so that using it leaves the mark of the current tool alone.
    for (QToolButton* b : {sbRestore, sbVerify, sbCleanup})
        group->addButton(b);
    column->addStretch(1);
    sbViewLog = tool(u"sbViewLog"_s, _("Show log"), QString(), u"doc-view"_s, false);
    sbRestore->setChecked(true);

    pcTools = new QStackedWidget(this);
    pcTools->setObjectName(u"pcTools"_s);
    // The kinds are set first because BuildSubPage reads them. The loop then gives restore, verify
    // and cleanup the stack indexes 0, 1 and 2, on which ShownSubPage and the log button rely; a
    // new order here has to be followed there.
    tsRestore.Kind = mpRestore;
    tsVerify.Kind = mpVerify;
    tsCleanup.Kind = mpCleanup;
    for (TToolSubPage* page : {&tsRestore, &tsVerify, &tsCleanup}) {
        BuildSubPage(*page);
        pcTools->addWidget(page->Page);
    }
    // Further names for the lists of the sub pages, valid only after BuildSubPage has created
    // them.
    lbMyRestores = tsRestore.List;
    lbMyVerify = tsVerify.List;
    lbMyCleanup = tsCleanup.List;

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ToolButtons);
    layout->addWidget(pcTools, 1);

    // The click does not turn the stack itself but asks FTools for the page; stack, title, help
    // and button mark are changed together in ShowSubPage.
    connect(sbRestore, &QToolButton::clicked, this,
            [this] { Guarded([this] { FTools.ShowPage(mpRestore); }); });
    connect(sbVerify, &QToolButton::clicked, this,
            [this] { Guarded([this] { FTools.ShowPage(mpVerify); }); });
    connect(sbCleanup, &QToolButton::clicked, this,
            [this] { Guarded([this] { FTools.ShowPage(mpCleanup); }); });
    // The main menu's command that shows the log of the current task.
    connect(sbViewLog, &QToolButton::clicked, this, [this] {
        // The tool is read from the stack at the time of the click: index 2 gives mpCleanup and
        // the section "Cleanup", and the log name is made from that and the current cleanup task.
        Guarded([this] {
            const TMainPage kind = pcTools->currentIndex() == 1 ? mpVerify
                : pcTools->currentIndex() == 2                  ? mpCleanup
                                                                : mpRestore;
            const QString section = kind == mpVerify ? u"Verify"_s
                : kind == mpCleanup                  ? u"Cleanup"_s
                                                     : u"Restore"_s;
            FHost.ShowLog(GetSectionLogName(section, FTools.Current(kind)), false);
        });
    });

    // Registered only now that all widgets exist, since a call to the view would reach into them.
    FTools.SetView(this);
    // Puts the fields and buttons of each sub page into the state of a default summary, so that
    // they do not depend on a task being shown first.
    for (TToolSubPage* page : {&tsRestore, &tsVerify, &tsCleanup})
        ShowSummary(page->Kind, TToolSummary {});
}

TToolTasksPage::~TToolTasksPage()
{
    // Leaves the view alone if another one has been registered since. Otherwise FTools would be
    // left with a pointer to a destroyed page.
    if (FTools.View() == this)
        FTools.SetView(nullptr);
}

// The handlers of this page pass through here to RunHandler, because Qt does not support
// exceptions that leave a slot. A new handler should take the same way.
void TToolTasksPage::Guarded(const std::function<void()>& handler)
{
    FHost.Program().RunHandler(handler);
}

// Creates the widgets of one sub page, stores them in the struct and connects them; Kind must be
// set beforehand. For cleanup, To and ToCaption are not created, which is why ShowSummary tests To
// before use.
void TToolTasksPage::BuildSubPage(TToolSubPage& p)
{
    const TMainPage kind = p.Kind;
    const QString n = KindName(kind);
    auto button = [this](QWidget* parent, const QString& name, const QString& caption,
                         const QString& hint, const QString& glyph) {
        auto* b = new TNvButton(caption, parent);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->SetImages(FImages);
        b->SetImageIndex(FImages->IndexOf(glyph));
        return b;
    };
    auto field = [](QWidget* parent, const QString& name) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(name);
        e->setReadOnly(true);
        return e;
    };
    // Both arrays are in the order restore, verify, cleanup and are read with ToolSubPageIndex, so
    // they must follow its numbering.
    static const QString pageNames[] = {u"tsRestore"_s, u"tsVerify"_s, u"tsCleanup"_s};
    static const QString listNames[] = {u"lbMyRestores"_s, u"lbMyVerify"_s, u"lbMyCleanup"_s};
    const int index = ToolSubPageIndex(kind);
    p.Page = new QWidget(this);
    p.Page->setObjectName(pageNames[index]);
    QWidget* page = p.Page;

    // --- the list of recent tasks
    auto* left = new QWidget(page);
    auto* leftLayout = new QGridLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* caption = NewPlainLabel(left, true);
    caption->setText(kind == mpVerify        ? _("My verify tasks")
                         : kind == mpCleanup ? _("My cleanup tasks")
                                             : _("My restore tasks"));
    p.List = new QListWidget(left);
    p.List->setObjectName(listNames[index]);
    // Without a comment role, so every line is an ordinary one. A view does not take ownership of
    // its delegate; the list deletes it as its parent.
    p.List->setItemDelegate(new TTaskLineDelegate(p.List));
    p.List->setUniformItemSizes(false);
    // The noun put into the hints below: for mpVerify "Create new %s" becomes "Create new verify
    // task".
    const QString what = kind == mpVerify ? _("verify task")
        : kind == mpCleanup               ? _("cleanup task")
                                          : _("restore task");
    p.New = button(left, u"bb"_s + n + u"New"_s, _("New"), SafeFormat(_("Create new %s"), {what}),
                   u"list-add"_s);
    p.Open = button(left, u"bb"_s + n + u"Open"_s, _("Open"),
                    SafeFormat(_("Add existing %s to list"), {what}), u"doc-open"_s);
    p.Sort = button(left, u"bb"_s + n + u"Sort"_s, QString(), _("Sort alphabetically"),
                    u"list-repl"_s);
    p.Up = button(left, u"bb"_s + n + u"Up"_s, QString(), _("Move selected entry one up"),
                  u"b-up"_s);
    p.Down = button(left, u"bb"_s + n + u"Down"_s, QString(), _("Move selected entry one down"),
                    u"b-down"_s);
    p.Remove = button(left, u"bb"_s + n + u"Remove"_s, QString(), _("Remove selected entry"),
                      u"list-rem"_s);
    p.RemAll = button(left, u"bb"_s + n + u"RemAll"_s, QString(), _("Remove all tasks from list"),
                      u"doc-delete"_s);
    auto* listButtons = new QVBoxLayout;
    for (TNvButton* b : {p.Sort, p.Up, p.Down, p.Remove, p.RemAll})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    auto* newOpen = new QHBoxLayout;
    newOpen->addWidget(p.New);
    newOpen->addWidget(p.Open);
    newOpen->addStretch(1);
    // The caption spans both columns, the list and its column of buttons share the second row, and
    // "New" and "Open" lie below across the full width.
    leftLayout->addWidget(caption, 0, 0, 1, 2);
    leftLayout->addWidget(p.List, 1, 0);
    leftLayout->addLayout(listButtons, 1, 1);
    leftLayout->addLayout(newOpen, 2, 0, 1, 2);

    // --- the summary
    auto* info = new QWidget(page);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* selCaption = NewPlainLabel(info);
    selCaption->setText(kind == mpVerify        ? _("Selected verify task:")
                            : kind == mpCleanup ? _("Selected cleanup task:")
                                                : _("Selected restore task:"));
    infoLayout->addWidget(selCaption);
    p.TaskName = field(info, u"ed"_s + n + u"Task"_s);
    QFont bold = p.TaskName->font();
    bold.setBold(true);
    p.TaskName->setFont(bold);
    infoLayout->addWidget(p.TaskName);
    p.Heading = NewPlainLabel(info);
    p.Heading->setObjectName(kind == mpVerify        ? u"laVerify"_s
                                 : kind == mpCleanup ? u"laCleanDir"_s
                                                     : u"laRestore"_s);
    // Only cleanup has a fixed heading. For the other two kinds ShowSummary fills it in with each
    // task.
    if (kind == mpCleanup)
        p.Heading->setText(_("Cleanup directory:"));
    infoLayout->addWidget(p.Heading);
    p.From = field(info, kind == mpCleanup ? u"edCleanDir"_s : u"ed"_s + n + u"From"_s);
    infoLayout->addWidget(p.From);
    if (kind != mpCleanup) {
        p.ToCaption = NewPlainLabel(info);
        p.ToCaption->setText(kind == mpVerify ? _("Compare to:") : _("To:"));
        infoLayout->addWidget(p.ToCaption);
        p.To = field(info, u"ed"_s + n + u"To"_s);
        infoLayout->addWidget(p.To);
    }
    p.Info = NewPlainLabel(info);
    p.Info->setObjectName(u"la"_s + n + u"Info"_s);
    p.Info->setWordWrap(true);
    p.Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps room for four lines even when the text is short or empty: with a line spacing of 15
    // pixels, that is 60.
    p.Info->setMinimumHeight(p.Info->fontMetrics().lineSpacing() * 4);
    infoLayout->addWidget(p.Info);
    infoLayout->addStretch(1);
    auto* actions = new QGridLayout;
    p.Edit = button(info, u"bb"_s + n + u"Edit"_s, _("Edit"),
                    SafeFormat(_("Edit selected %s"), {what}), u"edit"_s);
    p.Start = button(info, u"bb"_s + n + u"Start"_s, _("Start"),
                     SafeFormat(_("Start selected %s"), {what}), u"b-right"_s);
    p.Schedule = button(info, u"bb"_s + n + u"Schedule"_s, _("Timers"),
                        SafeFormat(_("New timer for the selected %s"), {what}), u"scheduler"_s);
    p.Shortcut
        = button(info, u"bb"_s + n + u"Shortcut"_s, _("Shortcut"),
                 SafeFormat(_("Desktop shortcut for the selected %s"), {what}), u"desktop"_s);
    actions->addWidget(p.Edit, 0, 0);
    actions->addWidget(p.Start, 0, 1);
    actions->addWidget(p.Schedule, 1, 0);
    actions->addWidget(p.Shortcut, 1, 1);
    infoLayout->addLayout(actions);

    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(ScaleToFormPpi(8, this), 0, 0, 0);
    // The widths are shared 4 to 5 between list and summary: 900 free pixels would give 400 and
    // 500, as far as the minimum sizes allow.
    layout->addWidget(left, 4);
    layout->addSpacing(ScaleToFormPpi(8, this));
    layout->addWidget(info, 5);

    // --- the handlers
    TToolTasks* tools = &FTools;
    // Binds a button to a method of TToolTasks together with the kind of this sub page. One method
    // thus serves the same button on all three pages.
    auto on = [this, tools, kind](TNvButton* b, void (TToolTasks::*handler)(TMainPage)) {
        connect(b, &QPushButton::clicked, this, [this, tools, kind, handler] {
            Guarded([tools, kind, handler] { (tools->*handler)(kind); });
        });
    };
    on(p.New, &TToolTasks::NewClick);
    on(p.Open, &TToolTasks::OpenClick);
    on(p.Sort, &TToolTasks::SortClick);
    on(p.Up, &TToolTasks::UpClick);
    on(p.Down, &TToolTasks::DownClick);
    on(p.Remove, &TToolTasks::RemoveClick);
    on(p.RemAll, &TToolTasks::RemAllClick);
    on(p.Edit, &TToolTasks::EditClick);
    on(p.Start, &TToolTasks::StartClick);
    on(p.Schedule, &TToolTasks::ScheduleClick);
    on(p.Shortcut, &TToolTasks::ShortcutClick);
    QListWidget* list = p.List;
    // A click counts also on the line already selected (its task file may be gone meanwhile);
    // a keyboard move counts as a click on its new line. The program's own fillings and the
    // mouse press before a click are no clicks.
    connect(list, &QListWidget::itemClicked, this,
            [this, kind, list](QListWidgetItem* item) { QueueListClick(kind, list->row(item)); });
    // While a mouse button is down, itemClicked will report the line, and taking this signal as
    // well would handle one click twice. FFilling marks the changes made by ShowList.
    connect(list, &QListWidget::currentRowChanged, this, [this, kind](int row) {
        if (FFilling || QApplication::mouseButtons() != Qt::NoButton)
            return;
        QueueListClick(kind, row);
    });
    // Queued as well, so that it follows the click that came before it.
    connect(list, &QListWidget::itemDoubleClicked, this, [this, tools, kind, list] {
        // The row is read now and not in the queued call: the click queued before it may have
        // filled the list anew by then.
        const int row = list->currentRow();
        QMetaObject::invokeMethod(
            this,
            [this, tools, kind, row] {
                Guarded([tools, kind, row] { tools->ListDblClick(kind, row); });
            },
            Qt::QueuedConnection);
    });
}

// The row is passed as a number because the list item itself may be gone when the call runs. With
// this page as the context, a call still waiting is dropped when the page is destroyed.
void TToolTasksPage::QueueListClick(TMainPage kind, int row)
{
    // The click may show a box and fill the list anew: not while the list is still in its own
    // signal.
    QMetaObject::invokeMethod(
        this, [this, kind, row] { Guarded([this, kind, row] { FTools.ListClick(kind, row); }); },
        Qt::QueuedConnection);
}

// A kind other than verify or cleanup gives the restore page, so callers have to pass one of the
// three tool kinds. SubPage below makes the same choice for const methods.
TToolSubPage& TToolTasksPage::SubPageOf(TMainPage kind)
{
    return kind == mpVerify ? tsVerify : kind == mpCleanup ? tsCleanup : tsRestore;
}

const TToolSubPage& TToolTasksPage::SubPage(TMainPage kind) const
{
    return kind == mpVerify ? tsVerify : kind == mpCleanup ? tsCleanup : tsRestore;
}

void TToolTasksPage::ShowSubPage(TMainPage kind, const QString& title)
{
    FHost.ShowMainPage(kind);
    FHost.SetPageTitle(title);
    FHost.SetHelpContext(title, kind);
    pcTools->setCurrentIndex(ToolSubPageIndex(kind));
    QToolButton* button = kind == mpVerify ? sbVerify : kind == mpCleanup ? sbCleanup : sbRestore;
    // Marks the button also when the page was not opened by clicking it. setChecked emits no
    // clicked signal, so this does not lead back to FTools.ShowPage.
    button->setChecked(true);
}

TMainPage TToolTasksPage::ShownSubPage() const
{
    // The stack keeps its index while the main window shows some other page, so the host is asked
    // first. mpBackup here stands for "no tool page is shown".
    const TMainPage page = FHost.Page();
    if (page != mpRestore && page != mpVerify && page != mpCleanup)
        return mpBackup;
    const int index = pcTools->currentIndex();
    return index == 1 ? mpVerify : index == 2 ? mpCleanup : mpRestore;
}

void TToolTasksPage::ShowList(TMainPage kind, const QStringList& entries, int selected)
{
    QListWidget* list = SubPageOf(kind).List;
    // Clearing the list and setting the row both emit currentRowChanged. The signal arrives before
    // these calls return, so the flag covers it; without it each filling would queue a click,
    // which might fill the list again.
    FFilling = true;
    list->clear();
    list->addItems(entries);
    list->setCurrentRow(selected);
    FFilling = false;
}

void TToolTasksPage::ShowSummary(TMainPage kind, const TToolSummary& summary)
{
    TToolSubPage& p = SubPageOf(kind);
    p.TaskName->setText(summary.TaskName);
    p.TaskName->setToolTip(summary.TaskFile);
    // setText leaves the cursor at the end, and a long text would show only its tail. Position 0
    // brings the beginning into view, as for the other fields below.
    p.TaskName->setCursorPosition(0);
    if (kind != mpCleanup)
        p.Heading->setText(summary.Heading);
    p.From->setText(summary.From);
    p.From->setCursorPosition(0);
    if (p.To) {
        p.To->setText(summary.To);
        p.To->setCursorPosition(0);
    }
    p.Info->setText(summary.Info);
    p.Start->setEnabled(summary.CanStart);
    p.Shortcut->setEnabled(summary.CanShortcut);
    p.Schedule->setEnabled(summary.CanSchedule);
    // The log button is shared by the three sub pages, so a summary without a found task leaves
    // its hint as it was.
    if (summary.Found)
        sbViewLog->setToolTip(summary.LogHint);
}

QPoint TToolTasksPage::Anchor(TMainPage kind, TToolAnchor anchor) const
{
    const TToolSubPage& p = SubPage(kind);
    const QWidget* w = nullptr;
    // The default is the bottom right corner of the widget; the cases change only what differs. A
    // sort button 30 wide and 25 high gives (30, 0), a "From" field 25 high gives (0, 25).
    bool right = true, bottom = true;
    switch (anchor) {
    case taStartButton:
        w = p.Start;
        break;
    case taSortButton:
        w = p.Sort;
        bottom = false;
        break;
    case taRemoveButton:
        w = p.Remove;
        break;
    case taRemAllButton:
        w = p.RemAll;
        break;
    case taFromField:
        w = p.From;
        right = false;
        break;
    case taScheduleButton:
        w = p.Schedule;
        right = false;
        break;
    }
    // A widget on a sub page that is not in front counts as not visible. Its position would mean
    // nothing to the user, so the caller gets CenterOnMainForm instead of a real point.
    if (!w || !w->isVisible())
        return CenterOnMainForm;
    return w->mapToGlobal(QPoint(right ? w->width() : 0, bottom ? w->height() : 0));
}

QStringList TToolTasksPage::OpenTaskFiles(const TOpenToolRequest& request)
{
    // With no function set, the answer is the same empty list as after a cancelled dialog.
    return OpenFilesDialog ? OpenFilesDialog(request) : QStringList();
}

} // namespace qv
