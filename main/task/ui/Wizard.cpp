/*
 * Leads the user through five pages to a new backup task: start, destination, directories, method
 * and schedule. Execute resets the controls, proposes the destination held by the task, runs the
 * window and copies the answers into the task only when the run ends with mrDone. Moving forward
 * from the middle pages goes through NextClick, which checks the page just filled in; the method
 * check builds on the directories and destination accepted before it. The task's file name and a
 * free schedule slot come from an installed service object, or from a fallback that refuses both.
 */
#include "task/ui/Wizard.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinShell.h"
#include "controls/CheckBoxes.h"
#include "controls/CommaText.h"
#include "controls/NewPwdDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/ShellDirDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "task/ui/FtpDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Answers as if the user cancelled: without a task window there is nowhere to save a task.
class TNoWizardServices : public TWizardServices
{
public:
    bool SelectSaveName(QString& /*AFilename*/) override
    {
        qWarning().noquote() << "Backup wizard: no task window to choose the task file";
        return false;
    }
    // A negative number means that no slot is free: ScheduleClick then shows its message and goes
    // back to "No".
    int GetFreeAutoTask() override { return -1; }
};

TNoWizardServices NoServices;
TWizardServices* InstalledServices = nullptr;

// Bit i belongs to check box i of the user directories, so 0x1F ticks boxes 0 to 4 and leaves the
// later ones unticked.
constexpr int DefaultFolderMask = 0x1F; // Documents to Videos
constexpr int AllWeekdays = 0x7F;
constexpr int Monday = 0x01;

// The layouts of DestMode.
constexpr int dmDrives = 0;
// The numbers 1 and 2 are the second and third choice of rgFileMode and need no name here, as no
// check singles them out. 0 to 3 are separate files, 4 to 7 zip archives.
constexpr int dmRoot = 3;
constexpr int dmZipOne = 4;
constexpr int dmZipRoot = 5;
constexpr int dmZipDrives = 6;
constexpr int dmZipSubDir = 7;

// The number is also the index of the check box and the value cast to TUserFolder for
// UserFolderPath, so caption and path must stay on the same number.
QString UserFolderCaption(int folder)
{
    switch (folder) {
    case ufDocuments:
        return _("Documents");
    case ufAppData:
        return _("Application Data");
    case ufMusic:
        return _("Music");
    case ufPictures:
        return _("Pictures");
    case ufVideos:
        return _("Videos");
    case ufDesktop:
        return _("Desktop");
    case ufDownloads:
        return _("Downloads");
    default:
        return QString();
    }
}

QLabel* NewHeading(const QString& text, QWidget* parent)
{
    QLabel* label = NewPlainLabel(parent, true);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    return label;
}

QLabel* NewText(const QString& text, QWidget* parent)
{
    QLabel* label = NewPlainLabel(parent);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

QRadioButton* NewRadio(const QString& caption, const char* name, QWidget* parent)
{
    auto* rb = new QRadioButton(caption, parent);
    rb->setObjectName(QLatin1String(name));
    return rb;
}

// The path of a destination text up to its first placeholder.
QString PathBeforePlaceholder(const QString& text)
{
    // "D:\Backup\%x%" gives "D:\Backup\"; a text without a percent sign comes back whole, and one
    // that starts with it gives an empty path.
    const int pos = int(text.indexOf(u'%'));
    return pos < 0 ? text : text.left(pos);
}

// For a path given by volume label, the part after the label decides: nothing or a lone delimiter
// is the root. Other texts are tested as drive paths.
bool IsVolumeRoot(const QString& dest)
{
    QString label, rest;
    if (SplitVolumePath(dest, label, rest))
        return rest.isEmpty() || rest == PathDelim;
    return IsDriveRootDir(dest);
}

} // namespace

TWizardServices& WizardServices()
{
    return InstalledServices ? *InstalledServices : NoServices;
}

// Only the pointer is kept, so the object must live until another one or nullptr is set. nullptr
// brings the refusing fallback back, which is why WizardServices can hand out a reference at any
// time.
void SetWizardServices(TWizardServices* services)
{
    InstalledServices = services;
}

// An empty result means that the directory was not found; AddUserDirsClick turns it into a message
// and adds nothing.
QString UserFolderPath(TUserFolder folder)
{
    switch (folder) {
    case ufDocuments: {
        QString appData, documents, programs;
        GetStandardDirs(appData, documents, programs);
        const QString dir = WithoutTrailingDelimiter(documents);
        // The documents path is tested on disk here, while the other cases pass on what the system
        // call gives.
        return QFileInfo(dir).isDir() ? dir : QString();
    }
    case ufAppData:
        return GetSpecialFolder(CSIDL_APPDATA);
    case ufMusic:
        return GetSpecialFolder(CSIDL_MYMUSIC);
    case ufPictures:
        return GetSpecialFolder(CSIDL_MYPICTURES);
    case ufVideos:
        return GetSpecialFolder(CSIDL_MYVIDEO);
    case ufDesktop:
        return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
    case ufDownloads:
        return GetKnownFolder(FOLDERID_Downloads);
    }
    return QString();
}

// Also accepts a path that is nothing but its drive part, such as "D:". The test for an empty
// drive keeps a path without one from being compared as two empty texts.
bool IsDriveRootDir(const QString& path)
{
    if (IsRootDir(path))
        return true;
    const QString drive = ExtractFileDrive(path);
    return !drive.isEmpty() && SameDirName(drive, path);
}

