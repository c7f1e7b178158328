/*
 * Lets the user choose the program that shows a file and the one that compares two files, along
 * with the latter's command line options. The three strings travel by reference from
 * SelectExternalPrograms through Execute into the edit fields, and are written back only when the
 * dialog ends with OK. The browse buttons share PickProgram, whose empty result means that nothing
 * usable was chosen, so the fields stay as they were.
 */
#include "restore/ui/ExternalViewer.h"

#include "restore/ViewFiles.h"

#include "base/Prompts.h"
#include "controls/ProgramFilesProxy.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Where the system keeps its programs.
const QString ProgramsFolder = u"/usr/bin"_s;
// Design width of the client area at 96 ppi.
constexpr int ClientWidth = 440;

// Hands back the same pointer with its concrete type, so a widget can be made, named and assigned
// in one expression.
template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Word wrap makes the height of a note depend on its width, which is why the constructor also
// gives the notes a minimum width.
QLabel* NewNote(const QString& text, QWidget* parent)
{
    QLabel* label = NewPlainLabel(parent);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Widgets are parented to their group box or to the dialog, so Qt frees them with it.
TExternalViewerDialog::TExternalViewerDialog(QWidget* parent)
    : TDefaultIconDialog({u"ok"_s, u"cancel"_s, u"doc-open"_s}, parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(_("Select external programs"));

    gbViewer = Named(new QGroupBox(_("External viewer:"), this), "gbViewer");
    edViewer = Named(new QLineEdit(gbViewer), "edViewer");
    edViewer->setToolTip(_("External viewer:"));
    // Passes 0 where OK and Cancel pass mrOk and mrCancel: this button opens a picker and does not
    // end the dialog.
    btViewer = Named(NewButton(QString(), u"doc-open"_s, 0, gbViewer), "btViewer");
    btViewer->setToolTip(_("Select external viewer"));
    lblViewerNote = Named(NewNote(_("Leave this field empty if you want to use the desktop's "
                                    "default application."),
                                  gbViewer),
                          "lblViewerNote");
    // Made without a parent; addLayout below hands it over to the layout of the group box.
    auto* viewerRow = new QHBoxLayout;
    viewerRow->addWidget(edViewer, 1);
    viewerRow->addWidget(btViewer);
    auto* viewerLayout = new QVBoxLayout(gbViewer);
    viewerLayout->addLayout(viewerRow);
    viewerLayout->addWidget(lblViewerNote);

    gbCompare = Named(new QGroupBox(_("External program for file comparison:"), this), "gbCompare");
    edCompare = Named(new QLineEdit(gbCompare), "edCompare");
    edCompare->setToolTip(_("External program for file comparison:"));
    btCompare = Named(NewButton(QString(), u"doc-open"_s, 0, gbCompare), "btCompare");
    btCompare->setToolTip(_("Select program to compare files"));
    lblOptions = Named(NewPlainLabel(gbCompare), "lblOptions");
    lblOptions->setText(_("Command line options for file comparison:"));
    edOptions = Named(new QLineEdit(gbCompare), "edOptions");
    edOptions->setToolTip(_("Command line options for file comparison:"));
    lblOptions->setBuddy(edOptions);
    lblCompareNote = Named(NewNote(_("You can use a program such as WinMerge to compare a saved "
                                     "file with the current version."),
                                   gbCompare),
                           "lblCompareNote");
    auto* compareRow = new QHBoxLayout;
    compareRow->addWidget(edCompare, 1);
    compareRow->addWidget(btCompare);
    auto* compareLayout = new QVBoxLayout(gbCompare);
    compareLayout->addLayout(compareRow);
    compareLayout->addWidget(lblOptions);
    compareLayout->addWidget(edOptions);
    compareLayout->addWidget(lblCompareNote);

    OKBtn = Named(NewButton(_("OK"), u"ok"_s, mrOk, this), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = Named(NewButton(_("Cancel"), u"cancel"_s, mrCancel, this), "CancelBtn");
    CancelBtn->SetCancel(true);

    auto* main = new QVBoxLayout(this);
    main->addWidget(gbViewer);
    main->addWidget(gbCompare);
    main->addLayout(NewButtonRow(nullptr, OKBtn, CancelBtn));
    // The dialog takes its size from the layout's hint and can't be resized by the user, so the
    // minimum widths of the notes below count towards it: 440 - 40 = 400 before scaling.
    main->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(ScaleToFormPpi(ClientWidth, this));
    for (QLabel* note : {lblViewerNote, lblCompareNote})
        note->setMinimumWidth(ScaleToFormPpi(ClientWidth - 40, this));

    connect(btViewer, &QPushButton::clicked, this,
            [this] { RunShowingError([this] { btViewerClick(); }); });
    connect(btCompare, &QPushButton::clicked, this,
            [this] { RunShowingError([this] { btCompareClick(); }); });
}

// The arguments are both the initial values and the results. On any outcome but mrOk they keep
// what the caller passed in.
bool TExternalViewerDialog::Execute(QString& ViewProg, QString& CompProg, QString& CompOpt)
{
    edViewer->setText(ViewProg);
    edCompare->setText(CompProg);
    edOptions->setText(CompOpt);
    if (ExecModal() != mrOk)
        return false;
    // Text typed by hand is returned as it stands, and an empty field is a valid result; the
    // executable test applies to picked files only.
    ViewProg = edViewer->text();
    CompProg = edCompare->text();
    CompOpt = edOptions->text();
    return true;
}

// An empty field starts in /usr/bin, while "/opt/tools/meld" starts in "/opt/tools". A bare name
// such as "meld" resolves against the current working directory.
QString TExternalViewerDialog::InitialDir(const QString& text)
{
    return text.isEmpty() ? ProgramsFolder : QFileInfo(text).absolutePath();
}

// Returns the absolute path of an executable file, or an empty string on cancel or an unsuitable
// choice.
QString TExternalViewerDialog::PickProgram(const QString& current, const QString& title)
{
    QFileDialog dialog(this, title, InitialDir(current));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Programs have no extension here: the dialog lists the executable files.
    dialog.setNameFilter(_("Programs") + u" (*)"_s);
    // The dialog is the proxy's parent, so the proxy is freed with it when this method returns.
    dialog.setProxyModel(new TProgramFilesProxy(&dialog));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QFileInfo picked(dialog.selectedFiles().constFirst());
    // A desktop's own dialog may not have kept to the filter.
    if (!picked.isFile() || !picked.isExecutable())
        return {};
    // Symbolic links are not resolved here: a picked link is stored under its own path, not that
    // of its target.
    return picked.absoluteFilePath();
}

void TExternalViewerDialog::btViewerClick()
{
    const QString picked = PickProgram(edViewer->text(), _("Select external file viewer"));
    if (!picked.isEmpty())
        edViewer->setText(picked);
}

void TExternalViewerDialog::btCompareClick()
{
    const QString picked
        = PickProgram(edCompare->text(), _("Select external file-comparison program"));
    // Leaving early keeps the options too, so a cancelled pick changes neither field.
    if (picked.isEmpty())
        return;
    edCompare->setText(picked);
    // The options belong to the program, so a new pick replaces whatever was in the field. The
    // test ignores case and looks at the whole path: "/opt/WinMerge/run" gets WinMergeOptions,
    // "/usr/bin/meld" an empty field.
    edOptions->setText(picked.contains(u"winmerge"_s, Qt::CaseInsensitive) ? WinMergeOptions
                                                                           : QString());
}

// Returns true when the user confirmed. The dialog lives only for this call, so nothing typed
// survives a cancel.
bool SelectExternalPrograms(QString& ViewProg, QString& CompProg, QString& CompOpt)
{
    TExternalViewerDialog dialog(QApplication::activeWindow());
    return dialog.Execute(ViewProg, CompProg, CompOpt);
}

} // namespace qv
