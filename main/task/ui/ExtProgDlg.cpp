/*
 * Edits the two command lines run around a backup, together with their wait, console,
 * administrator and error options. Prepare unpacks the two TExternalProg values and the encrypt
 * choice into the controls, and TakeValues packs them again after OK. The command histories follow
 * a path of their own: Init loads them, Prepare shows them in the lists, TakeValues and
 * EditCmdList change them, and the destructor writes them back. Init therefore has to come before
 * Prepare, or the lists lack the stored entries.
 */
#include "task/ui/ExtProgDlg.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "base/WinShell.h"
#include "base/WinUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/EditHistListDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// These names are the sections under which both histories are loaded and saved; changing one makes
// the entries stored so far unreachable.
const QString PreSection = u"PreCommands"_s;
const QString PostSection = u"PostCommands"_s;

// Hands the widget back, so that it can be created, named and assigned in one expression.
template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The program of a command line: its first field, quotes respected.
QString FirstField(const QString& command)
{
    QString rest = command;
    return ReadNextQuotedField(rest, u' ', u'"');
}

} // namespace

// Builds both sides with one lambda, adds the controls that only one side has, and then wires the
// signals. The widgets belong to their Qt parents, so the pointer fields need no deletion.
TAddProgramsDialog::TAddProgramsDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("External programs"));
    SetHintsFollowSetting(true);
    // Carries the controls of one side from the lambda to the fields of the dialog; it owns
    // nothing.
    struct TGroup
    {
        TCheckGroupBox* box;
        QLineEdit* edit;
        QPushButton* browse;
        QPushButton* placeholder;
        QComboBox* list;
        QCheckBox* console;
        QCheckBox* admin;
        QRadioButton* wait;
        QRadioButton* limit;
        QSpinBox* time;
        QCheckBox* ignore;
        QGridLayout* layout;
    };
    const auto group = [this](const QString& caption, const QString& browseHint) {
        TGroup g {};
        g.box = new TCheckGroupBox(caption, this);
        g.edit = new QLineEdit(g.box);
        g.browse = new QPushButton(u"…"_s, g.box);
        g.browse->setToolTip(browseHint);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the
        // command edit could then open the file dialog instead of pressing OK.
        g.browse->setAutoDefault(false);
        g.placeholder = new QPushButton(u"%"_s, g.box);
        g.placeholder->setToolTip(_("Insert placeholder"));
        g.placeholder->setAutoDefault(false);
        // Both hold one character: small buttons beside the command, not full-sized ones.
        const int small = ScaleToFormPpi(32, this);
        g.browse->setFixedWidth(small);
        g.placeholder->setFixedWidth(small);
        g.list = new QComboBox(g.box);
        g.list->setMaxVisibleItems(15);
        g.list->setToolTip(_("External programs"));
        g.console = new QCheckBox(_("Show console output if available"), g.box);
        g.admin = new QCheckBox(_("Prompt to run as administrator"), g.box);
        // The two radio buttons exclude each other because they share the group box as parent,
        // which also keeps the sides independent of one another.
        g.wait = new QRadioButton(_("Wait until program terminates"), g.box);
        g.limit = new QRadioButton(_("Do not wait more than"), g.box);
        g.time = new QSpinBox(g.box);
        // The range starts at 1 because a time of 0 in the Wait value means waiting without a
        // limit.
        g.time->setRange(1, ExtProgMaxTime);
        g.time->setValue(5);
        g.time->setSuffix(u" s"_s);
        g.ignore = new QCheckBox(_("Ignore timeout"), g.box);
        g.wait->setChecked(true);
        g.layout = new QGridLayout(g.box);
        auto* row = new QHBoxLayout;
        row->addWidget(g.edit, 1);
        row->addWidget(g.browse);
        row->addWidget(g.placeholder);
        g.layout->addLayout(row, 0, 0, 1, 3);
        g.layout->addWidget(g.list, 1, 0, 1, 3);
        g.layout->addWidget(g.console, 2, 0);
        g.layout->addWidget(g.admin, 2, 1);
        g.layout->addWidget(g.wait, 3, 0);
        g.layout->addWidget(g.limit, 4, 0);
        g.layout->addWidget(g.time, 4, 1);
        g.layout->addWidget(g.ignore, 4, 2);
        connect(g.limit, &QRadioButton::toggled, g.time, &QSpinBox::setEnabled);
        // The limit button is still unchecked and has sent no toggled signal, so the first state
        // of the time field is set by hand.
        g.time->setEnabled(false);
        return g;
    };
    const TGroup pre
        = group(_("Execute before backup:"), _("Select program to be executed before backup"));
    gbPre = Named(pre.box, "gbPre");
    edPreCommand = Named(pre.edit, "edPreCommand");
    btnPreBrowse = pre.browse;
    btnPrePlaceholder = pre.placeholder;
    edPreCmdList = Named(pre.list, "edPreCmdList");
    cbPreConsole = Named(pre.console, "cbPreConsole");
    cbPreAdmin = Named(pre.admin, "cbPreAdmin");
    rbPreWp = Named(pre.wait, "rbPreWp");
    rbPreWt = Named(pre.limit, "rbPreWt");
    rePreTm = Named(pre.time, "rePreTm");
    cbPreIgnore = Named(pre.ignore, "cbPreIgnore");
    reErrorLevel = Named(new QSpinBox(gbPre), "reErrorLevel");
    // A level of 0 cannot be entered, so the usual exit code for success does not cancel a backup.
    reErrorLevel->setRange(1, 255);
    auto* levelLabel
        = new QLabel(_("Cancel backup if returned errorcode is equal to or greater than"), gbPre);
    levelLabel->setWordWrap(true);
    // The lambda has filled rows 0 to 4 of the grid; what belongs to one side only starts at row
    // 5.
    pre.layout->addWidget(levelLabel, 5, 0, 1, 2);
    pre.layout->addWidget(reErrorLevel, 5, 2);

    const TGroup post
        = group(_("Execute after backup:"), _("Select program to be executed after backup"));
    gbPost = Named(post.box, "gbPost");
    edPostCommand = Named(post.edit, "edPostCommand");
    btnPostBrowse = post.browse;
    btnPostPlaceholder = post.placeholder;
    edPostCmdList = Named(post.list, "edPostCmdList");
    cbPostConsole = Named(post.console, "cbPostConsole");
    cbPostAdmin = Named(post.admin, "cbPostAdmin");
    rbPostWp = Named(post.wait, "rbPostWp");
    rbPostWt = Named(post.limit, "rbPostWt");
    rePostTm = Named(post.time, "rePostTm");
    cbPostIgnore = Named(post.ignore, "cbPostIgnore");
    post.layout->addWidget(new QLabel(_("Do not run this program if "), gbPost), 5, 0);
    cbCancel = Named(new QCheckBox(_("backup was canceled by user"), gbPost), "cbCancel");
    cbError = Named(new QCheckBox(_("backup had errors"), gbPost), "cbError");
    cbIdle = Named(new QCheckBox(_("no files had to be backed up"), gbPost), "cbIdle");
    cbPostErrorLevel
        = Named(new QCheckBox(_("Ignore returned errorcode"), gbPost), "cbPostErrorLevel");
    cbCancel->setChecked(true);
    post.layout->addWidget(cbCancel, 6, 0);
    post.layout->addWidget(cbError, 6, 1);
    post.layout->addWidget(cbIdle, 6, 2);
    post.layout->addWidget(cbPostErrorLevel, 7, 0);

    cbEncrypt = Named(new QCheckBox(_("Encrypt command lines in saved task"), this), "cbEncrypt");
    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(gbPre);
    main->addWidget(gbPost);
    main->addWidget(cbEncrypt);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));

    // A change of the command sets the console box anew from the program, so a choice made by hand
    // lasts until the text changes again. This also happens when a history entry, a placeholder or
    // the file dialog changes the edit.
    connect(edPreCommand, &QLineEdit::textChanged, this,
            [this] { CheckConsole(edPreCommand, cbPreConsole); });
    connect(edPostCommand, &QLineEdit::textChanged, this,
            [this] { CheckConsole(edPostCommand, cbPostConsole); });
    // A click on the group's own check box runs the same detection again, even though the text is
    // unchanged.
    connect(gbPre, &TCheckGroupBox::CheckClick, this,
            [this] { CheckConsole(edPreCommand, cbPreConsole); });
    connect(gbPost, &TCheckGroupBox::CheckClick, this,
            [this] { CheckConsole(edPostCommand, cbPostConsole); });
    connect(btnPreBrowse, &QPushButton::clicked, this, [this] { Browse(true); });
    connect(btnPostBrowse, &QPushButton::clicked, this, [this] { Browse(false); });
    connect(btnPrePlaceholder, &QPushButton::clicked, this, [this] {
        const QString ph = SelectPlaceholder(
            btnPrePlaceholder->mapToGlobal(btnPrePlaceholder->rect().bottomRight()), ptPreEx,
            QString());
        // An empty result leaves the edit alone. Otherwise insert() puts the placeholder at the
        // cursor and replaces selected text, so the rest of the command stays.
        if (!ph.isEmpty())
            edPreCommand->insert(ph);
    });
    connect(btnPostPlaceholder, &QPushButton::clicked, this, [this] {
        const QString ph = SelectPlaceholder(
            btnPostPlaceholder->mapToGlobal(btnPostPlaceholder->rect().bottomRight()), ptPostEx,
            QString());
        if (!ph.isEmpty())
            edPostCommand->insert(ph);
    });
    pmCmdList = new QMenu(this);
    pmCmdList->setObjectName(u"pmCmdList"_s);
    itEditList = pmCmdList->addAction(_("Edit list ..."));
    itCancel = pmCmdList->addAction(_("Cancel"));
    connect(itEditList, &QAction::triggered, this, [this] {
        // The menu serves both lists, so the action relies on the pointer that the context menu
        // request has stored.
        if (FMenuList)
            EditCmdList(FMenuList);
    });
    for (QComboBox* list : {edPreCmdList, edPostCmdList}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](QPoint pos) {
            // Remembered before the menu opens, as the triggered action does not tell which list
            // it was opened on.
            FMenuList = list;
            pmCmdList->popup(list->mapToGlobal(pos));
        });
    }
    // The activated signal comes from a choice by the user, not from clear() or setCurrentIndex(),
    // so refilling the lists does not overwrite the commands.
    connect(edPreCmdList, &QComboBox::activated, this, [this](int i) {
        edPreCommand->setText(PreCommandFromHistory(edPreCmdList->itemText(i)));
    });
    connect(edPostCmdList, &QComboBox::activated, this, [this](int i) {
        edPostCommand->setText(PostCommandFromHistory(edPostCmdList->itemText(i)));
    });
}

