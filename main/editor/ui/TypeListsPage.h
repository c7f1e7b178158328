// The "File types" page of the editor's tools area: the named type lists (chooser, caption,
// types) with their six buttons; and the windows behind the type lists' dialogs (name prompt,
// open and save dialogs of ".but" files, the list dialog of the types not to compress).
#pragma once

#include "editor/TypeLists.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

namespace qv {

class TBackupForm;
class TOwnerDrawComboBox;
class TWindowTaskFileDialogs;

class TWindowTypeListDialogs : public TTypeListDialogs
{
public:
    // The file dialogs open over Parent (the active window when none).
    explicit TWindowTypeListDialogs(QWidget* parent = nullptr);
    ~TWindowTypeListDialogs() override;

    bool EnterText(QPoint pos, const QString& titel, const QString& desc, QString& text) override;
    bool OpenFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) override;
    bool SaveFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) override;
    bool SelectTypes(QPoint pos, const QString& titel, const QString& desc, const QString& defaults,
                     QStringList& list) override;

private:
    std::unique_ptr<TWindowTaskFileDialogs> FFiles;
};

class TTypeListsPage : public QWidget, public TTypeListsView
{
    Q_OBJECT

public:
    explicit TTypeListsPage(QWidget* parent = nullptr);
    ~TTypeListsPage() override;

    // Puts the page in place of the form's placeholder on its tools page "File types" and
    // joins it to the editor: the page is the type lists' view, its window dialogs their
    // dialogs, the form's settings record holds the lists, the types page's enabling reaches
    // "Apply", and the settings page's TypBtn places the dialog of the types not to compress.
    static TTypeListsPage* Install(TBackupForm& form);

    // Where the page's handlers go (not owned); the page installs itself as its view, and null
    // takes it out again (due before the page goes while the logic stays).
    void SetTypeLists(TTypeLists* lists);
    // The dialogs the logic gets with SetTypeLists (not owned; null: the page's own windows).
    void SetDialogs(TTypeListDialogs* dialogs);
    // The record whose lists the page shows, asked each time the page is shown (the window may
    // have been given another record or read it anew meanwhile).
    std::function<TNamedTypeLists*()> ListsSource;

    // --- TTypeListsView
    void ShowListNames(const QStringList& names, int chosen) override;
    int ChosenList() const override;
    void ShowListTypes(const QString& caption, const QStringList& types) override;
    void EnableApply(bool enabled) override;
    QString EditorCaption() const override;
    QPoint AnchorPos(TTypeListAnchor anchor) const override;

    // Runs a handler; an exception is shown, never passed to the event loop.
    std::function<void(const std::function<void()>&)> Guard;

    TOwnerDrawComboBox* FilterListe = nullptr;
    QLabel* FilterTyp = nullptr;
    QListWidget* TypenListe = nullptr;
    QPushButton* NeuFilterBtn = nullptr;
    QPushButton* UpdateFilterBtn = nullptr;
    QPushButton* UseFilter = nullptr;
    QPushButton* DelFilterBtn = nullptr;
    QPushButton* LoadFilterBtn = nullptr;
    QPushButton* SaveFilterBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Run(void (TTypeLists::*handler)());

    TTypeLists* FTypeLists = nullptr;
    std::unique_ptr<TWindowTypeListDialogs> FOwnDialogs;
    TTypeListDialogs* FDialogs = nullptr;
};

} // namespace qv
