/*
 * Connects the named type lists of TTypeLists to a page of widgets and to the windows its dialogs
 * need. Widget signals go through Run to a TTypeLists handler, and the logic answers through the
 * TTypeListsView methods, which only fill or read widgets. SetTypeLists joins the two sides, and
 * until it has been called clicks do nothing. Install does the whole wiring for a backup form, and
 * showEvent brings the page up to date whenever it is shown.
 */
#include "editor/ui/TypeListsPage.h"

#include "base/Prompts.h"
#include "controls/ListDialogs.h"
#include "controls/StyledCombo.h"
#include "controls/TextEingabeDlg.h"
#include "controls/WinUtilsUi.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/TypesPage.h"
#include "platform/Gettext.h"
#include "task/ui/TaskFileDialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text,
                        const QString& hint)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

} // namespace

// --- TWindowTypeListDialogs

TWindowTypeListDialogs::TWindowTypeListDialogs(QWidget* parent)
    : FFiles(std::make_unique<TWindowTaskFileDialogs>(parent))
{
}

// Defined here because the header only forward-declares TWindowTaskFileDialogs, and a unique_ptr
// needs the complete type to delete it.
TWindowTypeListDialogs::~TWindowTypeListDialogs() = default;

bool TWindowTypeListDialogs::EnterText(QPoint pos, const QString& titel, const QString& desc,
                                       QString& text)
{
    // The qualifier is needed: a plain EnterText would find this member first and not the free
    // function.
    return qv::EnterText(pos, titel, desc, text);
}

bool TWindowTypeListDialogs::OpenFile(const TTaskFileDialogs::TFileRequest& request,
                                      QString& fileName)
{
    return FFiles->OpenFile(request, fileName);
}

bool TWindowTypeListDialogs::SaveFile(const TTaskFileDialogs::TFileRequest& request,
                                      QString& fileName)
{
    return FFiles->SaveFile(request, fileName);
}

bool TWindowTypeListDialogs::SelectTypes(QPoint pos, const QString& titel, const QString& desc,
                                         const QString& defaults, QStringList& list)
{
    // The list dialog also wants a text argument; it stays local, so callers get only the list and
    // the result.
    QString text;
    return SelectFromList(pos, titel, desc, QString(),
                          SelectOption(soEdit) | SelectOption(soMulti) | SelectOption(soNoConfirm),
                          2, tcNone, defaults, list, text);
}

// --- TTypeListsPage

TTypeListsPage::TTypeListsPage(QWidget* parent)
    : QWidget(parent)
    , FOwnDialogs(std::make_unique<TWindowTypeListDialogs>(this))
    , FDialogs(FOwnDialogs.get())
{
    setObjectName(u"TypeListsPage"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // Drawn as the owner-drawn lists of the settings page: one blank before the text.
    FilterListe = new TOwnerDrawComboBox(this);
    FilterListe->setObjectName(u"FilterListe"_s);
    FilterTyp = new QLabel(this);
    FilterTyp->setObjectName(u"FilterTyp"_s);
    FilterTyp->setTextFormat(Qt::PlainText);
    TypenListe = new QListWidget(this);
    TypenListe->setObjectName(u"TypenListe"_s);
    TypenListe->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(FilterListe);
    layout->addWidget(FilterTyp);
    layout->addWidget(TypenListe, 1);

    auto* buttons = new QGridLayout;
    NeuFilterBtn = MakeButton(this, u"NeuFilterBtn"_s, _("New"), _("Create new file type list"));
    UpdateFilterBtn
        = MakeButton(this, u"UpdateFilterBtn"_s, _("Update"), _("Update file type list"));
    UseFilter = MakeButton(this, u"UseFilter"_s, _("Apply"),
                           _("Apply file type list to selected directory"));
    DelFilterBtn = MakeButton(this, u"DelFilterBtn"_s, _("Remove"), _("Delete file type list"));
    LoadFilterBtn = MakeButton(this, u"LoadFilterBtn"_s, _("Load"), _("Load type list from file"));
    SaveFilterBtn = MakeButton(this, u"SaveFilterBtn"_s, _("Save"), _("Save type list to file"));
    buttons->addWidget(NeuFilterBtn, 0, 0);
    buttons->addWidget(UpdateFilterBtn, 0, 1);
    buttons->addWidget(UseFilter, 0, 2);
    buttons->addWidget(DelFilterBtn, 1, 0);
    buttons->addWidget(LoadFilterBtn, 1, 1);
    buttons->addWidget(SaveFilterBtn, 1, 2);
    layout->addLayout(buttons);

    // This signal also fires when code changes the index, which is why ShowListNames blocks it
    // while refilling.
    connect(FilterListe, &QComboBox::currentIndexChanged, this,
            [this] { Run(&TTypeLists::FilterListeChange); });
    connect(TypenListe, &QListWidget::itemDoubleClicked, this,
            [this] { Run(&TTypeLists::TypenListeDblClick); });
    const std::pair<QPushButton*, void (TTypeLists::*)()> clicks[] = {
        {NeuFilterBtn, &TTypeLists::NeuFilterBtnClick},
        {UpdateFilterBtn, &TTypeLists::UpdateFilterBtnClick},
        {UseFilter, &TTypeLists::UseFilterClick},
        {DelFilterBtn, &TTypeLists::DelFilterClick},
        {LoadFilterBtn, &TTypeLists::LoadFilterBtnClick},
        {SaveFilterBtn, &TTypeLists::SaveFilterBtnClick},
    };
    // Each lambda keeps its own copy of the member pointer, since the array is gone by the time a
    // button is clicked.
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, h = handler] { Run(h); });
}