// Runs after OK and Cancel alike, so entries pruned in EditCmdList are gone from the settings file
// even if the dialog was canceled.
TAddProgramsDialog::~TAddProgramsDialog()
{
    if (FIniName.isEmpty())
        return;
    // An exception that left the destructor would end the program, so a failed save is only
    // logged. If the first save throws, the second is skipped.
    try {
        SaveHistoryToFile(FIniName, PreSection, QString(), true, PreHistory, true);
        SaveHistoryToFile(FIniName, PostSection, QString(), true, PostHistory, true);
    } catch (const EQvError& e) {
        qWarning("%s", e.what());
    }
}

void TAddProgramsDialog::Init(const QString& aIniName)
{
    // A second name is ignored: the histories stay tied to the file they were loaded from, and the
    // destructor writes them back to that file. An empty name leaves the dialog without stored
    // histories.
    if (!FIniName.isEmpty() || aIniName.isEmpty())
        return;
    FIniName = aIniName;
    LoadHistoryFromFile(FIniName, PreSection, QString(), PreHistory, true);
    LoadHistoryFromFile(FIniName, PostSection, QString(), PostHistory, true);
}

void TAddProgramsDialog::EditCmdList(QComboBox* list)
{
    // A reference, so that the assignment below changes the member itself; a list other than
    // edPreCmdList counts as the one after the backup.
    QStringList& history = list == edPreCmdList ? PreHistory : PostHistory;
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->itemText(i));
    // The pruning works on a copy of the shown entries, so leaving it without OK changes neither
    // the history nor the list.
    if (!PruneStringList(BottomLeftPos(list), QString(), list->toolTip(), entries))
        return;
    history = entries;
    list->clear();
    list->addItems(history);
    // Filling an empty combo box selects its first entry; -1 takes this back, so that no command
    // looks chosen.
    list->setCurrentIndex(-1);
}

