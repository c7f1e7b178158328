// The dialog of the programs before and after a backup.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/ExternalProg.h"

#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qv {

class TCheckGroupBox;

// "External programs": the programs run before and after a backup.
class TAddProgramsDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TAddProgramsDialog(QWidget* parent = nullptr);
    // Saves both histories when Init named a settings file.
    ~TAddProgramsDialog() override;

    // The first call with a name loads the histories from that settings file.
    void Init(const QString& aIniName);
    // Encrypt -1 hides the choice to store the command lines enciphered.
    bool Execute(const QString& aPath, TExternalProg& preCmd, TExternalProg& postCmd, int& encrypt);
    void Prepare(const QString& aPath, const TExternalProg& preCmd, const TExternalProg& postCmd,
                 int encrypt);
    void TakeValues(TExternalProg& preCmd, TExternalProg& postCmd, int& encrypt);
    // The pruning dialog on the history shown by List, below it; on OK the history and the
    // list hold what is left.
    void EditCmdList(QComboBox* list);

    TCheckGroupBox* gbPre;
    QLineEdit* edPreCommand;
    QPushButton* btnPreBrowse;
    QPushButton* btnPrePlaceholder;
    QComboBox* edPreCmdList;
    QCheckBox* cbPreConsole;
    QCheckBox* cbPreAdmin;
    QRadioButton* rbPreWp;
    QRadioButton* rbPreWt;
    QSpinBox* rePreTm;
    QCheckBox* cbPreIgnore;
    QSpinBox* reErrorLevel;
    TCheckGroupBox* gbPost;
    QLineEdit* edPostCommand;
    QPushButton* btnPostBrowse;
    QPushButton* btnPostPlaceholder;
    QComboBox* edPostCmdList;
    QCheckBox* cbPostConsole;
    QCheckBox* cbPostAdmin;
    QRadioButton* rbPostWp;
    QRadioButton* rbPostWt;
    QSpinBox* rePostTm;
    QCheckBox* cbPostIgnore;
    QCheckBox* cbCancel;
    QCheckBox* cbError;
    QCheckBox* cbIdle;
    QCheckBox* cbPostErrorLevel;
    QCheckBox* cbEncrypt;
    TNvButton* btnOk;
    TNvButton* btnCancel;
    // The pop-up menu of both history lists.
    QMenu* pmCmdList;
    QAction* itEditList;
    QAction* itCancel;
    QStringList PreHistory;
    QStringList PostHistory;

private:
    void Browse(bool pre);
    void CheckConsole(QLineEdit* edit, QCheckBox* console);

    QString FIniName;
    QString FPath;
    // The history list on which the pop-up menu was opened.
    QComboBox* FMenuList = nullptr;
};

bool EditExternalPrograms(const QString& aPath, TExternalProg& preCmd, TExternalProg& postCmd,
                          int& encrypt);

} // namespace qv
