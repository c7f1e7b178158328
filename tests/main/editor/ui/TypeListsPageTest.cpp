// The "File types" page offscreen: put into a real editor window in place of its placeholder,
// the lists of the window's settings record shown and chosen, the buttons with their hints,
// "Apply" following the types page, a removal by the button, another record after a reshow.

#include "editor/ui/TypeListsPage.h"

#include "controls/StyledCombo.h"
#include "editor/BackupEditor.h"
#include "editor/EditorSettings.h"
#include "editor/TypeLists.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/TypesPage.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

void AddList(TNamedTypeLists& lists, const QString& name, TIncludeMode mode,
             const QStringList& types)
{
    auto list = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
    list->InclMode = mode;
    for (const QString& t : types)
        (mode == buInclude ? list->Include : list->Exclude).Add(t);
    AddTypeList(lists, name, std::move(list));
}

QStringList Items(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QStringList Names(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

TEST(TypeListsPageTest, InstalledInTheEditorShowsAndRemovesTheSettingsLists)
{
    test::TScriptedPromptService prompts;
    TBackupForm form;
    TNamedTypeLists& lists = form.Settings().TypeLists;
    AddList(lists, u"Office"_s, buExclude, {u"DOC"_s, u"A B"_s});
    AddList(lists, u"Media"_s, buInclude, {u"MP3"_s, u"<ohne>"_s});
    AddList(lists, u"Big"_s, buExclude, {u"ISO"_s});

    // The window installed the page when it was made; the lists of its settings are read anew.
    TTypeListsPage* page = TTypeListsPage::Install(form);
    ASSERT_NE(page, nullptr);
    form.ApplySettings();
    EXPECT_EQ(page->parentWidget(), form.tsFTypes);
    // The placeholder's text is gone.
    EXPECT_TRUE(form.tsFTypes->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(form.findChild<TOwnerDrawComboBox*>(u"FilterListe"_s), page->FilterListe);

    EXPECT_EQ(Names(page->FilterListe), (QStringList {u"Big"_s, u"Media"_s, u"Office"_s}));
    EXPECT_EQ(page->FilterListe->currentIndex(), -1);
    EXPECT_EQ(page->TypenListe->count(), 0);

    page->FilterListe->setCurrentIndex(1);
    EXPECT_EQ(form.Editor().TypeLists().Chosen(), 1);
    EXPECT_EQ(page->FilterTyp->text(), u"only these file types"_s);
    EXPECT_EQ(Items(page->TypenListe), (QStringList {u"MP3"_s, u"<none>"_s}));
    page->FilterListe->setCurrentIndex(2);
    EXPECT_EQ(page->FilterTyp->text(), u"all except these file types"_s);
    EXPECT_EQ(Items(page->TypenListe), (QStringList {u"DOC"_s, u"A B"_s}));

    const std::pair<QPushButton*, QString> hints[] = {
        {page->NeuFilterBtn, u"Create new file type list"_s},
        {page->UpdateFilterBtn, u"Update file type list"_s},
        {page->UseFilter, u"Apply file type list to selected directory"_s},
        {page->DelFilterBtn, u"Delete file type list"_s},
        {page->LoadFilterBtn, u"Load type list from file"_s},
        {page->SaveFilterBtn, u"Save type list to file"_s},
    };
    for (const auto& [button, hint] : hints)
        EXPECT_EQ(button->toolTip(), hint) << test::Str(button->objectName());

    // The types page's extension filter locks "Apply" with its own controls.
    form.TypesPage->EnableTypeControls(false);
    EXPECT_FALSE(page->UseFilter->isEnabled());
    form.TypesPage->EnableTypeControls(true);
    EXPECT_TRUE(page->UseFilter->isEnabled());

    // "Remove" of the last list chooses the new last one.
    prompts.Answers = {mrYes};
    QTest::mouseClick(page->DelFilterBtn, Qt::LeftButton);
    EXPECT_EQ(prompts.Asked, QStringList {u"Delete file type list:\r\n\"Office\"?"_s});
    EXPECT_EQ(Names(page->FilterListe), (QStringList {u"Big"_s, u"Media"_s}));
    EXPECT_EQ(page->FilterListe->currentIndex(), 1);
    EXPECT_EQ(lists.size(), 2u);

    // A double click in the types is the types page's "exclude": without a source, nothing.
    ASSERT_GT(page->TypenListe->count(), 0);
    emit page->TypenListe->itemDoubleClicked(page->TypenListe->item(0));
    EXPECT_EQ(lists.size(), 2u);

    // Another record for the window: the page shows its lists when it is shown next.
    TEditorSettings other;
    AddList(other.TypeLists, u"Web"_s, buInclude, {u"HTML"_s});
    form.SetSettings(&other);
    QShowEvent shown;
    QApplication::sendEvent(page, &shown);
    EXPECT_EQ(Names(page->FilterListe), QStringList {u"Web"_s});
    EXPECT_EQ(&form.Editor().TypeLists().Lists(), &other.TypeLists);
    form.SetSettings(nullptr);
}

} // namespace
} // namespace qv