// Ticks the console box when the first field of the command names a console program, and clears it
// otherwise. Parameters have no influence, and an empty command clears the box without asking
// IsConsoleProgram.
void TAddProgramsDialog::CheckConsole(QLineEdit* edit, QCheckBox* console)
{
    const QString program = FirstField(edit->text());
    console->setChecked(!program.isEmpty() && IsConsoleProgram(program));
}

// Loads the controls from the two programs without changing them, so the caller's values stay
// intact until TakeValues. It can be called again, as the lists are emptied first.
void TAddProgramsDialog::Prepare(const QString& aPath, const TExternalProg& preCmd,
                                 const TExternalProg& postCmd, int encrypt)
{
    FPath = aPath;
    edPreCmdList->clear();
    edPreCmdList->addItems(PreHistory);
    edPostCmdList->clear();
    edPostCmdList->addItems(PostHistory);
    // Nothing chosen yet: the lists offer their entries, the command edits hold the commands.
    edPreCmdList->setCurrentIndex(-1);
    edPostCmdList->setCurrentIndex(-1);
    struct TSide
    {
        const TExternalProg& prog;
        TCheckGroupBox* box;
        QLineEdit* edit;
        QCheckBox *ignore, *admin, *console;
        QRadioButton *wait, *limit;
        QSpinBox* time;
    };
    // Both sides go through the same steps, since their Wait values share one layout: the time in
    // the bits of ExtProgTimeMask, the flags beside it.
    for (const TSide& s : {TSide {preCmd, gbPre, edPreCommand, cbPreIgnore, cbPreAdmin,
                                  cbPreConsole, rbPreWp, rbPreWt, rePreTm},
                           TSide {postCmd, gbPost, edPostCommand, cbPostIgnore, cbPostAdmin,
                                  cbPostConsole, rbPostWp, rbPostWt, rePostTm}}) {
        // Setting the text can start CheckConsole through textChanged, so it comes before the
        // stored console flag is applied.
        s.edit->setText(s.prog.Command);
        s.box->SetChecked((s.prog.Wait & ExtProgEnabled) != 0);
        s.ignore->setChecked((s.prog.Wait & ExtProgIgnoreTimeout) != 0);
        s.admin->setChecked((s.prog.Wait & ExtProgElevated) != 0);
        // Applied after the text and the group's check box, so the stored flag wins over what the
        // detection has just set.
        s.console->setChecked((s.prog.Wait & ExtProgShowConsole) != 0);
        // With ExtProgEnabled and a time of 30 the limit button is checked and the field shows 30;
        // with a time of 0 the unlimited wait is checked and the field keeps its former number.
        const int time = s.prog.Wait & ExtProgTimeMask;
        if (time == 0) {
            s.wait->setChecked(true);
        } else {
            s.limit->setChecked(true);
            s.time->setValue(time);
        }
        // The toggled signal comes only when the button changes, so the state is set here for the
        // case that it was already right.
        s.time->setEnabled(time != 0);
    }
    // The spin box clamps to 1 to 255, so a stored 0 shows as 1 and is returned as 1 after OK.
    reErrorLevel->setValue(preCmd.ErrorLevel);
    // For the program after the backup, ErrorLevel holds flags and not a threshold.
    cbCancel->setChecked((postCmd.ErrorLevel & PostNotIfCanceled) != 0);
    cbError->setChecked((postCmd.ErrorLevel & PostNotIfErrors) != 0);
    cbIdle->setChecked((postCmd.ErrorLevel & PostNotIfIdle) != 0);
    cbPostErrorLevel->setChecked((postCmd.ErrorLevel & PostIgnoreErrorLevel) != 0);
    // 1 ticks the box and 0 clears it; a negative value also hides it, which TakeValues later
    // recognizes.
    cbEncrypt->setChecked(encrypt == 1);
    cbEncrypt->setVisible(encrypt >= 0);
}

