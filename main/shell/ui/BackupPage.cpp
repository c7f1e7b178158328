/*
 * Shows the list of backup tasks beside a summary of the chosen one and hands editing, logging,
 * timers and shortcuts on to the program's services. FProgram.MyBackups holds the list, which the
 * list box repeats row by row, and FProgram.CurrentTask names the task in the summary. Handlers
 * that change the two then call SelectCurrentBackupTask, which redraws the list, looks the task up
 * and calls ShowBackupTaskSummary. That method reads the task into FSummary, fills the widgets and
 * may start a free-space query, whose answer comes later and is dropped if the summary has moved
 * on.
 */
#include "shell/ui/BackupPage.h"

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/InputTextDlg.h"
#include "controls/MemoDlg.h"
#include "controls/NvButtons.h"
#include "controls/StyleUtils.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/QvErrors.h"
#include "shell/BackupTaskList.h"
#include "shell/MainProgram.h"
#include "shell/ui/MainPages.h"
#include "shell/ui/TaskLineDelegate.h"
#include "task/FtpParams.h"
#include "task/TaskData.h"
#include "task/TaskFiles.h"
#include "task/ui/LogDlg.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Marks the comment lines of the task list.
constexpr int CommentRole = Qt::UserRole + 1;
// The slot number (1 ... 16) of a line of the time-schedule list.
constexpr int SlotRole = Qt::UserRole;
// Both sizes are unscaled. ShowIcons and the minimum height of the name line pass IconSize through
// ScaleToFormPpi.
constexpr int IconSize = 24;
constexpr int GlyphSize = 16;

// The section of the task file from which EditLogSettings reads the log name.
const QString Global = u"Global"_s;

// The glyphs of the buttons, by index.
const QStringList ButtonGlyphs
    = {u"list-add"_s, u"doc-open"_s,  u"font"_s,       u"list-repl"_s, u"b-up"_s,
       u"b-down"_s,   u"list-rem"_s,  u"doc-delete"_s, u"edit"_s,      u"b-right"_s,
       u"doc-view"_s, u"scheduler"_s, u"desktop"_s};
// The indicator images: the three method icons first, so that their index is the method's.
const QStringList IndicatorIcons = {u"crypt"_s, u"compress"_s, u"comp-crypt"_s, u"security"_s,
                                    u"mail"_s,  u"exec"_s,     u"key"_s,        u"scheduler"_s};
// The values are positions in IndicatorIcons and are passed to FIcons as they are, so a change in
// the order of that list has to be made here too. Positions 0 to 2 have no name here because
// FSummary.MethodIcon supplies them.
enum TIndicator : int { inSecurity = 3, inMail = 4, inExec = 5, inUser = 6, inScheduler = 7 };

// The colour of a destination state (0 local, 1 server, 2 not available) in the look in force.
QColor StateColor(int state)
{
    // The darker set is for the native look, the paler one below for a custom style. Both are
    // indexed by the state, so they must keep the same order and length.
    static const TColor native[]
        = {RGBColor(0x00, 0x80, 0x00), RGBColor(0x00, 0x00, 0xFF), RGBColor(0xFF, 0x00, 0x00)};
    static const TColor custom[]
        = {RGBColor(0x90, 0xEE, 0x90), RGBColor(0xAD, 0xD8, 0xE6), RGBColor(0xFF, 0xA0, 0x7A)};
    // A state outside the range is clamped to the nearest end: -1 gives the local colour and 5 the
    // one for "not available", so neither array is read out of bounds.
    const int i = qBound(0, state, 2);
    return ColorToQColor(IsCustomStyleActive() ? custom[i] : native[i]);
}

} // namespace

// --- the suite's dialogs

QStringList TBackupPageWindowDialogs::OpenTaskFiles(const QString& initialDir,
                                                    const QString& fileName)
{
    // Returns the chosen paths in reverse order, or an empty list if the dialog was cancelled.
    QFileDialog dialog(QApplication::activeWindow(), _("Select backup task"), initialDir);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix(u"buj"_s);
    QStringList filters;
    // The string alternates captions and patterns, separated by "|", here the task files first and
    // then all files. A translation has to keep the "|" in both texts.
    SetFileTypes(filters, SafeFormat(_("Backup tasks|*.%s"), {u"buj"_s}) + u'|' + _("all|*.*"));
    dialog.setNameFilters(filters);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList files = dialog.selectedFiles();
    // OpenTasks makes the last path the current task. With A, B and C from the dialog it gets C,
    // B, A, so the dialog's first file ends up as the current one.
    std::reverse(files.begin(), files.end());
    return files;
}

// The qv:: prefix in this and the next two methods is needed: without it the name would be looked
// up in the class first and find the method itself, not the free function.
bool TBackupPageWindowDialogs::InputText(QPoint pos, const QString& title, const QString& desc,
                                         QString& text)
{
    return qv::InputText(pos, title, desc, false, text);
}

bool TBackupPageWindowDialogs::EditCommaTextLines(QPoint pos, const QString& title,
                                                  const QString& desc, QString& text)
{
    return qv::EditCommaTextLines(pos, title, desc, text);
}

bool TBackupPageWindowDialogs::EditLogSettings(QPoint pos, TLogKind kind, int& logMode,
                                               QString& logName)
{
    return qv::EditLogSettings(pos, kind, logMode, logName);
}

// --- small controls

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Button releases are sent to the label that took the press, even when the mouse has left it.
    // The test of the position lets the user call a click off by dragging away before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TInfoStrip::TInfoStrip(QWidget* parent)
    : QWidget(parent)
    , HintCol(ColorToQColor(clGreen))
{
}

QSize TInfoStrip::sizeHint() const
{
    // The height is one line of text plus 4 pixels, and the width is only a hint, as the layout
    // stretches the strip.
    return QSize(100, fontMetrics().height() + 4);
}

void TInfoStrip::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The background is painted anew each time, so a shorter text leaves nothing of a longer one
    // behind. HintText and HintCol are plain fields: whoever sets them has to call update().
    painter.fillRect(rect(), ColorToQColor(StyleColor(scPanel, clBtnFace)));
    painter.setPen(HintCol);
    painter.drawText(rect().adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, HintText);
}

// --- the page

