// The window that shows which directories and files the selection of a source takes.
#pragma once

#include "controls/InputDialogBase.h"
#include "task/SelectionPreview.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace qv {

class TRadioGroup;

// "Backup selection preview": the entries of a preview list in a list that draws only the rows
// in view, with the choice of directories to show and a search.
class TShowFilePreview : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TShowFilePreview(QWidget* parent = nullptr);
    // Keeps position and client size in the settings file that Init named.
    ~TShowFilePreview() override;

    // The first call with a name reads position and size from its section "Preview".
    void Init(const QString& aIniName);
    void Execute(const QString& aTitle, const QString& base, const QString& hint,
                 TPreviewOptions aOptions, const TPreviewList& aFL);
    // The window as Execute shows it, without showing it.
    void Prepare(const QString& aTitle, const QString& base, const QString& hint,
                 TPreviewOptions aOptions, const TPreviewList& aFL);
    // Rebuilds the shown rows; with StartPos >= 0 that row is scrolled into view.
    void UpdateList(int startPos);
    void AdjustColumns();

    TSelectionPreview* Model() const { return FModel; }

    QLabel* lblBase;
    QTreeView* lvwFiles;
    QLabel* lblHinweis1;
    TRadioGroup* rgDirs;
    QLineEdit* edSearch;
    QPushButton* btSearch;
    QPushButton* btSearchNext;
    TNvButton* btnOk;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void btSearchClick();
    void btSearchNextClick();

    QString FIniName;
    TSelectionPreview* FModel;
};

void ShowSelectionPreview(const QString& aTitle, const QString& base, const QString& hint,
                          TPreviewOptions aOptions, const TPreviewList& aFL);

} // namespace qv