// Writes the controls back into the caller's values and adds the commands to the histories.
// Execute calls it after OK only, so a canceled dialog leaves the arguments alone.
void TAddProgramsDialog::TakeValues(TExternalProg& preCmd, TExternalProg& postCmd, int& encrypt)
{
    const auto side = [](TExternalProg& prog, QStringList& history, TCheckGroupBox* box,
                         QLineEdit* edit, QRadioButton* wait, QSpinBox* time, QCheckBox* ignore,
                         QCheckBox* admin, QCheckBox* console) {
        prog.Command = edit->text();
        // The history gets the form made by CommandForHistory, which the lists convert back on
        // selection; an empty result adds nothing.
        const QString entry = CommandForHistory(prog.Command);
        if (!entry.isEmpty())
            AddToHistory(history, entry);
        // Must come before the group is read below: a blank command clears the check box, so the
        // program is stored without ExtProgEnabled.
        if (prog.Command.trimmed().isEmpty())
            box->SetChecked(false);
        // Wait is built afresh, which drops flags that were set before. A limit of 30 seconds with
        // an enabled group and "Ignore timeout" gives 30 combined with ExtProgEnabled and
        // ExtProgIgnoreTimeout; an unlimited wait starts from 0.
        prog.Wait = wait->isChecked() ? 0 : time->value();
        if (box->Checked())
            prog.Wait |= ExtProgEnabled;
        if (ignore->isChecked())
            prog.Wait |= ExtProgIgnoreTimeout;
        if (admin->isChecked())
            prog.Wait |= ExtProgElevated;
        if (console->isChecked())
            prog.Wait |= ExtProgShowConsole;
    };
    side(preCmd, PreHistory, gbPre, edPreCommand, rbPreWp, rePreTm, cbPreIgnore, cbPreAdmin,
         cbPreConsole);
    side(postCmd, PostHistory, gbPost, edPostCommand, rbPostWp, rePostTm, cbPostIgnore, cbPostAdmin,
         cbPostConsole);
    preCmd.ErrorLevel = reErrorLevel->value();
    postCmd.ErrorLevel = (cbCancel->isChecked() ? PostNotIfCanceled : 0)
        | (cbError->isChecked() ? PostNotIfErrors : 0) | (cbIdle->isChecked() ? PostNotIfIdle : 0)
        | (cbPostErrorLevel->isChecked() ? PostIgnoreErrorLevel : 0);
    // The window is already closed when Execute gets here, so isVisible() would be false in any
    // case. isVisibleTo() tells whether Prepare has hidden the box itself; if so, encrypt keeps
    // its negative value.
    if (cbEncrypt->isVisibleTo(this))
        encrypt = cbEncrypt->isChecked() ? 1 : 0;
}