TTypeListsPage::~TTypeListsPage()
{
    SetTypeLists(nullptr);
}

void TTypeListsPage::SetTypeLists(TTypeLists* lists)
{
    // The old logic loses both pointers before the new one is stored, so two logics never drive
    // the same page.
    if (FTypeLists) {
        FTypeLists->SetView(nullptr);
        FTypeLists->SetDialogs(nullptr);
    }
    FTypeLists = lists;
    if (FTypeLists) {
        FTypeLists->SetView(this);
        FTypeLists->SetDialogs(FDialogs);
        // View and dialogs are set first because this call already draws through the view.
        FTypeLists->ShowLists(FTypeLists->Chosen());
    }
}

void TTypeListsPage::SetDialogs(TTypeListDialogs* dialogs)
{
    // FDialogs is never null after this, and logic that is already attached gets the change at
    // once.
    FDialogs = dialogs ? dialogs : FOwnDialogs.get();
    if (FTypeLists)
        FTypeLists->SetDialogs(FDialogs);
}

void TTypeListsPage::Run(void (TTypeLists::*handler)())
{
    if (!FTypeLists)
        return;
    // The call captures the logic and the handler by value and not the page, so it stays with the
    // object that was attached when the signal came.
    TTypeLists* lists = FTypeLists;
    const std::function<void()> call = [lists, handler] { (lists->*handler)(); };
    if (Guard)
        Guard(call);
    else
        RunShowingError(call);
}

void TTypeListsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FTypeLists)
        return;
    // A missing source and a source that returns null are treated alike: the lists the logic
    // already has are drawn again. Records are compared by address, so one that was reread in
    // place also takes the redraw branch, while a different record is handed to the logic.
    TNamedTypeLists* lists = ListsSource ? ListsSource() : nullptr;
    if (lists && lists != &FTypeLists->Lists())
        FTypeLists->SetTypeLists(lists);
    else
        FTypeLists->ShowLists(FTypeLists->Chosen());
}

void TTypeListsPage::ShowListNames(const QStringList& names, int chosen)
{
    // Without the blocker a refill would run FilterListeChange in mid-update. With two names and
    // chosen 1, clearing a filled box reports -1, adding the names reports 0 and the last call
    // reports 1.
    const QSignalBlocker blocker(FilterListe);
    FilterListe->clear();
    FilterListe->addItems(names);
    FilterListe->setCurrentIndex(chosen);
}

int TTypeListsPage::ChosenList() const
{
    return FilterListe->currentIndex();
}

void TTypeListsPage::ShowListTypes(const QString& caption, const QStringList& types)
{
    FilterTyp->setText(caption);
    TypenListe->clear();
    TypenListe->addItems(types);
}

void TTypeListsPage::EnableApply(bool enabled)
{
    UseFilter->setEnabled(enabled);
}

QString TTypeListsPage::EditorCaption() const
{
    // The title is that of the top-level window around the page, not of the page itself.
    return window()->windowTitle();
}

QPoint TTypeListsPage::AnchorPos(TTypeListAnchor anchor) const
{
    // Any anchor other than tlaNewButton is placed at the remove button.
    return BottomLeftPos(anchor == tlaNewButton ? NeuFilterBtn : DelFilterBtn);
}

TTypeListsPage* TTypeListsPage::Install(TBackupForm& form)
{
    // The window installs its pages itself; a second call finds the one it has.
    if (auto* existing = form.findChild<TTypeListsPage*>())
        return existing;
    QWidget* tab = form.tsFTypes;
    // The placeholder's text goes; the page takes the whole tab.
    for (QWidget* child : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    // An existing layout is reused, since Qt does not install a second one on a widget.
    if (!tab->layout())
        new QVBoxLayout(tab);
    tab->layout()->setContentsMargins(0, 0, 0, 0);
    auto* page = new TTypeListsPage(tab);
    tab->layout()->addWidget(page);

    TTypeLists& lists = form.Editor().TypeLists();
    TBackupForm* f = &form;
    // The settings are looked up through the form on each call, so showEvent notices when the form
    // has moved to another record.
    page->ListsSource = [f] { return &f->Settings().TypeLists; };
    // The logic must have the form's lists before the page is attached, because attaching shows
    // them immediately.
    lists.SetTypeLists(&form.Settings().TypeLists);
    page->SetTypeLists(&lists);
    if (form.TypesPage) {
        // The handler found here is copied and called first, so installing this page adds to the
        // hook and does not replace it.
        auto before = form.TypesPage->OnTypeControlsEnabled;
        form.TypesPage->OnTypeControlsEnabled = [&lists, before](bool enabled) {
            if (before)
                before(enabled);
            lists.TypeControlsEnabled(enabled);
        };
    }
    lists.TypBtnPos = [f] {
        // The button is searched for at each call and not kept, so the position follows the
        // current widget; without it the form's centre is used.
        if (const auto* button = f->findChild<QWidget*>(u"TypBtn"_s))
            return TopRightPosXY(button, 20, 0);
        return f->AnchorPos(eaCentre);
    };
    return page;
}

} // namespace qv