TBackupPage::TBackupPage(TMainPageHost& host, TBackupPageDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , FHost(host)
    , FProgram(host.Program())
    , FDialogs(dialogs ? dialogs : &FOwnDialogs)
{
    setObjectName(u"tsBackup"_s);
    // The default way to ask for free space, kept in a function object so that it can be replaced.
    // It takes a path and a callback for the answer, and returns a function that abandons the
    // query. ShowBackupTaskSummary keeps that function in FAbandonQuery.
    StartFreeSpaceQuery = [this](const QString& path, TFreeSpaceEnd onEnd) {
        QPointer<TNetGetVolThread> thread = TNetGetVolThread::Create(
            path, this, [onEnd = std::move(onEnd)](TNetGetVolThread& sender) {
                onEnd(sender.fSuccess, sender.nFree, sender.nTotal);
            });
        // The thread object may already be gone when the query is abandoned. The QPointer is then
        // null and the call does nothing.
        return std::function<void()>([thread] {
            if (thread)
                thread->Abandon();
        });
    };

    FImages = new TSvgImageList(GlyphSize, this);
    FImages->AddBuiltin(u"dialogs"_s, ButtonGlyphs);
    FIcons = new TSvgImageList(IconSize, this);
    FIcons->AddBuiltin(u"dialogs"_s, IndicatorIcons);

    // Makes a button whose picture is found by its name in FImages, so FImages has to be filled
    // before the first call.
    auto button = [this](QWidget* parent, const QString& name, const QString& caption,
                         const QString& hint, const QString& glyph) {
        auto* b = new TNvButton(caption, parent);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->SetImages(FImages);
        b->SetImageIndex(FImages->IndexOf(glyph));
        return b;
    };
    auto label = [](QWidget* parent, const QString& name, bool bold = false) {
        QLabel* l = NewPlainLabel(parent, bold);
        l->setObjectName(name);
        return l;
    };

    // --- the list of tasks
    auto* left = new QWidget(this);
    auto* leftLayout = new QGridLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    laMyBackups = label(left, u"laMyBackups"_s, true);
    laMyBackups->setText(_("My backup tasks"));
    lbMyBackups = new QListWidget(left);
    lbMyBackups->setObjectName(u"lbMyBackups"_s);
    // Several lines can be selected at once, but the summary follows the current row alone. The
    // buttons for moving and removing work on the selection, and the ones for timers and shortcuts
    // use it when it holds more than one task.
    lbMyBackups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbMyBackups->setItemDelegate(new TTaskLineDelegate(lbMyBackups, CommentRole));
    lbMyBackups->setUniformItemSizes(false);
    bbBuNew = button(left, u"bbBuNew"_s, _("New"), _("Create new backup task"), u"list-add"_s);
    bbBuOpen = button(left, u"bbBuOpen"_s, _("Open"), _("Add existing backup tasks to list"),
                      u"doc-open"_s);
    bbComment = button(left, u"bbComment"_s, QString(), _("Insert comments"), u"font"_s);
    bbBuSort = button(left, u"bbBuSort"_s, QString(), _("Sort alphabetically"), u"list-repl"_s);
    bbBuUp = button(left, u"bbBuUp"_s, QString(), _("Move selected entries one up"), u"b-up"_s);
    bbBuDown
        = button(left, u"bbBuDown"_s, QString(), _("Move selected entries one down"), u"b-down"_s);
    bbBuRemove
        = button(left, u"bbBuRemove"_s, QString(), _("Remove selected entry"), u"list-rem"_s);
    bbBuRemAll = button(left, u"bbBuRemAll"_s, QString(), _("Remove all backup tasks from list"),
                        u"doc-delete"_s);
    pmiCreateNew = new QAction(_("Create new backup task"), bbBuNew);
    pmiCreateNew->setObjectName(u"pmiCreateNew"_s);
    pmiNewTb = new QAction(_("Create new backup of a mail profile"), bbBuNew);
    pmiNewTb->setObjectName(u"pmiNewTb"_s);
    bbBuNew->addAction(pmiCreateNew);
    bbBuNew->addAction(pmiNewTb);
    // The two actions added to the button make up its right-click menu, while a plain click goes
    // straight to NewTask.
    bbBuNew->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* listButtons = new QVBoxLayout;
    for (TNvButton* b : {bbComment, bbBuSort, bbBuUp, bbBuDown, bbBuRemove, bbBuRemAll})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    auto* newOpen = new QHBoxLayout;
    newOpen->addWidget(bbBuNew);
    newOpen->addWidget(bbBuOpen);
    newOpen->addStretch(1);
    leftLayout->addWidget(laMyBackups, 0, 0, 1, 2);
    leftLayout->addWidget(lbMyBackups, 1, 0);
    leftLayout->addLayout(listButtons, 1, 1);
    leftLayout->addLayout(newOpen, 2, 0, 1, 2);

    // --- the summary of the selected task
    paBackupInfo = new QWidget(this);
    paBackupInfo->setObjectName(u"paBackupInfo"_s);
    auto* info = new QVBoxLayout(paBackupInfo);
    info->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    laSelTask = label(paBackupInfo, u"laSelTask"_s);
    laSelTask->setText(_("Selected backup task:"));
    laBackupName = label(paBackupInfo, u"laBackupName"_s, true);
    // The width of the name is ignored by the layout, so a long task name is cut off and does not
    // widen the page.
    laBackupName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(laSelTask);
    head->addWidget(laBackupName, 1);
    // The icons start hidden. ShowBackupTaskSummary hides them again for each entry and then shows
    // those that apply.
    auto icon = [this](const QString& name, const QString& hint) {
        auto* l = new TClickLabel(paBackupInfo);
        l->setObjectName(name);
        l->setToolTip(hint);
        l->setCursor(Qt::PointingHandCursor);
        l->hide();
        return l;
    };
    imgMode = icon(u"imgMode"_s, QString());
    imgSec = icon(u"imgSec"_s, _("Security copies"));
    imgMail = icon(u"imgMail"_s, _("Send mail after backup"));
    imgExec = icon(u"imgExec"_s, _("External programs"));
    imgUser = icon(u"imgUser"_s, _("Connect as another user"));
    imgSched = icon(u"imgSched"_s, _("Triggered by the user's systemd timers"));
    for (QLabel* l : {imgMode, imgSec, imgMail, imgExec, imgUser, imgSched})
        head->addWidget(l);
    info->addLayout(head);
    meBackupDesc = new QPlainTextEdit(paBackupInfo);
    meBackupDesc->setObjectName(u"meBackupDesc"_s);
    meBackupDesc->setReadOnly(true);
    meBackupDesc->setLineWrapMode(QPlainTextEdit::NoWrap);
    meBackupDesc->setToolTip(_("Double-click to edit the description"));
    // Room for about four lines of text. The limit of 4 lines in ShowTaskNote, from which the
    // scroll bar appears, goes with this height.
    meBackupDesc->setFixedHeight(meBackupDesc->fontMetrics().lineSpacing() * 4 + 10);
    // Mouse events of a text edit arrive at its viewport, so the filter has to sit there and not
    // on the edit itself. The click is handled in eventFilter.
    meBackupDesc->viewport()->installEventFilter(this);
    info->addWidget(meBackupDesc);
    auto* dest = new QHBoxLayout;
    laBuDest = label(paBackupInfo, u"laBuDest"_s);
    laBuDest->setText(_("Destination") + u':');
    edBuDest = new QLineEdit(paBackupInfo);
    edBuDest->setObjectName(u"edBuDest"_s);
    edBuDest->setReadOnly(true);
    laBuDest->setBuddy(edBuDest);
    dest->addWidget(laBuDest);
    dest->addWidget(edBuDest, 1);
    info->addLayout(dest);
    pbInfo = new TInfoStrip(paBackupInfo);
    pbInfo->setObjectName(u"pbInfo"_s);
    info->addWidget(pbInfo);
    paTaskLog = new TClickLabel(paBackupInfo);
    paTaskLog->setObjectName(u"paTaskLog"_s);
    // The caption is shown as it stands, without being taken for rich text if it happens to
    // contain markup characters.
    paTaskLog->setTextFormat(Qt::PlainText);
    paTaskLog->setToolTip(_("Edit log settings ..."));
    paTaskLog->setCursor(Qt::PointingHandCursor);
    info->addWidget(paTaskLog);
    laBuMethod = label(paBackupInfo, u"laBuMethod"_s);
    laBuSync = label(paBackupInfo, u"laBuSync"_s);
    laLastBuTime = label(paBackupInfo, u"laLastBuTime"_s);
    info->addWidget(laBuMethod);
    info->addWidget(laBuSync);
    info->addWidget(laLastBuTime);
    laTimeSched = label(paBackupInfo, u"laTimeSched"_s);
    laTimeSched->setText(_("Time schedules:"));
    info->addWidget(laTimeSched);
    auto* sched = new QHBoxLayout;
    lbTimeSched = new QListWidget(paBackupInfo);
    lbTimeSched->setObjectName(u"lbTimeSched"_s);
    lbTimeSched->setItemDelegate(new TTaskLineDelegate(lbTimeSched, CommentRole));
    // Three lines of the delegate's height, scaled like the page, plus 6 pixels.
    lbTimeSched->setFixedHeight(ScaleToFormPpi(TTaskLineDelegate::ItemHeight, this) * 3 + 6);
    sched->addWidget(lbTimeSched, 1);
    auto* schedButtons = new QVBoxLayout;
    bbBuAddSchedule = button(paBackupInfo, u"bbBuAddSchedule"_s, QString(), _("Add time schedule"),
                             u"list-add"_s);
    bbBuEditSchedule = button(paBackupInfo, u"bbBuEditSchedule"_s, QString(),
                              _("Edit time schedule"), u"edit"_s);
    schedButtons->addWidget(bbBuAddSchedule);
    schedButtons->addWidget(bbBuEditSchedule);
    schedButtons->addStretch(1);
    sched->addLayout(schedButtons);
    info->addLayout(sched);
    info->addStretch(1);
    // Lines that are empty for a task not found keep their room, so the page does not jump.
    for (QLabel* l :
         {laBackupName, static_cast<QLabel*>(paTaskLog), laBuMethod, laBuSync, laLastBuTime})
        l->setMinimumHeight(l->fontMetrics().height());
    // Comes after the loop because it replaces the smaller height set there. The name line shares
    // its row with the icons, and with this height the row stays as tall when they are all hidden.
    laBackupName->setMinimumHeight(ScaleToFormPpi(IconSize, this));
    auto* actions = new QGridLayout;
    bbBuEdit
        = button(paBackupInfo, u"bbBuEdit"_s, _("Edit"), _("Edit selected backup task"), u"edit"_s);
    bbBuStart = button(paBackupInfo, u"bbBuStart"_s, _("Start backup "),
                       _("Start selected backup tasks"), u"b-right"_s);
    bbBuViewLog = button(paBackupInfo, u"bbBuViewLog"_s, _("Show log"), QString(), u"doc-view"_s);
    bbBuScheduler = button(paBackupInfo, u"bbBuScheduler"_s, _("Timers"),
                           _("New timer for the selected backup tasks"), u"scheduler"_s);
    bbBuShortcut = button(paBackupInfo, u"bbBuShortcut"_s, _("Shortcut"),
                          _("Desktop shortcut for the selected backup tasks"), u"desktop"_s);
    actions->addWidget(bbBuEdit, 0, 0);
    actions->addWidget(bbBuStart, 0, 1);
    actions->addWidget(bbBuViewLog, 0, 2);
    actions->addWidget(bbBuScheduler, 1, 0);
    actions->addWidget(bbBuShortcut, 1, 1);
    info->addLayout(actions);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left, 4);
    layout->addSpacing(ScaleToFormPpi(8, this));
    layout->addWidget(paBackupInfo, 5);

    // --- the handlers
    auto on = [this](auto* sender, auto signal, void (TBackupPage::*handler)()) {
        // Connects a signal to a handler without arguments. The lambda drops what the signal
        // carries, such as the row or the clicked item, so the handlers ask the widgets for the
        // current state. Each call runs through Guarded.
        connect(sender, signal, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    // The program's own changes of the list block its signals: only the user's choice of a
    // line (by mouse or keys) shows a summary.
    on(lbMyBackups, &QListWidget::currentRowChanged, &TBackupPage::lbMyBackupsClick);
    on(lbMyBackups, &QListWidget::itemDoubleClicked, &TBackupPage::lbMyBackupsDblClick);
    on(bbBuNew, &QPushButton::clicked, &TBackupPage::NewTask);
    on(pmiCreateNew, &QAction::triggered, &TBackupPage::NewTask);
    on(pmiNewTb, &QAction::triggered, &TBackupPage::NewTbTask);
    on(bbBuOpen, &QPushButton::clicked, &TBackupPage::OpenTasks);
    on(bbComment, &QPushButton::clicked, &TBackupPage::bbCommentClick);
    on(bbBuSort, &QPushButton::clicked, &TBackupPage::bbBuSortClick);
    // MoveClick takes a direction, so these two buttons cannot use the helper above and call
    // Guarded themselves.
    connect(bbBuUp, &QPushButton::clicked, this, [this] { Guarded([this] { MoveClick(false); }); });
    connect(bbBuDown, &QPushButton::clicked, this,
            [this] { Guarded([this] { MoveClick(true); }); });
    on(bbBuRemove, &QPushButton::clicked, &TBackupPage::bbBuRemoveClick);
    on(bbBuRemAll, &QPushButton::clicked, &TBackupPage::bbBuRemAllClick);
    // The number is the page on which the editor opens: 0 for the "Edit" button, 1 for the method
    // icon and 2 for the four option icons below.
    auto edit = [this](int page) { Guarded([this, page] { EditCurrentBackupTask(page); }); };
    connect(bbBuEdit, &QPushButton::clicked, this, [edit] { edit(0); });
    connect(imgMode, &TClickLabel::clicked, this, [edit] { edit(1); });
    for (TClickLabel* l : {imgSec, imgMail, imgExec, imgUser})
        connect(l, &TClickLabel::clicked, this, [edit] { edit(2); });
    connect(imgSched, &TClickLabel::clicked, this,
            [this] { Guarded([this] { FHost.ShowTaskScheduler(SchedIndex()); }); });
    on(paTaskLog, &TClickLabel::clicked, &TBackupPage::EditLogSettings);
    on(bbBuAddSchedule, &QPushButton::clicked, &TBackupPage::bbBuAddScheduleClick);
    on(bbBuEditSchedule, &QPushButton::clicked, &TBackupPage::bbBuEditScheduleClick);
    on(lbTimeSched, &QListWidget::itemDoubleClicked, &TBackupPage::bbBuEditScheduleClick);
    on(bbBuStart, &QPushButton::clicked, &TBackupPage::bbBuStartClick);
    on(bbBuViewLog, &QPushButton::clicked, &TBackupPage::bbBuViewLogClick);
    on(bbBuScheduler, &QPushButton::clicked, &TBackupPage::bbBuSchedulerClick);
    on(bbBuShortcut, &QPushButton::clicked, &TBackupPage::bbBuShortcutClick);

    ShowIcons();
    // Brings the page into its state without a task. This also sets FProgram.CurrentTask from the
    // summary of an empty entry, so a task to be shown has to be set after the page is built.
    // TaskButtonsEnabled is emitted here before anyone outside can be connected to it.
    ShowBackupTaskSummary(QString());
}

TBackupPage::~TBackupPage()
{
    // A query that hangs on an unreachable server is left to end on its own.
    AbandonFreeSpaceQuery();
}

void TBackupPage::Guarded(const std::function<void()>& handler)
{
    // Handlers of the page go through this one call, so what RunHandler does around a handler
    // applies to them alike. A new signal should be connected by way of Guarded too.
    FProgram.RunHandler(handler);
}

QPoint TBackupPage::BelowButton(const QWidget* button)
{
    // The global position of the button's lower left corner, where dialogs open. A button 24 high
    // whose top left corner is at (100, 200) gives (100, 224).
    return button->mapToGlobal(QPoint(0, button->height()));
}

bool TBackupPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == meBackupDesc->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { meBackupDescDblClick(); });
        // The event ends here. If it were passed on, the text edit would also select the word
        // under the mouse.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- the list

void TBackupPage::FillList()
{
    // Clearing and filling the box would otherwise emit currentRowChanged, and lbMyBackupsClick
    // would then load a summary and change CurrentTask in the middle of the rebuild. The selection
    // is lost here, so callers set it again with SelectLines.
    const QSignalBlocker block(lbMyBackups);
    lbMyBackups->clear();
    for (const TTaskListItem& line : std::as_const(FProgram.MyBackups)) {
        // One item for each list entry, in the same order: the other methods use a row of the box
        // directly as an index into MyBackups.
        auto* item = new QListWidgetItem(line.Text, lbMyBackups);
        item->setData(CommentRole, line.Comment);
    }
}

QList<int> TBackupPage::SelectedLines() const
{
    // The rows are tested from top to bottom, so the result is in ascending order whatever the
    // order in which the user picked them.
    QList<int> lines;
    for (int i = 0; i < lbMyBackups->count(); ++i)
        if (lbMyBackups->item(i)->isSelected())
            lines << i;
    return lines;
}

void TBackupPage::SelectLines(const QList<int>& lines, int focused)
{
    // With the signals blocked no summary is loaded here. Callers that need one call
    // ShowBackupTaskSummary themselves.
    const QSignalBlocker block(lbMyBackups);
    lbMyBackups->clearSelection();
    if (focused >= 0 && focused < lbMyBackups->count())
        lbMyBackups->setCurrentRow(focused, QItemSelectionModel::NoUpdate);
    else
        lbMyBackups->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
    // Rows out of range are skipped, so the numbers may come from a longer list.
    for (int i : lines)
        if (i >= 0 && i < lbMyBackups->count())
            lbMyBackups->item(i)->setSelected(true);
}

QStringList TBackupPage::SelectedTaskFiles() const
{
    QStringList files;
    // The paths come in list order. Comment lines can be selected too but have no task file, so
    // two selected lines of which one is a comment give a single path.
    for (int i : SelectedLines())
        if (i < FProgram.MyBackups.size() && !FProgram.MyBackups[i].Comment)
            files << BackupTaskFileOf(FProgram.MyBackups[i]);
    return files;
}

bool TBackupPage::SelectCurrentBackupTask()
{
    // Callers set FProgram.CurrentTask first. The box is filled before the search because the line
    // found is then used as its row.
    FillList();
    const int line = CurrentBackupTaskLine(FProgram.MyBackups, FProgram.CurrentTask);
    // The current task is not in the list. The summary of an empty entry takes its place, and
    // CurrentTask is replaced by what that summary holds.
    if (line < 0) {
        SelectLines({}, -1);
        ShowBackupTaskSummary(QString());
        return false;
    }
    SelectLines({line}, line);
    lbMyBackups->scrollToItem(lbMyBackups->item(line));
    ShowBackupTaskSummary(FProgram.MyBackups[line].Text);
    return true;
}

void TBackupPage::lbMyBackupsClick()
{
    const int row = lbMyBackups->currentRow();
    // A comment line, or no line at all, empties the summary, so the task buttons are disabled
    // until a task is chosen again.
    if (row < 0 || row >= FProgram.MyBackups.size() || FProgram.MyBackups[row].Comment)
        ShowBackupTaskSummary(QString());
    else
        ShowBackupTaskSummary(FProgram.MyBackups[row].Text);
}

void TBackupPage::lbMyBackupsDblClick()
{
    const int row = lbMyBackups->currentRow();
    if (row < 0 || row >= FProgram.MyBackups.size())
        return;
    // A copy and not a reference: the list may change while the box below is open, and the copy is
    // then used to find the line again.
    const TTaskListItem line = FProgram.MyBackups[row];
    if (line.Comment) {
        QString text = line.Text;
        if (!FDialogs->InputText(BelowButton(bbComment), _("Edit comment"), _("Description:"),
                                 text))
            return;
        // The list may have changed while the box was open (a task handed over): the line
        // is looked for again.
        TTaskList& list = FProgram.MyBackups;
        // The old row is tried first, so that of two equal comments the one that was clicked is
        // changed. If a line was inserted above, the comment from row 2 no longer matches there
        // and indexOf finds it at 3. A result of -1 means that it has been removed, and the new
        // text is dropped.
        const qsizetype at
            = row < list.size() && list[row] == line ? qsizetype(row) : list.indexOf(line);
        if (at < 0)
            return;
        list[at].Text = text;
        SelectCurrentBackupTask();
        return;
    }
    // An unreadable task is not opened in the editor, as its "Edit" button is disabled.
    if (!ShowBackupTaskSummary(line.Text) && FSummary.State == ssUnreadable)
        return;
    EditCurrentBackupTask(0);
}

void TBackupPage::TakeNewTask(const QString& taskFile)
{
    // The task has to be current before SelectCurrentBackupTask runs, since that looks for exactly
    // this path in the list.
    FProgram.CurrentTask = taskFile;
    FProgram.AddBackupTask(taskFile);
    SelectCurrentBackupTask();
}

void TBackupPage::NewTask()
{
    // The task shown now supplies the defaults of the new one: its connection settings if it saves
    // to an FTP server, otherwise its destination directory.
    TFtpParams ftpPar;
    QString dir;
    const bool ftp = FSummary.DestKind == sdFtp;
    if (ftp) {
        LoadTaskFtpParams(ftpPar, FProgram.CurrentTask);
    } else {
        InitFtpParams(ftpPar);
        dir = edBuDest->text();
        // The destination of a zip task is a file, so it is cut back to the directory: with "/" as
        // delimiter, "/data/bak/docs.zip" gives "/data/bak". Without a delimiter lastIndexOf gives
        // -1, which is raised to 0 for an empty directory, as left(-1) would return the whole
        // text.
        if (FSummary.DestKind == sdZip)
            dir = dir.left(std::max<qsizetype>(dir.lastIndexOf(PathDelim), 0));
    }
    const QString task = FProgram.Services().NewBackupTask(dir, ftp, ftpPar);
    // An empty path means that no task was created, and the list and the summary stay as they are.
    if (!task.isEmpty())
        TakeNewTask(task);
}

void TBackupPage::NewTbTask()
{
    // Works as input and output: the service gets the current task and, if it succeeds, leaves the
    // path of the new one here.
    QString task = FProgram.CurrentTask;
    if (!FProgram.Services().NewTbTask(task))
        return;
    TakeNewTask(task);
    EditCurrentBackupTask(0);
}

QString TBackupPage::TaskDialogDir() const
{
    const QString& current = FProgram.CurrentTask;
    const QString dir = QFileInfo(current).path();
    // Falls back to ActiveTaskDir if there is no current task or its directory cannot be found,
    // for example on a drive that is no longer mounted.
    return current.isEmpty() || !QFileInfo(dir).isDir() ? ActiveTaskDir : dir;
}

QString TBackupPage::SelectBackupTaskFiles(bool withCurrent)
{
    const QString name = withCurrent ? QFileInfo(FProgram.CurrentTask).fileName() : QString();
    // The paths come back as one text joined with "|". A cancelled dialog gives an empty text.
    return FDialogs->OpenTaskFiles(TaskDialogDir(), name).join(u'|');
}

void TBackupPage::OpenTasks()
{
    // The names as a list: a "|" may stand in a file name here.
    const QStringList files = FDialogs->OpenTaskFiles(TaskDialogDir(), QString());
    if (files.isEmpty())
        return;
    if (files.size() == 1) {
        // A single file is added with the current row as its position.
        AddRecentBackupTask(FProgram.MyBackups, files.first(), lbMyBackups->currentRow());
    } else {
        // Several files are added one after the other with -1 for the position. With C, B, A from
        // the dialog, all three go into the list, B and A also into the editor's history, and A
        // becomes the current task below.
        for (qsizetype i = 0; i < files.size(); ++i) {
            AddRecentBackupTask(FProgram.MyBackups, files[i], -1);
            if (i > 0)
                AddTaskToHistory(FProgram.Services().EditorTaskList(), files[i]);
        }
    }
    FProgram.CurrentTask = files.last();
    SelectCurrentBackupTask();
}

void TBackupPage::EditCurrentBackupTask(int page)
{
    FHost.CloseLogView();
    // With no current task, "Edit" leads to a new one. This is why the button can stay enabled
    // when the summary is empty.
    if (FProgram.CurrentTask.isEmpty()) {
        NewTask();
        return;
    }
    // The editor returns the path of the task it worked on, which may differ from the one passed
    // in. An empty result leaves the current task as it was.
    const QString task = FProgram.Services().EditBackupTaskAt(FProgram.CurrentTask, page);
    if (!task.isEmpty()) {
        FProgram.CurrentTask = task;
        FProgram.AddBackupTask(task);
    }
    // Runs whatever the result, so that the summary is read again from the task file.
    SelectCurrentBackupTask();
}

void TBackupPage::bbCommentClick()
{
    QString text = u"==> "_s;
    if (!FDialogs->InputText(BelowButton(bbComment), _("Insert comment line"), _("Description:"),
                             text))
        return;
    // The row is read after the box has closed, so it fits the list as it is by then. The comment
    // goes in front of the current line, or to the end if there is none.
    const int row = lbMyBackups->currentRow();
    TTaskList& list = FProgram.MyBackups;
    list.insert(row >= 0 && row < list.size() ? row : list.size(), {text, true});
    SelectCurrentBackupTask();
}

void TBackupPage::bbBuSortClick()
{
    if (FProgram.MyBackups.isEmpty()
        || !ConfirmDialogAt(BelowButton(bbBuSort), _("Sort tasks alphabetically?")))
        return;
    const int row = lbMyBackups->currentRow();
    const bool hadLine = row >= 0 && row < FProgram.MyBackups.size();
    // Sorting moves the entries, so the focused one is kept as a copy and searched for by value
    // afterwards. Should two entries be equal, the first gets the focus.
    const TTaskListItem focused = hadLine ? FProgram.MyBackups[row] : TTaskListItem();
    SortBackupTasks(FProgram.MyBackups);
    FillList();
    const int again = hadLine ? int(FProgram.MyBackups.indexOf(focused)) : -1;
    // A selection of several lines shrinks to the focused one. The summary needs no reload, as the
    // current line still holds the same entry.
    SelectLines(again >= 0 ? QList<int> {again} : QList<int>(), again);
}

void TBackupPage::MoveClick(bool down)
{
    const QList<int> selected = SelectedLines();
    if (FProgram.MyBackups.isEmpty() || selected.isEmpty())
        return;
    // MoveBackupTasks returns the rows where the entries are now. Selecting those keeps the same
    // entries marked, so that further clicks carry on with them.
    const QList<int> moved = MoveBackupTasks(FProgram.MyBackups, selected, down);
    FillList();
    // If the rows returned are 1 and 2, both are selected and 1 has the focus. The signals are
    // blocked, so the summary keeps showing the same task.
    SelectLines(moved, moved.first());
}

void TBackupPage::bbBuRemoveClick()
{
    const QList<int> selected = SelectedLines();
    if (selected.isEmpty()
        || !ConfirmDialogAt(BelowButton(bbBuRemove), _("Remove selected items from list?")))
        return;
    // RemoveBackupTasks also decides which task becomes current, and the next call selects it and
    // shows its summary.
    FProgram.CurrentTask = RemoveBackupTasks(FProgram.MyBackups, selected);
    SelectCurrentBackupTask();
}

void TBackupPage::bbBuRemAllClick()
{
    if (FProgram.MyBackups.isEmpty())
        return;
    TChoiceRequest request;
    request.Pos = BelowButton(bbBuRemAll);
    request.Title = _("My backup tasks");
    request.Caption
        = _("Remove all items from list?") + LineBreak + _("Are you sure you wish to do this?");
    request.Type = mtWarning;
    request.Buttons = {_("Yes")};
    request.Option = _("Check to confirm this action");
    // The ticked check box adds 256 to the answer: "Yes" alone removes nothing.
    if (Prompts().Choice(request) != 256)
        return;
    FProgram.MyBackups.clear();
    // Clearing the list alone would leave a current task with no line of its own.
    FProgram.CurrentTask.clear();
    SelectCurrentBackupTask();
}

// --- the summary

void TBackupPage::ShowIcons()
{
    const int size = ScaleToFormPpi(IconSize, this);
    const qreal dpr = devicePixelRatioF();
    // A negative index, as for a summary without a method, leaves the old picture in place.
    // ShowBackupTaskSummary keeps the method icon hidden in that case.
    auto set = [&](QLabel* l, int index) {
        if (index >= 0)
            l->setPixmap(FIcons->Pixmap(index, QSize(size, size), QIcon::Normal, dpr));
    };
    set(imgMode, FSummary.MethodIcon);
    set(imgSec, inSecurity);
    set(imgMail, inMail);
    set(imgExec, inExec);
    set(imgUser, inUser);
    set(imgSched, inScheduler);
}

void TBackupPage::AbandonFreeSpaceQuery()
{
    // Zero stands for "no query is waiting". It is set before the query is abandoned, so an answer
    // that slips in meanwhile is already refused.
    FNetVolQuery = 0;
    if (FAbandonQuery) {
        // The function is taken out and the field emptied before the call, so a nested call of
        // this method finds nothing more to abandon. The field is set to null explicitly because a
        // moved std::function may still hold something.
        const std::function<void()> abandon = std::move(FAbandonQuery);
        FAbandonQuery = nullptr;
        abandon();
    }
}

void TBackupPage::NetVolThreadTerminate(int query, bool success, qint64 nFree, qint64 nTotal)
{
    // A query that was abandoned, or an answer after the summary moved on, changes nothing.
    if (query == 0 || query != FNetVolQuery || pbInfo->Tag == 0)
        return;
    FNetVolQuery = 0;
    // The query has ended, so there is nothing left to abandon.
    FAbandonQuery = nullptr;
    FProgram.HintText = FreeSpaceText(success, nFree, nTotal);
    pbInfo->HintText = FProgram.HintText;
    pbInfo->update();
}

bool TBackupPage::ShowBackupTaskSummary(const QString& entry)
{
    // The old query is cut off before anything else changes, so its answer cannot land in the
    // summary of the next task. Returns true only if the task was read.
    pbInfo->Tag = 0;
    AbandonFreeSpaceQuery();
    for (QLabel* l : {imgMode, imgExec, imgMail, imgSec, imgUser, imgSched})
        l->hide();
    TMainProgram& p = FProgram;
    FSummary = ReadTaskSummary(
        entry, p.AutoTasks, [&p](const QString& file) { return p.Services().GetSchedIndex(file); });
    // Is set whether or not the task could be read, so showing an entry also makes it the current
    // one. An entry path and the TaskFile found for it need not be the same text.
    p.CurrentTask = FSummary.TaskFile;
    const bool read = FSummary.State == ssRead;
    lbTimeSched->clear();
    if (read) {
        paBackupInfo->setToolTip(p.CurrentTask);
        laSelTask->setToolTip(p.CurrentTask);
        // ShowTaskNote reads the note and the name from FProgram, so CurrentTask and TaskNote have
        // to be set before the call.
        p.TaskNote = FSummary.TaskNote;
        ShowTaskNote();
        ShowIcons();
        imgMode->setToolTip(FSummary.MethodHint);
        imgMode->setVisible(FSummary.MethodIcon >= 0);
        imgSched->setVisible(FSummary.SchedIndex >= 0);
        imgUser->setVisible(FSummary.ShowUser);
        imgExec->setVisible(FSummary.ShowExec);
        imgMail->setVisible(FSummary.ShowMail);
        imgSec->setVisible(FSummary.ShowSec);
        edBuDest->setText(FSummary.Destination);
        // Shows the beginning of a long path, as setText leaves the cursor, and with it the
        // visible part, at the end.
        edBuDest->setCursorPosition(0);
        edBuDest->setPlaceholderText(FSummary.DestPlaceholder);
        p.FtpBackup = FSummary.FtpBackup;
        p.CurrentLogMode = FSummary.LogMode;
        p.HintText = FSummary.HintText;
        pbInfo->HintCol = StateColor(FSummary.DestState);
        if (FSummary.QueryFreeSpace && StartFreeSpaceQuery) {
            // Each query gets a number of its own, by which NetVolThreadTerminate recognises its
            // answer. The number and the Tag are set before the start, so that even an answer
            // given at once is accepted.
            const int query = ++FLastQuery;
            FNetVolQuery = query;
            pbInfo->Tag = 1;
            // The callback may run after the page has been destroyed. The guarded pointer is then
            // null and the answer is dropped.
            QPointer<TBackupPage> self(this);
            FAbandonQuery = StartFreeSpaceQuery(
                FSummary.Destination, [self, query](bool success, qint64 nFree, qint64 nTotal) {
                    if (self)
                        self->NetVolThreadTerminate(query, success, nFree, nTotal);
                });
        }
        edBuDest->setToolTip(FSummary.SourceHint);
        laBuMethod->setToolTip(FSummary.SourceHint);
        paTaskLog->setText(FSummary.LogCaption);
        laBuMethod->setText(FSummary.MethodCaption);
        laBuSync->setText(FSummary.SyncCaption);
        laBuDest->setText(FSummary.DestCaption);
        bbBuViewLog->setToolTip(FSummary.LogHint);
        laLastBuTime->setText(FSummary.LastBackup);
        if (FSummary.Schedules.isEmpty()) {
            // This line only informs and carries no slot. The list is disabled with it, and
            // further down so is the button for editing a schedule.
            new QListWidgetItem(_("No schedule configured for this task"), lbTimeSched);
            lbTimeSched->setEnabled(false);
        } else {
            for (const TScheduleLine& line : std::as_const(FSummary.Schedules)) {
                auto* item = new QListWidgetItem(line.Text, lbTimeSched);
                item->setData(SlotRole, line.Slot);
            }
            // Selects the first schedule, so the edit button has a line to work on without a click
            // in the list.
            lbTimeSched->setCurrentRow(0);
            lbTimeSched->setEnabled(true);
        }
    } else {
        paBackupInfo->setToolTip(QString());
        laSelTask->setToolTip(QString());
        edBuDest->setToolTip(QString());
        edBuDest->clear();
        edBuDest->setPlaceholderText(QString());
        laBuMethod->setToolTip(QString());
        p.HintText.clear();
        pbInfo->HintCol = ColorToQColor(clGreen);
        paTaskLog->clear();
        // Nothing of the task shown before stays, so that no note or date is taken for this
        // task's, and no note is written into it.
        p.TaskNote.clear();
        meBackupDesc->clear();
        laBuMethod->clear();
        laBuSync->clear();
        laLastBuTime->clear();
        // The name is shown even if the task was not read, so the user can see which entry is
        // meant.
        laBackupName->setText(FSummary.TaskName);
        // A negative mode tells EditLogSettings that there is no task whose log could be set.
        p.CurrentLogMode = -1;
        lbTimeSched->setEnabled(false);
    }
    // Shows the text from the summary at first. If a free-space query is running, its answer
    // replaces this text later.
    pbInfo->HintText = p.HintText;
    pbInfo->update();
    EnableBackupTaskButtons(read);
    // Stays enabled for an entry that was not read but is not unreadable either, in contrast to
    // the buttons switched above.
    bbBuEdit->setEnabled(FSummary.State != ssUnreadable);
    bbBuEditSchedule->setEnabled(lbTimeSched->isEnabled());
    return read;
}

void TBackupPage::ShowTaskNote()
{
    // Only the last extension is removed: "docs.v2.buj" is shown as "docs.v2".
    laBackupName->setText(QFileInfo(FProgram.CurrentTask).completeBaseName());
    const QStringList lines = TaskNoteLines(FProgram.TaskNote);
    meBackupDesc->setPlainText(lines.join(u'\n'));
    // Fewer than 4 lines fit into the field, so the vertical bar is left out and its width goes to
    // the text.
    meBackupDesc->setVerticalScrollBarPolicy(lines.size() < 4 ? Qt::ScrollBarAlwaysOff
                                                              : Qt::ScrollBarAlwaysOn);
    meBackupDesc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meBackupDesc->moveCursor(QTextCursor::Start);
}

void TBackupPage::EnableBackupTaskButtons(bool hasTask)
{
    for (QWidget* b : {bbBuStart, bbBuViewLog, bbBuShortcut, bbBuAddSchedule})
        b->setEnabled(hasTask);
    // Needs a usable scheduler in addition to a task. The two edit buttons are not handled here
    // but by ShowBackupTaskSummary, as they follow other conditions.
    bbBuScheduler->setEnabled(hasTask && FProgram.SchedulerAvailable);
    // Passes the state on to controls outside the page that offer the same actions.
    emit TaskButtonsEnabled(hasTask);
}

void TBackupPage::meBackupDescDblClick()
{
    if (FProgram.MyBackups.isEmpty() || FSummary.State != ssRead)
        return;
    // Kept as a copy, so the note is written to the task for which the box was opened, even if
    // CurrentTask changes in the meantime.
    const QString taskFile = FProgram.CurrentTask;
    QString note = FProgram.TaskNote;
    // Declining the question about the "#" leads back to the box with the text as typed, so
    // nothing has to be entered again. Cancelling the box is the way out without saving.
    for (;;) {
        if (!FDialogs->EditCommaTextLines(meBackupDesc->mapToGlobal(QPoint(0, 0)),
                                          _("Backup task") + u": "_s
                                              + QFileInfo(taskFile).completeBaseName(),
                                          _("Description for backup task:"), note))
            return;
        // The stored form keeps a double quote as "#", so a "#" comes back as a double quote.
        if (!NoteChangesWhenStored(note)
            || ConfirmDialogAt(meBackupDesc->mapToGlobal(QPoint(0, 0)),
                               _("A \"#\" in the description is read back as a double quote "
                                 "(\").\r\nSave the description anyway?"),
                               mbNo))
            break;
    }
    WriteTaskNote(taskFile, note);
    // The note takes the same way as through the file, so the page shows at once what a later
    // reading will give: "Disk #2" appears as "Disk "2".
    FProgram.TaskNote = NoteFromStored(NoteToStored(note));
    ShowTaskNote();
    bbBuEdit->setFocus();
}

void TBackupPage::EditCurrentLog()
{
    // Opens the same dialog as a click on the log line. It calls Guarded itself because it is not
    // reached through a connection made in the constructor.
    Guarded([this] { EditLogSettings(); });
}

void TBackupPage::EditLogSettings()
{
    TMainProgram& p = FProgram;
    if (p.CurrentLogMode < 0)
        return;
    // Mode and path are copied because the dialog changes the mode in place and CurrentTask may
    // change while it is open. If the dialog is cancelled, the program's values are untouched.
    int logMode = p.CurrentLogMode;
    const QString task = p.CurrentTask;
    // The summary does not pass on the name of the log, so it is read from the task file when the
    // dialog opens.
    QString logName = ReadIniString(task, Global, u"LogName"_s, QString());
    if (!FDialogs->EditLogSettings(paTaskLog->mapToGlobal(QPoint(0, paTaskLog->height())),
                                   p.FtpBackup ? lkFtpBackup : lkBackup, logMode, logName))
        return;
    // Goes to the task for which the dialog was opened, even if another one is shown by now.
    WriteTaskLogSettings(task, logMode, logName);
    // Another task shown meanwhile keeps its own caption.
    if (p.CurrentTask != task)
        return;
    p.CurrentLogMode = logMode;
    paTaskLog->setText(_("Log: ") + LogModeText(logMode));
}

// --- the task buttons

void TBackupPage::bbBuAddScheduleClick()
{
    if (AddSchedule && !FProgram.CurrentTask.isEmpty())
        AddSchedule(BelowButton(bbBuAddSchedule), FProgram.CurrentTask, false);
}

void TBackupPage::bbBuEditScheduleClick()
{
    TMainProgram& p = FProgram;
    const QListWidgetItem* item = lbTimeSched->currentItem();
    // Leaves if no line is selected or if none of the automatic tasks belongs to the current one.
    if (!item || p.AutoTaskIndexOf(p.CurrentTask, 0) < 0)
        return;
    // Slots count from 1 and AutoTasks from 0, so slot 3 is entry 2. A line without a slot reads
    // as 0 and gives -1, which the next test refuses.
    const int slot = item->data(SlotRole).toInt() - 1;
    if (slot < 0 || slot >= int(p.AutoTasks.size()))
        return;
    // A reference, so path and name are changed in the program's own entry. This comes before the
    // page is shown, so that it finds the entry filled in.
    TAutoTask& task = *p.AutoTasks[size_t(slot)];
    task.TaskPath = p.CurrentTask;
    task.TaskName = DelExt(QFileInfo(p.CurrentTask).fileName());
    FHost.ShowAutoBackups(slot);
}

void TBackupPage::bbBuStartClick()
{
    // The button only reports where it stands. What is started is up to the function assigned to
    // StartBackups, and with none assigned the click does nothing.
    if (StartBackups)
        StartBackups(BelowButton(bbBuStart));
}

void TBackupPage::bbBuViewLogClick()
{
    if (!FProgram.CurrentTask.isEmpty())
        FHost.ShowLog(GetTaskLogName(FProgram.CurrentTask), false);
}

void TBackupPage::bbBuSchedulerClick()
{
    TMainProgram& p = FProgram;
    if (!p.SchedulerAvailable || p.CurrentTask.isEmpty())
        return;
    const QStringList selected = SelectedTaskFiles();
    // The selection counts only if it holds at least two tasks. With one or none the current task
    // is used, so a selected comment line does not disturb the choice.
    const QString tasks
        = SchedulerTaskArgument(selected.size() > 1 ? selected : QStringList {p.CurrentTask});
    // If no timer was created, the page stays as it is. Otherwise the title and the help topic are
    // set and the scheduler page is shown.
    if (!p.Services().NewScheduledTask(BelowButton(bbBuScheduler), tasks))
        return;
    const QString title = _("The user's systemd timers");
    FHost.SetPageTitle(title);
    FHost.SetHelpContext(title, mpScheduler);
    FHost.ShowMainPage(mpScheduler);
}

void TBackupPage::bbBuShortcutClick()
{
    TMainProgram& p = FProgram;
    const QStringList selected = SelectedTaskFiles();
    // The same rule as for timers: up to one selected task means the current one, while two or
    // more share a single shortcut.
    if (selected.size() <= 1) {
        if (!p.CurrentTask.isEmpty())
            p.Services().CreateShortcut(p.CurrentTask);
        return;
    }
    // Name, description and task list of the common shortcut are worked out from the current task
    // and the selected files together.
    const TMultiShortcut s = MultiShortcutOf(p.CurrentTask, selected);
    p.Services().CreateMultiShortcut(s.Name, s.Description, s.Tasks);
}

} // namespace qv