bool TAddProgramsDialog::Execute(const QString& aPath, TExternalProg& preCmd,
                                 TExternalProg& postCmd, int& encrypt)
{
    Prepare(aPath, preCmd, postCmd, encrypt);
    // Any result but mrOk leaves all three in-out arguments as they were.
    if (ExecModal() != mrOk)
        return false;
    TakeValues(preCmd, postCmd, encrypt);
    return true;
}

// Picks a program file for one side. The dialog opens at the program now in the edit, or in the
// path given to Prepare if there is none.
void TAddProgramsDialog::Browse(bool pre)
{
    QLineEdit* edit = pre ? edPreCommand : edPostCommand;
    QString start = FirstField(edit->text());
    // With no command after the backup, the one before it serves as the starting point, as both
    // programs may well lie in the same folder.
    if (start.isEmpty() && !pre)
        start = FirstField(edPreCommand->text());
    QFileDialog dialog(this,
                       pre ? _("Select program to be executed before backup")
                           : _("Select program to be executed after backup"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    SetFileTypes(filters, ExternalProgramFilter());
    dialog.setNameFilters(filters);
    if (!start.isEmpty()) {
        dialog.setDirectory(QFileInfo(start).absolutePath());
        dialog.selectFile(start);
        const QString ext = GetExt(start);
        // The last filter is the fallback, used when the program has no extension or no filter
        // names it. For a program ending in "exe", the first filter that contains "*.exe" is
        // taken.
        int index = int(filters.size()) - 1;
        for (int i = 0; i < filters.size() && !ext.isEmpty(); ++i)
            if (filters[i].contains(u"*."_s + ext, Qt::CaseInsensitive)) {
                index = i;
                break;
            }
        // value() gives an empty string for an index out of range, so an empty filter list, with
        // index -1, does no harm here.
        dialog.selectNameFilter(filters.value(index));
    } else {
        dialog.setDirectory(FPath);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The choice replaces the whole line, including parameters. Quotes around a path with spaces
    // keep it one field for FirstField, and the new text sets the console box through textChanged.
    edit->setText(QuoteIfSpace(dialog.selectedFiles().first()));
}

bool EditExternalPrograms(const QString& aPath, TExternalProg& preCmd, TExternalProg& postCmd,
                          int& encrypt)
{
    TAddProgramsDialog dialog;
    // Has to precede Execute, which fills the lists from the loaded histories. The destructor
    // saves them when this function returns.
    dialog.Init(IniName);
    return dialog.Execute(aPath, preCmd, postCmd, encrypt);
}

} // namespace qv