// Builds the controls and their connections only; Execute sets the starting values. The pages must
// be created in the order of the step numbers, because each newPage call appends to the stack and
// a step is looked up by its index there.
TWizardDialog::TWizardDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"b-right"_s, u"arrow-rev-green"_s, u"edit"_s,
                      u"doc-open"_s, u"list-add"_s, u"computer"_s, u"net"_s, u"list-rem"_s,
                      u"documents"_s, u"folder-new"_s},
                     parent)
{
    setObjectName(u"WizardDialog"_s);
    setWindowTitle(_("Backup wizard"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);
    pcPages = new QStackedWidget(this);

    // Every page: a heading, its contents, and its own row of buttons.
    const auto newPage = [this, gap](const QString& heading, QWidget*& page) {
        // The page is stored through the reference, so the member is set before the caller fills
        // the page. The heading is the first item of the returned layout, and the start page
        // relies on that to find its title label.
        page = new QWidget(pcPages);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(gap);
        layout->addWidget(NewHeading(heading, page));
        pcPages->addWidget(page);
        return layout;
    };
    const auto buttonRow
        = [this](QVBoxLayout* layout, QWidget* page, TNvButton* forward, bool back) {
              // Has to be the last call for a page: the stretch added first pushes the row to the
              // lower edge, and anything added later would land below the buttons.
              layout->addStretch(1);
              // One entry for each page, in step order, since ShowStep picks the default button by
              // step number. The start page makes its own row and appends its button itself.
              FForwardButtons.append(forward);
              auto* row = new QHBoxLayout;
              if (back) {
                  TNvButton* btnBack = NewButton(_("Back"), u"arrow-rev-green"_s, page);
                  btnBack->setObjectName(u"btnBack"_s);
                  // Going back checks nothing and clears nothing, so the entries of the page left
                  // behind are still there on return.
                  connect(btnBack, &QPushButton::clicked, this, [this] { ShowStep(Step() - 1); });
                  row->addWidget(btnBack);
              }
              row->addStretch(1);
              row->addWidget(forward);
              TNvButton* cancel = NewButton(_("Cancel"), u"cancel"_s, page);
              cancel->setObjectName(u"btnCancel"_s);
              connect(cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
              row->addWidget(cancel);
              layout->addLayout(row);
          };
    const auto nextButton = [this](QWidget* page) {
        TNvButton* next = NewButton(_("Next"), u"b-right"_s, page);
        next->setObjectName(u"btnNext"_s);
        connect(next, &QPushButton::clicked, this, [this] { NextClick(); });
        return next;
    };
    const auto glyphButton
        = [this](const QString& icon, const char* name, const QString& hint, QWidget* parent) {
              TNvButton* button = NewButton(QString(), icon, parent);
              button->setObjectName(QLatin1String(name));
              button->setToolTip(hint);
              return button;
          };

    // ---- step 1: start
    QVBoxLayout* sl = newPage(ProgramTitleText(3), tsStart);
    lblTitle = qobject_cast<QLabel*>(sl->itemAt(0)->widget());
    sl->addWidget(NewHeading(_("Backup wizard"), tsStart));
    sl->addWidget(NewText(_("This wizard leads you through the steps to a new backup task: the "
                            "destination, the directories to be backed up, the backup method and "
                            "an optional automatic start."),
                          tsStart));
    sl->addWidget(NewText(_("Select \"Configure task\" to set up the new task in the task editor "
                            "instead."),
                          tsStart));
    btnStartWizard = NewButton(_("Start wizard"), u"b-right"_s, tsStart);
    btnStartWizard->setObjectName(u"btnStartWizard"_s);
    btnConfigure = NewButton(_("Configure task"), u"edit"_s, tsStart);
    btnConfigure->setObjectName(u"btnConfigure"_s);
    // Goes to ShowStep directly, because NextClick has no case for the start page and would stay
    // there.
    connect(btnStartWizard, &QPushButton::clicked, this, [this] { ShowStep(stDestination); });
    // Ends the run with a result of its own. Execute passes it on without copying any answers, and
    // the caller decides what follows.
    connect(btnConfigure, &QPushButton::clicked, this, [this] { done(mrConfigure); });
    sl->addStretch(1);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(btnConfigure);
        row->addStretch(1);
        row->addWidget(btnStartWizard);
        FForwardButtons.append(btnStartWizard);
        TNvButton* cancel = NewButton(_("Cancel"), u"cancel"_s, tsStart);
        cancel->setObjectName(u"btnCancel"_s);
        connect(cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
        row->addWidget(cancel);
        sl->addLayout(row);
    }

    // ---- step 2: destination
    QVBoxLayout* dl = newPage(_("Backup destination"), tsDestination);
    dl->addWidget(NewText(_("Where shall the backup be stored?"), tsDestination));
    rbLocal = NewRadio(_("Local drive or Windows network"), "rbLocal", tsDestination);
    rbFtp = NewRadio(_("FTP server"), "rbFtp", tsDestination);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(rbLocal);
    kinds->addWidget(rbFtp);
    kinds->addStretch(1);
    dl->addLayout(kinds);
    pcDestKind = new QStackedWidget(tsDestination);
    auto* local = new QWidget(pcDestKind);
    edDestDir = new QLineEdit(local);
    edDestDir->setObjectName(u"edDestDir"_s);
    edDestDir->setToolTip(_("Destination directory of the backup"));
    edDestDir->setMinimumWidth(ScaleToFormPpi(360, this));
    btnSelectDir
        = glyphButton(u"doc-open"_s, "btnSelectDir", _("Select destination directory"), local);
    btnDestPlaceholder
        = glyphButton(u"list-add"_s, "btnDestPlaceholder", _("Insert placeholder"), local);
    btnVolume = glyphButton(u"computer"_s, "btnVolume",
                            _("Switch between drive path and volume label"), local);
    auto* ll = new QGridLayout(local);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setHorizontalSpacing(gap / 2);
    ll->addWidget(NewBuddyLabel(_("Destination directory:"), edDestDir, local), 0, 0, 1, 4);
    ll->addWidget(edDestDir, 1, 0);
    ll->addWidget(btnSelectDir, 1, 1);
    ll->addWidget(btnDestPlaceholder, 1, 2);
    ll->addWidget(btnVolume, 1, 3);
    ll->setColumnStretch(0, 1);
    ll->setRowStretch(2, 1);
    auto* ftp = new QWidget(pcDestKind);
    edFtp = new QLineEdit(ftp);
    edFtp->setObjectName(u"edFtp"_s);
    // The text is derived from FtpPar by ShowFtpAddress and cannot be typed, so field and settings
    // stay in step.
    edFtp->setReadOnly(true);
    edFtp->setToolTip(_("FTP server and directory of the backup"));
    btnFtpSettings = NewButton(_("FTP settings"), u"net"_s, ftp);
    btnFtpSettings->setObjectName(u"btnFtpSettings"_s);
    auto* fl = new QGridLayout(ftp);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setHorizontalSpacing(gap / 2);
    fl->addWidget(NewBuddyLabel(_("FTP server:"), edFtp, ftp), 0, 0, 1, 2);
    fl->addWidget(edFtp, 1, 0);
    fl->addWidget(btnFtpSettings, 1, 1);
    fl->setColumnStretch(0, 1);
    fl->setRowStretch(2, 1);
    // The order counts: index 0 is the local form and 1 the FTP form wherever the stack is
    // switched.
    pcDestKind->addWidget(local);
    pcDestKind->addWidget(ftp);
    dl->addWidget(pcDestKind);
    buttonRow(dl, tsDestination, nextButton(tsDestination), true);
    // The clicked signal comes from the user and not from setChecked. Code that checks one of
    // these buttons must therefore switch pcDestKind itself, as Execute and EditFtp do.
    connect(rbLocal, &QRadioButton::clicked, this, &TWizardDialog::DestKindClick);
    connect(rbFtp, &QRadioButton::clicked, this, &TWizardDialog::DestKindClick);
    connect(btnSelectDir, &QPushButton::clicked, this, &TWizardDialog::SelectTargetDir);
    connect(btnDestPlaceholder, &QPushButton::clicked, this, &TWizardDialog::InsertDestPlaceholder);
    connect(btnVolume, &QPushButton::clicked, this, &TWizardDialog::ToggleVolume);
    connect(btnFtpSettings, &QPushButton::clicked, this, &TWizardDialog::EditFtp);

    // ---- step 3: directories
    QVBoxLayout* rl = newPage(_("Directories to be backed up"), tsDirectories);
    lbDirs = new QListWidget(tsDirectories);
    lbDirs->setObjectName(u"lbDirs"_s);
    lbDirs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbDirs->setToolTip(QString());
    lbDirs->setMinimumHeight(ScaleToFormPpi(90, this));
    btnAddDir = NewButton(_("Select and add another directory"), u"doc-open"_s, tsDirectories);
    btnAddDir->setObjectName(u"btnAddDir"_s);
    btnAddProgramData = NewButton(_("Select and add \"Program Data\" subdirectory"),
                                  u"folder-new"_s, tsDirectories);
    btnAddProgramData->setObjectName(u"btnAddProgramData"_s);
    btnRemove = NewButton(_("Remove"), u"list-rem"_s, tsDirectories);
    btnRemove->setObjectName(u"btnRemove"_s);
    auto* gbUser = new QGroupBox(_("User directories"), tsDirectories);
    gbUser->setObjectName(u"gbUser"_s);
    auto* ul = new QGridLayout(gbUser);
    ul->setHorizontalSpacing(gap * 2);
    // Two columns, the first one longer when the count is odd. Seven folders give (7 + 1) / 2 = 4
    // rows, and box 5 then stands in row 1 of column 1.
    const int rows = (UserFolderCount + 1) / 2;
    for (int i = 0; i < UserFolderCount; ++i) {
        auto* box = new QCheckBox(UserFolderCaption(i), gbUser);
        box->setObjectName(u"cbFolder%1"_s.arg(i));
        cbFolders.append(box);
        ul->addWidget(box, i % rows, i / rows);
    }
    btnAddUserDirs = NewButton(_("Add selected user directories"), u"documents"_s, gbUser);
    btnAddUserDirs->setObjectName(u"btnAddUserDirs"_s);
    ul->addWidget(btnAddUserDirs, rows, 0, 1, 2, Qt::AlignLeft);
    ul->setColumnStretch(2, 1);
    rl->addWidget(NewBuddyLabel(_("Selected directories:"), lbDirs, tsDirectories));
    rl->addWidget(lbDirs, 1);
    auto* dirButtons = new QHBoxLayout;
    dirButtons->addWidget(btnAddDir);
    dirButtons->addWidget(btnAddProgramData);
    dirButtons->addStretch(1);
    dirButtons->addWidget(btnRemove);
    rl->addLayout(dirButtons);
    rl->addWidget(gbUser);
    buttonRow(rl, tsDirectories, nextButton(tsDirectories), true);
    connect(btnAddDir, &QPushButton::clicked, this, [this] { AddDirClick(false); });
    connect(btnAddProgramData, &QPushButton::clicked, this, [this] { AddDirClick(true); });
    connect(btnAddUserDirs, &QPushButton::clicked, this, &TWizardDialog::AddUserDirsClick);
    connect(btnRemove, &QPushButton::clicked, this, &TWizardDialog::RemoveClick);

    // ---- step 4: backup method
    QVBoxLayout* ml = newPage(_("Backup method"), tsMethod);
    rbFiles = NewRadio(_("As separate files"), "rbFiles", tsMethod);
    rbZip = NewRadio(_("Into zip archive(s)"), "rbZip", tsMethod);
    auto* layouts = new QHBoxLayout;
    layouts->addWidget(rbFiles);
    layouts->addWidget(rbZip);
    layouts->addStretch(1);
    ml->addLayout(layouts);
    pcLayout = new QStackedWidget(tsMethod);
    auto* files = new QWidget(pcLayout);
    rgFileMode = new TRadioGroup(_("Directory structure"), files);
    rgFileMode->setObjectName(u"rgFileMode"_s);
    // The position of an item is the number stored as the task's target mode, so the order must
    // not change; the fourth item is dmRoot, 3.
    rgFileMode->SetItems({_("Separate directories for drives"),
                          _("Full original directory structure"),
                          _("One directory without full path"), _("Separated by root directory")});
    rgProcessing = new TRadioGroup(_("File processing"), files);
    rgProcessing->setObjectName(u"rgProcessing"_s);
    rgProcessing->SetItems(
        {_("Copy without compression"), _("Compress as zip"), _("Compress as gz")});
    auto* fml = new QVBoxLayout(files);
    fml->setContentsMargins(0, 0, 0, 0);
    auto* groups = new QHBoxLayout;
    groups->addWidget(rgFileMode, 1);
    groups->addWidget(rgProcessing, 1);
    fml->addLayout(groups);
    fml->addStretch(1);
    auto* zip = new QWidget(pcLayout);
    rgZipMode = new TRadioGroup(_("Zip archives"), zip);
    rgZipMode->setObjectName(u"rgZipMode"_s);
    // Item positions plus dmZipOne give the target mode: the third item, index 2, becomes 6,
    // dmZipDrives.
    rgZipMode->SetItems({_("All files into one zip archive"), _("Separated by root directory"),
                         _("Separated by drive and subdirectory"), _("Separated by subdirectory")});
    edZipName = new QLineEdit(zip);
    edZipName->setObjectName(u"edZipName"_s);
    edZipName->setToolTip(_("Name of the zip archive"));
    btnZipPlaceholder
        = glyphButton(u"list-add"_s, "btnZipPlaceholder", _("Insert placeholder"), zip);
    auto* zl = new QGridLayout(zip);
    zl->setContentsMargins(0, 0, 0, 0);
    zl->setHorizontalSpacing(gap / 2);
    zl->addWidget(rgZipMode, 0, 0, 1, 2);
    zl->addWidget(NewBuddyLabel(_("Name of zip archive:"), edZipName, zip), 1, 0, 1, 2);
    zl->addWidget(edZipName, 2, 0);
    zl->addWidget(btnZipPlaceholder, 2, 1);
    zl->setColumnStretch(0, 1);
    pcLayout->addWidget(files);
    pcLayout->addWidget(zip);
    ml->addWidget(pcLayout);
    cbVerify = new QCheckBox(_("Verify files after backup"), tsMethod);
    cbVerify->setObjectName(u"cbVerify"_s);
    cbEncrypt = new QCheckBox(_("Encrypt files"), tsMethod);
    cbEncrypt->setObjectName(u"cbEncrypt"_s);
    cbEncrypt->setToolTip(_("Encrypt the files with AES"));
    auto* options = new QHBoxLayout;
    options->addWidget(cbVerify);
    options->addWidget(cbEncrypt);
    options->addStretch(1);
    ml->addLayout(options);
    buttonRow(ml, tsMethod, nextButton(tsMethod), true);
    connect(rbFiles, &QRadioButton::clicked, this, &TWizardDialog::LayoutClick);
    connect(rbZip, &QRadioButton::clicked, this, &TWizardDialog::LayoutClick);
    connect(rgZipMode, &TRadioGroup::Click, this, &TWizardDialog::ZipModeClick);
    connect(btnZipPlaceholder, &QPushButton::clicked, this, [this] {
        const QString ph = SelectPlaceholder(BottomLeftPos(btnZipPlaceholder), ptTime, QString());
        if (!ph.isEmpty())
            edZipName->insert(ph);
    });

    // ---- step 5: schedule
    QVBoxLayout* tl = newPage(_("Schedule"), tsSchedule);
    tl->addWidget(NewText(_("Shall the backup be started automatically?"), tsSchedule));
    rbNoSchedule = NewRadio(_("No"), "rbNoSchedule", tsSchedule);
    rbSchedule = NewRadio(_("Using following time schedule"), "rbSchedule", tsSchedule);
    tl->addWidget(rbNoSchedule);
    tl->addWidget(rbSchedule);
    gbSchedule = new QWidget(tsSchedule);
    gbSchedule->setObjectName(u"gbSchedule"_s);
    cbAutoMode = new QComboBox(gbSchedule);
    cbAutoMode->setObjectName(u"cbAutoMode"_s);
    cbAutoMode->setToolTip(_("When the backup is started"));
    // Each item after one blank, so that its text does not stick to the frame.
    for (const QString& mode :
         {_("Never"), _("Always on logon"), _("Daily on logon"), _("Daily at selected time"),
          _("Always on logoff"), _("On first logon"), _("On first logoff"), _("By request")})
        cbAutoMode->addItem(u' ' + mode);
    tpTime = new QTimeEdit(gbSchedule);
    tpTime->setObjectName(u"tpTime"_s);
    tpTime->setDisplayFormat(u"HH:mm"_s);
    lblTime = NewBuddyLabel(_("Start backup at"), tpTime, gbSchedule);
    cbWeekdays = new TCheckComboBox(gbSchedule);
    cbWeekdays->setObjectName(u"cbWeekdays"_s);
    cbWeekdays->setToolTip(_("Days of the week"));
    for (int day = 1; day <= 7; ++day)
        cbWeekdays->AddChecked(GetLongDayName(day) + u'|' + GetShortDayName(day), true);
    QStringList shortDays;
    for (int day = 1; day <= 7; ++day)
        shortDays << GetShortDayName(day);
    // Room for every day's name, with the arrow beside them.
    cbWeekdays->setMinimumWidth(fontMetrics().horizontalAdvance(shortDays.join(u',')) + gap * 6);
    lblWeekdays = NewBuddyLabel(_("On weekdays:"), cbWeekdays, gbSchedule);
    cbResume = new QCheckBox(_("Run on next logon if scheduled start was missed"), gbSchedule);
    cbResume->setObjectName(u"cbResume"_s);
    auto* gl = new QGridLayout(gbSchedule);
    gl->setContentsMargins(gap * 2, 0, 0, 0);
    gl->setHorizontalSpacing(gap);
    gl->addWidget(NewBuddyLabel(_("Start mode:"), cbAutoMode, gbSchedule), 0, 0);
    gl->addWidget(cbAutoMode, 0, 1);
    gl->addWidget(lblTime, 1, 0);
    gl->addWidget(tpTime, 1, 1, Qt::AlignLeft);
    gl->addWidget(lblWeekdays, 2, 0);
    gl->addWidget(cbWeekdays, 2, 1);
    gl->addWidget(cbResume, 3, 0, 1, 3);
    gl->setColumnStretch(2, 1);
    // Rows of hidden fields take no room from the others.
    gl->setRowStretch(4, 1);
    tl->addWidget(gbSchedule);
    btnDone = NewButton(_("Done"), u"ok"_s, tsSchedule);
    btnDone->setObjectName(u"btnDone"_s);
    buttonRow(tl, tsSchedule, btnDone, true);
    connect(rbNoSchedule, &QRadioButton::clicked, this, &TWizardDialog::ScheduleClick);
    connect(rbSchedule, &QRadioButton::clicked, this, &TWizardDialog::ScheduleClick);
    // The index is cast straight to TAutoStart, so the items above must keep the order of that
    // enumeration. The activated signal reports only the user's choice; code that sets the index
    // has to call ShowAutoStartMode as well.
    connect(cbAutoMode, &QComboBox::activated, this,
            [this](int index) { ShowAutoStartMode(TAutoStart(index)); });
    connect(btnDone, &QPushButton::clicked, this, &TWizardDialog::DoneClick);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->addWidget(pcPages, 1);

    // The buttons with a glyph only are as wide as they need.
    for (TNvButton* button : {btnSelectDir, btnDestPlaceholder, btnVolume, btnZipPlaceholder})
        button->setFixedWidth(button->sizeHint().height() + gap * 2);
}

int TWizardDialog::Step() const
{
    return pcPages->currentIndex();
}

void TWizardDialog::ShowStep(int step)
{
    // Keeps the number within the pages, since it is used as an index into the button list below.
    step = std::clamp(step, int(stStart), int(stSchedule));
    pcPages->setCurrentIndex(step);
    // Enter moves on, as the page's own forward button does.
    FForwardButtons.at(step)->setDefault(true);
    // An empty destination page opens the directory dialog by itself, but only once the window is
    // on screen. If the user cancels it, the field stays empty and CheckDestination stops the next
    // step.
    if (step == stDestination && rbLocal->isChecked() && edDestDir->text().trimmed().isEmpty()
        && isVisible())
        SelectTargetDir();
}

// Returns the modal result. With a result other than mrDone the task keeps its settings, except
// that NewTaskName has been emptied. Everything a former run left in the controls and members is
// set anew first, so the same window can run again.
int TWizardDialog::Execute(TBackupTask& BuTa)
{
    // 1. the controls
    ShowStep(stStart);
    lblTitle->setText(ProgramTitleText(3));
    rbLocal->setChecked(true);
    pcDestKind->setCurrentIndex(0);
    for (int i = 0; i < cbFolders.size(); ++i)
        cbFolders.at(i)->setChecked((DefaultFolderMask & (1 << i)) != 0);
    lbDirs->clear();
    rbFiles->setChecked(true);
    pcLayout->setCurrentIndex(0);
    rgFileMode->SetItemIndex(dmDrives);
    const int compMode = ProgramSettings.CopySettings.CompMode;
    // The program setting is mapped to the three choices: 0 is no compression, 2 is gz, and every
    // other value selects zip.
    rgProcessing->SetItemIndex(compMode == 0 ? 0 : compMode == 2 ? 2 : 1);
    rgZipMode->SetItemIndex(0);
    edZipName->clear();
    edZipName->setEnabled(true);
    cbVerify->setChecked(false);
    cbEncrypt->setChecked(false);
    rbNoSchedule->setChecked(true);
    gbSchedule->setEnabled(false);
    cbAutoMode->setCurrentIndex(asNone);
    ShowAutoStartMode(asNone);
    const QTime now = QTime::currentTime();
    tpTime->setTime(QTime(now.hour(), now.minute()));
    // Must come after ShowAutoStartMode, which ticks only Monday for asNone.
    cbWeekdays->SetSelected(AllWeekdays);
    AtNr = -1;

    // 2. the destination proposal
    edDestDir->setText(BuTa.TargetDir);
    FtpPar = BuTa.FtpSettings;
    // The directory of the given settings is replaced by a proposal, so the FTP server's root is
    // not what the user starts with.
    FtpPar.Directory = u"Backup"_s;
    ShowFtpAddress();
    (BuTa.FtpTarget ? rbFtp : rbLocal)->setChecked(true);
    // Checking the button from code does not run DestKindClick, so the matching form is chosen
    // here.
    pcDestKind->setCurrentIndex(BuTa.FtpTarget ? 1 : 0);
    BuTa.NewTaskName.clear();
    LastPath.clear();
    Pwd.clear();
    FName.clear();

    // 3. the run
    const int result = ExecModal();
    if (result != mrDone)
        return result;
    BuTa.NewTaskName = FName;
    BuTa.TargetDir = edDestDir->text().trimmed();
    BuTa.FtpTarget = rbFtp->isChecked();
    // FTP settings are replaced only for an FTP target; the local directory above is stored in
    // either case.
    if (BuTa.FtpTarget)
        BuTa.FtpSettings = FtpPar;
    BuTa.DirList = DirListText();
    BuTa.TargetMode = TargetMode();
    // Starts from an empty set, so options the task had before do not survive. Compression flags
    // are added for separate files only, as a zip layout already shows in TargetMode.
    BuTa.Options = TBackupOptions();
    if (rbFiles->isChecked()) {
        if (rgProcessing->ItemIndex() == 1)
            BuTa.Options.Include(boZipComp);
        else if (rgProcessing->ItemIndex() == 2)
            BuTa.Options.Include(boGzComp);
    }
    if (cbVerify->isChecked())
        BuTa.Options.Include(boVerify);
    if (cbEncrypt->isChecked())
        BuTa.Options.Include(boEncrypt);
    BuTa.EncPwd = Pwd;
    // With dmZipRoot the field holds a note instead of a name, and with separate files a name has
    // no use; both store an empty one.
    BuTa.ZipName = rbFiles->isChecked() || BuTa.TargetMode == dmZipRoot
        ? QString()
        : edZipName->text().trimmed();
    BuTa.AutoNr = AtNr;
    BuTa.AutoMode = FAutoMode;
    const QTime time = tpTime->time();
    // The time is stored as a fraction of a day: 06:00 is 360 of 1440 minutes and gives 0.25,
    // 18:00 gives 0.75.
    BuTa.AutoTime = (time.hour() * 60 + time.minute()) / double(24 * 60);
    BuTa.AutoDays = cbWeekdays->Selected() & AllWeekdays;
    BuTa.Resume = cbResume->isChecked();
    return result;
}

// The item index is raised to 0 when no choice is selected, so the result stays between 0 and 7
// and the first layout of the group is taken.
int TWizardDialog::TargetMode() const
{
    if (rbFiles->isChecked())
        return std::max(rgFileMode->ItemIndex(), 0);
    // The zip layouts in the order of their numbers.
    return dmZipOne + std::max(rgZipMode->ItemIndex(), 0);
}

QStringList TWizardDialog::Dirs() const
{
    QStringList dirs;
    for (int i = 0; i < lbDirs->count(); ++i)
        dirs << lbDirs->item(i)->text();
    return dirs;
}

QString TWizardDialog::DirListText() const
{
    return ListToCommaText(Dirs());
}

// ---- step 2

void TWizardDialog::DestKindClick()
{
    const bool ftp = rbFtp->isChecked();
    pcDestKind->setCurrentIndex(ftp ? 1 : 0);
    // With no server known yet, the settings window opens at once. The test for the active window
    // keeps it from opening while this one is in the background.
    if (ftp && isActiveWindow() && edFtp->text().isEmpty())
        EditFtp();
}

void TWizardDialog::ShowFtpAddress()
{
    // An empty host gives an empty field, which CheckDestination and DestKindClick read as "no
    // server chosen".
    edFtp->setText(FtpPar.Host.isEmpty() ? QString() : FtpUrl(FtpPar));
}

void TWizardDialog::EditFtp()
{
    // Edited as a copy, so FtpPar changes only when the settings are accepted. Otherwise the
    // wizard returns to the local form, even if a server had been entered earlier.
    TFtpParams par = FtpPar;
    if (EditFtpSettings(par, true, TFtpDialog::pgGeneral)) {
        FtpPar = par;
        ShowFtpAddress();
        return;
    }
    rbLocal->setChecked(true);
    pcDestKind->setCurrentIndex(0);
}

// Replaces the field by a directory the user picks, and keeps the volume label form where it still
// fits. A cancelled dialog leaves the field alone.
void TWizardDialog::SelectTargetDir()
{
    const QString field = edDestDir->text().trimmed();
    QString label, rest;
    const bool volumeForm = SplitVolumePath(field, label, rest);
    QString start = PathBeforePlaceholder(field);
    QString volume;
    // Browsing starts at the part before a placeholder. When that part is empty or
    // ResolveVolumePath answers 2, no start directory is proposed.
    if (start.isEmpty() || ResolveVolumePath(start, volume, true) == 2)
        start.clear();
    else
        start = GetExistingParentDir(start, QString());
    QString dir = start;
    if (!BrowseDirectory(_("Select destination directory"), false, false, GetDocumentsDir(), dir))
        return;
    const bool root = IsDriveRootDir(dir);
    // A root keeps its delimiter, since on Windows "D:" alone means the current directory of that
    // drive.
    dir = IsRootDir(dir) ? dir : WithoutTrailingDelimiter(dir);
    // The label is put back only if the chosen directory lies on the drive that the label stands
    // for at present; on another drive it would name the wrong volume.
    if (volumeForm) {
        const QString labelDrive = ExtractFileDrive(ResolvedVolumePath(field, false));
        if (!labelDrive.isEmpty() && SameDirName(labelDrive, ExtractFileDrive(dir)))
            dir = PathWithVolumeLabel(dir, label);
    }
    if (root)
        dir = AddPath(dir, u"Backup"_s);
    edDestDir->setText(dir);
}

// Gives the user one chance to choose a directory and then reports whether the field is filled.
// The placeholder and volume buttons need an existing path to work on.
bool TWizardDialog::EnsureDestDir()
{
    if (!edDestDir->text().trimmed().isEmpty())
        return true;
    InfoDialog(_("Please select a destination directory for your backup!"));
    SelectTargetDir();
    return !edDestDir->text().trimmed().isEmpty();
}

void TWizardDialog::InsertDestPlaceholder()
{
    if (!EnsureDestDir())
        return;
    const QString ph = SelectPlaceholder(BottomLeftPos(btnDestPlaceholder), ptTime, QString());
    if (ph.isEmpty())
        return;
    // A cursor at the very start without a selection is taken as a field not yet edited, so the
    // placeholder goes to the end and not in front of the drive. Otherwise it goes in at the
    // cursor or replaces the selection.
    if (edDestDir->cursorPosition() == 0 && !edDestDir->hasSelectedText())
        edDestDir->setText(edDestDir->text() + ph);
    else
        edDestDir->insert(ph);
}

void TWizardDialog::ToggleVolume()
{
    if (!EnsureDestDir())
        return;
    // An empty answer means that there is no other form of the path, and the text stays as it is.
    const QString toggled = ToggleVolumePath(edDestDir->text().trimmed());
    if (!toggled.isEmpty())
        edDestDir->setText(toggled);
}

bool TWizardDialog::CheckDestination()
{
    const bool ftp = rbFtp->isChecked();
    if ((ftp ? edFtp->text() : edDestDir->text()).trimmed().isEmpty()) {
        ErrorDialog(_("Please select a destination directory for your backup!"));
        return false;
    }
    // For FTP an empty directory counts as the root; a local destination may be given by drive or
    // by label, and IsVolumeRoot knows both.
    const bool root
        = ftp ? FtpPar.Directory.trimmed().isEmpty() : IsVolumeRoot(edDestDir->text().trimmed());
    // A root is not refused but has to be confirmed; answering no keeps the user on the page.
    return !root
        || ConfirmDialog(_("Root folder selected as backup destination!\r\nThis can result in "
                           "loss of data in certain circumstances.\r\nA new, empty folder is "
                           "recommended for the backup.\r\nContinue anyway?"));
}

// ---- step 3

void TWizardDialog::AddDir(const QString& dir)
{
    // Empty or already listed directories are dropped without a message, so the user directories
    // can be added a second time without doubling. The comparison takes the text as it stands,
    // which is why AddDirClick strips the trailing delimiter first.
    if (dir.isEmpty() || Dirs().contains(dir))
        return;
    lbDirs->addItem(dir);
}

void TWizardDialog::AddDirClick(bool programData)
{
    QString dir = programData ? GetSpecialFolder(CSIDL_COMMON_APPDATA)
                              : GetExistingParentDir(LastPath, GetDocumentsDir());
    if (!BrowseDirectory(_("Select directory to be backed up"), false, false, GetDocumentsDir(),
                         dir))
        return;
    dir = IsRootDir(dir) ? dir : WithoutTrailingDelimiter(dir);
    // A visit to the program data leaves LastPath alone, so the next ordinary selection starts
    // where the user last picked a directory.
    if (!programData)
        LastPath = dir;
    AddDir(dir);
}

void TWizardDialog::AddUserDirsClick()
{
    // A folder that is not found gives a message, and the loop goes on with the next ticked box.
    for (int i = 0; i < cbFolders.size(); ++i) {
        if (!cbFolders.at(i)->isChecked())
            continue;
        const QString dir = UserFolderPath(TUserFolder(i));
        if (dir.isEmpty())
            ErrorDialog(
                SafeFormat(_("Directory for \"%s\" not found!"), {cbFolders.at(i)->text()}));
        else
            AddDir(dir);
    }
}

void TWizardDialog::RemoveClick()
{
    const QList<QListWidgetItem*> selected = lbDirs->selectedItems();
    if (selected.isEmpty() || !ConfirmDialog(_("Remove selected directories from list?")))
        return;
    // Deleting a list item also takes it out of its QListWidget. Only entries of the list go; the
    // directories on disk are not touched.
    qDeleteAll(selected);
}

bool TWizardDialog::CheckDirectories()
{
    const QStringList dirs = Dirs();
    if (dirs.isEmpty()) {
        ErrorDialog(_("You must select at least one directory for backup!"));
        return false;
    }
    if (rbLocal->isChecked()) {
        // The field may name the volume by its label. It is resolved to a drive path first, so
        // that it can be compared with the listed directories. An FTP destination has no local
        // path and skips this test.
        const QString dest = ResolvedVolumePath(edDestDir->text().trimmed(), false);
        for (const QString& dir : dirs) {
            if (dest.startsWith(dir, Qt::CaseInsensitive)) {
                ErrorDialog(_("Overlapping of source and destination directories is not "
                              "allowed!"));
                return false;
            }
        }
    }
    return true;
}

// ---- step 4

void TWizardDialog::LayoutClick()
{
    pcLayout->setCurrentIndex(rbZip->isChecked() ? 1 : 0);
}

// Keeps the name field in step with the zip layout. dmZipRoot takes no name, so the field is
// locked and shows a note in its place.
void TWizardDialog::ZipModeClick()
{
    if (TargetMode() == dmZipRoot) {
        edZipName->setEnabled(false);
        edZipName->setText(_("<root directory>"));
        return;
    }
    edZipName->setEnabled(true);
    // A Windows file name cannot contain "<", so a text starting with it is the note from above
    // and must not stay as the archive's name. A translation of the note has to keep that first
    // character.
    if (edZipName->text().startsWith(u'<'))
        edZipName->clear();
}

// Selects the layout that separates by drive, which passes both tests for several directories. The
// user stays on the page and sees the new choice before going on.
void TWizardDialog::SetLayoutAfterError()
{
    if (rbFiles->isChecked()) {
        rgFileMode->SetItemIndex(dmDrives);
    } else {
        // 6 - 4 = 2, the third item of the group. ZipModeClick is called by hand, so that the name
        // field follows the new layout.
        rgZipMode->SetItemIndex(dmZipDrives - dmZipOne);
        ZipModeClick();
    }
}

// Tests whether the chosen layout can hold the selected directories without mixing them up. It
// needs the results of both earlier pages; each failure shows one message and returns false.
bool TWizardDialog::CheckMethod()
{
    const QStringList dirs = Dirs();
    const int mode = TargetMode();
    // A single directory cannot clash with another one, so both layout tests are left out for it.
    if (dirs.size() > 1) {
        if (mode == dmRoot || mode == dmZipRoot) {
            QStringList names;
            // These layouts keep only the last part of a path: C:\Work\Data and D:\Old\Data would
            // both be stored as Data.
            for (const QString& dir : dirs)
                names << ExtractLastDir(dir);
            // Sorting brings equal names side by side, and adjacent_find compares neighbours only.
            names.sort();
            if (std::adjacent_find(names.cbegin(), names.cend()) != names.cend()) {
                ErrorDialog(SafeFormat(_("The selected method \"%s\" requires\r\nunique names of "
                                         "the last subdirectory of each selected path!"),
                                       {_("Separated by root directory")}));
                SetLayoutAfterError();
                return false;
            }
        } else if (mode != dmDrives && mode != dmZipDrives) {
            // The modes 1, 2, 4 and 7 come here. They do not separate by drive, so every directory
            // must lie on the drive of the first: C:\Docs together with D:\Docs is refused.
            const QString drive = ExtractFileDrive(dirs.first());
            for (const QString& dir : dirs) {
                if (!SameDirName(ExtractFileDrive(dir), drive)) {
                    ErrorDialog(SafeFormat(
                        _("If a task contains more than one source drive, you must "
                          "use\r\neither the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                        {_("As separate files"), _("Separate directories for drives"),
                         _("Into zip archive(s)"), _("Separated by drive and subdirectory")}));
                    SetLayoutAfterError();
                    return false;
                }
            }
        }
    }
    if (rbLocal->isChecked() && mode != dmDrives && mode != dmZipDrives && mode != dmZipSubDir) {
        const QString dest = ResolvedVolumePath(edDestDir->text().trimmed(), false);
        const QString destDrive = ExtractFileDrive(dest);
        // Either the destination equals its drive part or its parent does. A destination without a
        // drive part is not held against the sources.
        const bool inRoot = !destDrive.isEmpty()
            && (SameDirName(dest, destDrive) || SameDirName(GetParentDir(dest), destDrive));
        if (inRoot && std::any_of(dirs.cbegin(), dirs.cend(), [&destDrive](const QString& dir) {
                return SameDirName(ExtractFileDrive(dir), destDrive);
            })) {
            ErrorDialog(SafeFormat(_("Your destination is the root directory of the source "
                                     "drive!\r\nSelect another destination path or the backup "
                                     "method \"%s\"!"),
                                   {_("Separate directories for drives")}));
            return false;
        }
    }
    // The dmZipRoot layout is left out because its field is locked and shows only the note.
    if (rbZip->isChecked() && mode != dmZipRoot && edZipName->text().trimmed().isEmpty()) {
        ErrorDialog(_("No name specified for zip archive!"));
        return false;
    }
    return true;
}

// ---- step 5

void TWizardDialog::ScheduleClick()
{
    if (rbSchedule->isChecked()) {
        // Asked again at each click on the button, so the number fits the slots in use at that
        // moment. AtNr goes into the task as AutoNr, where -1 stands for no schedule.
        AtNr = WizardServices().GetFreeAutoTask();
        if (AtNr >= 0) {
            gbSchedule->setEnabled(true);
            cbAutoMode->setCurrentIndex(asDailyAt);
            ShowAutoStartMode(asDailyAt);
            return;
        }
        ErrorDialog(_("The maximum number of 16 backup schedules is exceeded!"));
        // Setting the button from code does not call this method again. Control runs on into the
        // lines below, which reset the page exactly as a click on "No" does.
        rbNoSchedule->setChecked(true);
    }
    gbSchedule->setEnabled(false);
    cbAutoMode->setCurrentIndex(asNone);
    ShowAutoStartMode(asNone);
    AtNr = -1;
}

// The only place that sets FAutoMode, the value stored in the task. It also shows the fields the
// mode uses and gives them fresh defaults, so a time or weekdays entered for another mode are lost
// on a change.
void TWizardDialog::ShowAutoStartMode(TAutoStart mode)
{
    FAutoMode = mode;
    // One time field serves two modes: the start time for asDailyAt, proposed as the present
    // minute, and the earliest time for asLogoff, proposed as 08:00.
    const bool time = mode == asDailyAt || mode == asLogoff;
    lblTime->setVisible(time);
    tpTime->setVisible(time);
    if (mode == asDailyAt) {
        lblTime->setText(_("Start backup at"));
        const QTime now = QTime::currentTime();
        tpTime->setTime(QTime(now.hour(), now.minute()));
    } else if (mode == asLogoff) {
        lblTime->setText(_("Start backup not before"));
        tpTime->setTime(QTime(8, 0));
    }
    const bool days
        = mode == asDailyAt || mode == asWeekly || mode == asWeekDay || mode == asByRequest;
    lblWeekdays->setVisible(days);
    cbWeekdays->setVisible(days);
    // Daily starts and starts by request begin with all seven days; the remaining modes begin with
    // Monday alone.
    cbWeekdays->SetSelected(mode == asDailyAt || mode == asByRequest ? AllWeekdays : Monday);
    const bool resume = days && mode != asByRequest;
    cbResume->setVisible(resume);
    // Cleared when hidden, because Execute reads the box without regard to the mode. For asLogoff
    // it is hidden and unticked, for asDailyAt shown and ticked.
    cbResume->setChecked(resume);
}

// The name is chosen in a copy, so a refused dialog leaves FName unchanged and the wizard open on
// its last page. mrDone is set only here, once a file name is known.
void TWizardDialog::DoneClick()
{
    QString name = FName;
    if (!WizardServices().SelectSaveName(name))
        return;
    FName = name;
    done(mrDone);
}

// Checks the current page and moves on by one, or returns false and stays. A user who goes back to
// change an entry passes the later checks again on the way forward.
bool TWizardDialog::NextClick()
{
    switch (Step()) {
    case stDestination:
        if (!CheckDestination())
            return false;
        break;
    case stDirectories:
        if (!CheckDirectories())
            return false;
        break;
    case stMethod:
        if (!CheckMethod())
            return false;
        gbSchedule->setEnabled(rbSchedule->isChecked());
        // A password from an earlier pass is dropped first, so that unticking the encryption after
        // going back leaves none in the task.
        Pwd.clear();
        if (cbEncrypt->isChecked()) {
            QString pwd;
            if (NewUnicodePassword(_("File encryption"), pwd, true, false,
                                   ProgramSettings.OtherSettings.MinPwdLength))
                Pwd = pwd;
        }
        break;
    // The start and schedule pages have forward buttons of their own and do not come through here.
    default:
        return false;
    }
    ShowStep(Step() + 1);
    return true;
}

void TWizardDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(u"qv-intro.html"_s);
        return;
    }
    TProgramDialog::keyPressEvent(event);
}

void TWizardDialog::showEvent(QShowEvent* event)
{
    TProgramDialog::showEvent(event);
    // The whole text of a cut entry is no hint: it shows whatever the tool-tip setting, so the
    // list's filter goes before the one that holds hints back.
    lbDirs->viewport()->removeEventFilter(this);
    // Qt asks the filter installed last first. Removing and adding it again after the base class
    // has handled the event puts this one in front each time the window is shown.
    lbDirs->viewport()->installEventFilter(this);
}

bool TWizardDialog::eventFilter(QObject* watched, QEvent* event)
{
    // An entry wider than the list shows its whole text under the mouse.
    if (watched == lbDirs->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QListWidgetItem* item = lbDirs->itemAt(help->pos());
        // An item's rectangle is as wide as its text: the list's own width tells.
        const QRect rect = item ? lbDirs->visualItemRect(item) : QRect();
        // The left edge takes horizontal scrolling into account. With the edge at 0 and a text 300
        // pixels wide in a view of 280, 300 exceeds 276 and the hint appears.
        if (item
            && rect.left() + lbDirs->fontMetrics().horizontalAdvance(item->text())
                > lbDirs->viewport()->width() - 4)
            QToolTip::showText(help->globalPos(), item->text(), lbDirs->viewport());
        else
            QToolTip::hideText();
        // The event ends here for entries that fit as well, so no later filter shows a hint of its
        // own over the list.
        return true;
    }
    return TProgramDialog::eventFilter(watched, event);
}

// Uses a fresh window for one run and returns its result; the caller must look for mrDone before
// using the answers in BuTa.
int RunWizard(TBackupTask& BuTa)
{
    TWizardDialog dialog;
    return dialog.Execute(BuTa);
}

} // namespace qv
