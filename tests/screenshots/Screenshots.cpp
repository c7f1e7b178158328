// Writes a picture of every window of the library in the light and the dark look, for a person
// to look at: qv_screenshots <folder> [groups]. Each window is shown as its callers show it,
// with some input typed where that is part of the look. A picture that is blank, or that looks
// the same in both looks, is reported and makes the program fail.

#include "../main/restore/ui/ConfirmShots.h"
#include "base/BuConsts.h"
#include "base/CertInfo.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/TextFilter.h"
#include "base/TimePeriod.h"
#include "controls/CharTableDlg.h"
#include "controls/CheckBoxes.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/CryptPwdDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/InputStringDlg.h"
#include "controls/InputTextDlg.h"
#include "controls/ListSelectDlg.h"
#include "controls/LogonDlg.h"
#include "controls/MemoDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/NvButtons.h"
#include "controls/PasswordDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/Schedule.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StatWind.h"
#include "controls/StyleUtils.h"
#include "controls/StyledCombo.h"
#include "controls/TextEingabeDlg.h"
#include "controls/TimeSlotDlg.h"
#include "controls/WindowPrompts.h"
#include "editor/EditorSettings.h"
#include "editor/MethodSettings.h"
#include "editor/OptionPages.h"
#include "editor/SourceList.h"
#include "editor/TypeLists.h"
#include "editor/ui/BackupForm.h"
#include "engine/PreviewList.h"
#include "engine/RunProgress.h"
#include "engine/ui/Anzeige.h"
#include "maintenance/ui/CleanupDialog.h"
#include "maintenance/ui/VerifyDialog.h"
#include "platform/DateTime.h"
#include "restore/ui/RestoreWindow.h"
#include "services/Mailer.h"
#include "services/ui/DownloadDlg.h"
#include "shell/MainProgram.h"
#include "shell/ToolTasks.h"
#include "shell/ui/AppListDlg.h"
#include "shell/ui/AutoBackupPage.h"
#include "shell/ui/BackupPage.h"
#include "shell/ui/BuMain.h"
#include "shell/ui/DeleteTaskDialogs.h"
#include "shell/ui/InfoDlg.h"
#include "shell/ui/MainPages.h"
#include "shell/ui/QvDateDlg.h"
#include "shell/ui/QvStart.h"
#include "shell/ui/StartDlg.h"
#include "shell/ui/StartImmDlg.h"
#include "shell/ui/TaskbarMenu.h"
#include "task/SecCopies.h"
#include "task/ui/AccountDlg.h"
#include "task/ui/ConfirmDelDirDlg.h"
#include "task/ui/ConfirmDeleteDlg.h"
#include "task/ui/ExtProgDlg.h"
#include "task/ui/FilterDlg.h"
#include "task/ui/FtpDirDlg.h"
#include "task/ui/FtpDlg.h"
#include "task/ui/FtpProxyDlg.h"
#include "task/ui/LogDlg.h"
#include "task/ui/MailDlg.h"
#include "task/ui/MailTestDlg.h"
#include "task/ui/PhDirDlg.h"
#include "task/ui/PreviewDlg.h"
#include "task/ui/RestBakDlg.h"
#include "task/ui/SelectFilesDlg.h"
#include "task/ui/ShortcutDlg.h"
#include "task/ui/ShowFilesDlg.h"
#include "task/ui/SuffixDlg.h"
#include "task/ui/TimeCompareDlg.h"
#include "task/ui/Wizard.h"

#include "EngineDoubles.h"
#include "FtpServers.h"
#include "MainPageDoubles.h"
#include "PrivateHome.h"
#include "ShellDoubles.h"
#include "TaskFixture.h"
#include "WhenShown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <utility>

using namespace qv;

namespace {

// Shared by the whole run: main sets OutDir once, as an absolute path, before any group of windows
// is shown, and Save builds each file name from it. The folder has to exist by then, because Save
// creates none.
QString OutDir;
// The look being shot. main sets it together with UseDarkStyle before each round; Save takes from
// it both the "-light" or "-dark" ending of the file and the map that keeps the picture, so the
// flag and the style must change together.
bool Dark = false;
// Counts the calls of Fail over both rounds. main turns any value but 0 into exit code 1.
int Failures = 0;
// Every picture by name and look, to compare the looks at the end.
QMap<QString, QImage> Shots[2];

// Reports and counts a problem but does not stop, so one bad window does not cost the pictures
// after it. A caller that cannot go on has to return by itself; in a void function that is often
// written as "return Fail(...)".
void Fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    ++Failures;
}

// Compares each pixel with the top left one and stops at the first that differs. A window with
// content is therefore decided after a few pixels, and the whole image is read only when it really
// has a single colour.
bool Blank(const QImage& image)
{
    // A null image has no pixel (0, 0) to compare with, so it is sorted out before pixel() is
    // called and counts as blank.
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Writes one picture and keeps it for the comparison in main. A blank picture is reported but
// still written, so that it can be looked at. The name must be unique among all groups: a second
// picture of the same name and look replaces the first, both on disk and in the map.
void Save(const QImage& image, const QString& name)
{
    const QString file = OutDir + u'/' + name
        + (Dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + QStringLiteral(".png");
    if (Blank(image))
        Fail(QStringLiteral("blank picture: ") + file);
    if (!image.save(file))
        Fail(QStringLiteral("cannot write ") + file);
    // Index 0 holds the light pictures and 1 the dark ones. The key is the name without the ending
    // of the look, which is what lets main find the partner of a picture.
    Shots[Dark ? 1 : 0].insert(name, image);
}

// A window and a pop-up of it side by side in one picture.
void SaveBeside(const QImage& left, const QImage& right, const QString& name)
{
    // The sheet is as wide as both pictures and a gap of 10 pixels, and as high as the taller one.
    // A window of 300 x 200 beside a pop-up of 150 x 260 gives 460 x 260, with the pop-up starting
    // at x = 310.
    QImage sheet(left.width() + right.width() + 10, qMax(left.height(), right.height()),
                 QImage::Format_ARGB32);
    // A new QImage of a given size has undefined pixels. Without the fill, the gap and the area
    // below the shorter picture would show whatever was in memory.
    sheet.fill(Dark ? Qt::black : Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width() + 10, 0, right);
    // The painter has to let go of the sheet before Save reads it and stores a copy.
    painter.end();
    Save(sheet, name);
}

// Takes the picture of a widget in its present state. It can be called several times on one open
// window, with clicks or typing in between, as long as each call gets its own name.
void Shoot(QWidget& widget, const QString& name)
{
    // Layout changes and repaints caused by the last click or key are only posted events. They are
    // worked off first, or the picture would show the state before them.
    QCoreApplication::processEvents();
    // grab() lets the widget paint itself into a pixmap, so nothing that covers it on the screen
    // gets into the picture. Its pop-up lists are windows of their own and are missing from it;
    // these are grabbed separately. The conversion to QImage gives the pixel access that Blank and
    // the comparison need.
    Save(widget.grab().toImage(), name);
}

// A pop-up menu beside its submenu Caption, each opened as the user opens it.
void ShootMenu(QMenu* menu, const QString& caption, const QString& name)
{
    // The text of the action must match the caption to the letter. An action of that text without
    // a submenu leaves sub null and is reported just like a missing one.
    QMenu* sub = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == caption)
            sub = action->menu();
    if (!sub) {
        Fail(QStringLiteral("no submenu ") + caption);
        return;
    }
    // popup() returns at once, unlike exec(), so the function itself has to wait until the menu is
    // on the screen before it grabs it.
    menu->popup(QPoint(20, 20));
    if (!QTest::qWaitForWindowExposed(menu))
        Fail(QStringLiteral("menu not shown: ") + name);
    QCoreApplication::processEvents();
    const QImage left = menu->grab().toImage();
    // Places the submenu 20 pixels to the right of the menu: with a menu 200 pixels wide, which
    // covers x = 20 to 220, it opens at x = 240.
    sub->popup(QPoint(40 + left.width(), 20));
    if (!QTest::qWaitForWindowExposed(sub))
        Fail(QStringLiteral("submenu not shown: ") + name);
    QCoreApplication::processEvents();
    const QImage right = sub->grab().toImage();
    // Both menus are closed before the picture is put together, the submenu first, so that no open
    // pop-up is left to take the input of the next step.
    sub->hide();
    menu->hide();
    SaveBeside(left, right, name);
}

// Runs Action on the modal window of class D once it is shown and active, and closes it after;
// a window that is not shown is reported.
template<class D> void WhenShown(std::function<void(D*)> action)
{
    // Has to be called before the statement that opens the window, because that statement does not
    // return until the window is closed. The two callbacks handle the window found and the window
    // missed. An action may call WhenShown again for a second window that it opens itself.
    test::WhenShown<D>(
        [action](D* dialog) {
            dialog->activateWindow();
            // Focus frames, the text cursor and the selection look different in an inactive
            // window, so activation is awaited. If it does not come in time, the failure is
            // counted and the action still runs.
            if (!QTest::qWaitForWindowActive(dialog))
                Fail(QStringLiteral("window not active"));
            action(dialog);
            // An action may have closed the window itself, as the ones in DateWindow do; then
            // there is nothing left to close. Otherwise the window ends as cancelled, which lets
            // the blocked call in the group return. The cast calls done() through QDialog, where
            // it is public and virtual, so an override in D still runs.
            if (dialog->isVisible())
                static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        },
        [] {
            // The class name comes from the meta object of D, as there is no window to ask.
            Fail(QStringLiteral("window not shown: ")
                 + QString::fromLatin1(D::staticMetaObject.className()));
        });
}

void ClickRadio(QAbstractButton* button)
{
    // Clicks on the indicator at the left edge. A radio button stretched by its layout reacts only
    // on its indicator and text, so a click on its centre, the default of mouseClick, could miss.
    // A real click also sends the signals that setChecked would leave out.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
}

// Fixed position handed to the dialogs that are opened at a given point, so that they get the same
// place in both rounds.
const QPoint Pos(200, 150);

TDateTime Day(int y, int m, int d)
{
    // TDateTime counts days from 30 December 1899, with the time of day as the fraction. Day(1900,
    // 1, 1) is 2 and Day(2020, 1, 1) is 43831; adding 0.5 gives noon, as DateWindow does. An
    // invalid date gives 0, because daysTo returns 0 for it.
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// --- The windows

void PasswordWindows()
{
    // The same variable is passed by the three password windows that work on a QString;
    // CryptPwdDlg gets a byte array of its own.
    QString pwd = QStringLiteral("Tr0ub4dor&3");
    // The pattern of nearly all groups: first WhenShown with the work to do, then the call that
    // opens the modal window and blocks. In the other order the call would wait for a user.
    WhenShown<TNewPwdDialog>([](TNewPwdDialog* d) {
        Shoot(*d, QStringLiteral("NewPwdDlg"));
        // The second picture is taken from the same open window after the click, so the two differ
        // just by what the button changes.
        QTest::mouseClick(d->btnShow, Qt::LeftButton);
        Shoot(*d, QStringLiteral("NewPwdDlg-shown"));
    });
    NewUnicodePassword(QStringLiteral("Password of the task file"), pwd, true, true, 8);
    WhenShown<TNewPwdDialog>([](TNewPwdDialog* d) {
        QTest::keyClicks(d->edtPwd, QStringLiteral("summer2024"));
        Shoot(*d, QStringLiteral("NewPwdDlg-once"));
    });
    EditUnicodePasswordAt(CenterOnMainForm, QStringLiteral("FTP password"), pwd);

    QByteArray bytes;
    WhenShown<TCryptPwdDialog>([](TCryptPwdDialog* d) {
        QTest::keyClicks(d->edtPwd, QStringLiteral("secret"));
        Shoot(*d, QStringLiteral("CryptPwdDlg"));
    });
    AskEncryptionPassword(QStringLiteral("Daily backup"),
                          QStringLiteral("The task encrypts its files: enter the password"), bytes,
                          8);

    WhenShown<TPasswordDialog>([](TPasswordDialog* d) {
        QTest::keyClicks(d->edtPwd, QStringLiteral("secret"));
        Shoot(*d, QStringLiteral("PasswordDlg"));
    });
    // Empties the password of the windows before, so that this window is not handed the old text
    // in addition to what the action types.
    pwd.clear();
    ShowPasswordWindow({CenterOnMainForm, QStringLiteral("Encrypted backup"),
                        QStringLiteral("Enter the password to restore\n/home/user/Backup/Daily"),
                        true},
                       pwd);
}

void CertificateWindows()
{
    // Each entry is one window: the name of its picture, whether the certificate has run out, and
    // the server names it was issued for. All are checked against the same server,
    // ftp.example.org, so the names alone decide about a match.
    const struct
    {
        const char* Name;
        bool Expired;
        QStringList Names;
    } cases[] = {
        {"ConfirmCert",
         false,
         {QStringLiteral("ftp.example.org"), QStringLiteral("*.example.org")}},
        {"ConfirmCert-expired", true, {QStringLiteral("ftp.example.org")}},
        // A certificate of another server: the warning below the names.
        {"ConfirmCert-othername", false, {QStringLiteral("mail.example.net")}},
    };
    for (const auto& c : cases) {
        TCerticateInfo info;
        info.Version = 3;
        info.SerialNumber = QStringLiteral("727914364538167237480812961418223456789012345");
        info.Server = QStringLiteral("ftps://ftp.example.org:990");
        info.Names = c.Names;
        info.Issuer = QStringLiteral("/C=DE/O=Example Trust/CN=Example CA");
        info.Fingerprint = QStringLiteral("0F:1E:2D:3C:4B:5A:69:78:87:96:A5:B4:C3:D2:E1:F0");
        // 31 times "AB:" and a final "CD" make 32 pairs of hex digits, the length of a SHA-256
        // digest. The text is 95 characters long and shows whether the window has room for a full
        // fingerprint.
        info.Sha256Fingerprint = QStringLiteral("AB:").repeated(31) + QStringLiteral("CD");
        // Counted from today, so the certificate stays valid or expired whenever the program runs:
        // 200 days ahead, or 2 days ago for the expired case. The date seen in the picture moves
        // along with the day of the run.
        info.ValidUntil = Now() + (c.Expired ? -2 : 200);
        const QString name = QString::fromLatin1(c.Name);
        // The name is captured by value, as the lambda does not run here but later, from inside
        // ConfirmCertificate.
        WhenShown<TConfirmCertDialog>([name](TConfirmCertDialog* d) { Shoot(*d, name); });
        ConfirmCertificate(info);
    }
}

void TimeWindows()
{
    // One window gives three pictures. The first is taken before any click and shows the mode
    // passed in p; each of the others follows a click on another mode.
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog* d) {
        Shoot(*d, QStringLiteral("TimeSlotDlg-span"));
        ClickRadio(d->rbTmLastDays);
        Shoot(*d, QStringLiteral("TimeSlotDlg-days"));
        ClickRadio(d->rbTmToday);
        Shoot(*d, QStringLiteral("TimeSlotDlg-today"));
    });
    // The period that the window opens with. It is filled below the WhenShown call but still in
    // time, since the action does not run before SelectTimeSlot shows the window.
    TTimePeriod p;
    p.Mode = tmSpan;
    p.TmRef = trBoth;
    p.Days = 5;
    p.DayTime = 0.25;
    p.Dat1 = Day(2020, 1, 1);
    p.Dat2 = Day(2020, 2, 1);
    SelectTimeSlot(p);

    WhenShown<TScheduleDialog>([](TScheduleDialog* d) {
        Shoot(*d, QStringLiteral("Schedule"));
        d->cbFull->showPopup();
        // The open list of a combo box is a top-level window of its own. view()->window() leads to
        // it, and grabbing the dialog would not show it.
        Shoot(*d->cbFull->view()->window(), QStringLiteral("Schedule-days"));
        // An open pop-up takes the mouse, so the list has to be closed before the next click is
        // meant for the dialog.
        d->cbFull->hidePopup();
        ClickRadio(d->rgSched->Button(0));
        Shoot(*d, QStringLiteral("Schedule-none"));
    });
    TSchedule s;
    s.StepMode = 1;
    s.NumZyk = 14;
    s.SchedMode = smDiff2;
    s.AktZyk = 3;
    s.FullZyk = 4;
    s.LastZyk = 5;
    s.WeekZyk = 1;
    // Read as a TDateTime, 45000.5 is noon on 15 March 2023. A fixed moment keeps the window the
    // same on each run.
    EditAlternatingSchedule(45000.5, s);
}

void PlaceholderWindows()
{
    // Picks a button of a radio group by its index, with the click on the indicator that
    // ClickRadio uses as well. The pages below capture this lambda by reference, which holds
    // because they are used only inside this function.
    const auto choose = [](TPlaceholderGroup* group, int index) {
        QRadioButton* button = group->Button(index);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    };
    // "Date" and "Time" open the same kind of window, ptTime. They differ by Prepare alone, which
    // changes the choice in both groups before the picture; for the other pages it does nothing.
    const struct
    {
        const char* Name;
        TPhType Type;
        std::function<void(TPlaceHolderDialog*)> Prepare;
    } pages[] = {
        {"Date", ptTime, [](TPlaceHolderDialog*) {}},
        {"Time", ptTime,
         [&choose](TPlaceHolderDialog* d) {
             choose(d->DaPlaceHolderRG, 12);
             choose(d->TmPlaceHolderRG, 4);
         }},
        {"Path", ptPath, [](TPlaceHolderDialog*) {}},
        {"Mail", ptMail, [](TPlaceHolderDialog*) {}},
        {"PostEx", ptPostEx, [](TPlaceHolderDialog*) {}},
        {"BuLog", ptBuLog, [](TPlaceHolderDialog*) {}},
    };
    for (const auto& page : pages) {
        const QString name = QStringLiteral("Placeholder") + QString::fromLatin1(page.Name);
        // Copies the function out of the table, so that the action handed to WhenShown owns what
        // it calls.
        const auto prepare = page.Prepare;
        WhenShown<TPlaceHolderDialog>([name, prepare](TPlaceHolderDialog* d) {
            prepare(d);
            Shoot(*d, name);
        });
        SelectPlaceholder(Pos, page.Type, QStringLiteral("Backup"));
    }
}

void TextInputWindows()
{
    QStringList dirs
        = {QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Pictures/Holidays 2024"),
           QStringLiteral("/srv/backup"), QStringLiteral("//nas/share/backup")};
    WhenShown<TEditHistListDialog>(
        [](TEditHistListDialog* d) { Shoot(*d, QStringLiteral("EditHistList")); });
    // Passed by reference together with the list, so it needs a variable of its own. The value 1
    // stands for the second entry if counted from 0.
    int index = 1;
    EditStringList(Pos, QString(), QStringLiteral("Recent used directories:"), dirs, true, true,
                   index);

    QStringList history
        = {QStringLiteral("mail@example.org"), QStringLiteral("backup@example.org")};
    WhenShown<TInputTextDialog>(
        [](TInputTextDialog* d) { Shoot(*d, QStringLiteral("InputText")); });
    // Goes through several windows in turn: as the address here, as the text of InputString, and
    // with a new value as the list of masks for Memo.
    QString text = QStringLiteral("admin@example.org");
    InputTextWithHistory(Pos, QStringLiteral("Recipient"), QStringLiteral("Mail address:"), true,
                         QString(), &history, false, text);
    WhenShown<TCharTableDialog>([](TCharTableDialog* t) {
        QTest::keyClicks(t->leValue, QStringLiteral("41"));
        Shoot(*t, QStringLiteral("CharTable"));
    });
    SelectCharacter(Pos, QString());
    WhenShown<TInputStringDialog>(
        [](TInputStringDialog* d) { Shoot(*d, QStringLiteral("InputString")); });
    EditLineText(Pos, QStringLiteral("Rename task"), QStringLiteral("New name of the task:"), text);
    WhenShown<TMemoDialog>([](TMemoDialog* d) { Shoot(*d, QStringLiteral("Memo")); });
    // A list in comma text: entries are separated by commas, and one with a space in it stands in
    // quotes. It holds four masks, one of them with a space.
    text = QStringLiteral("*.tmp,*.bak,\"My Documents\",~*");
    EditCommaTextLines(Pos, QStringLiteral("Excluded files"),
                       QStringLiteral("One file mask per line:"), text);
    WhenShown<TTextEingabe>([](TTextEingabe* d) { Shoot(*d, QStringLiteral("TextEingabe")); });
    QString a = QStringLiteral("Server");
    QString b = QStringLiteral("backup.example.org");
    TSwitchMode sw = tsOn;
    // The temporary dialog lives until the end of the whole statement, that is, until Execute has
    // returned. The action can therefore use it while it is shown.
    TTextEingabe().Execute(Pos, QStringLiteral("Settings"), QStringLiteral("Name:"),
                           QStringLiteral("Value:"), QStringLiteral("Use secure connection"), a, b,
                           sw);
    // main never starts the event loop of the application, so objects given to deleteLater could
    // stay around. This deletes those now, for all receivers, before the next group begins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TextViewer(const QString& scratch)
{
    const QString file = scratch + QStringLiteral("/Daily.log");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("cannot write ") + file);
    // The UTF-8 byte order mark. The lines after it contain Greek, Japanese and accented letters,
    // a dash and a euro sign, and the mark tells a reader how these bytes are encoded.
    f.write("\xEF\xBB\xBF");
    // Three sections that start with "Qarvon -" and two error lines that start with "  *** ".
    // These are the very texts passed to ShowTextFile for its section and error buttons, so file
    // and call have to be changed together.
    f.write(QStringLiteral("Qarvon - Backup \"Daily\" 01.05.2024 10:00\n"
                           "  Copy: /home/u/\u03A9\u03BC\u03AD\u03B3\u03B1/\u65E5\u672C.txt\n"
                           "  *** Error: cannot open \"/home/u/na\u00EFve.doc\"\n"
                           "Qarvon - Backup \"Daily\" 02.05.2024 10:00\n"
                           "  Copy: /home/u/Stra\u00DFe.txt \u2013 done (5 \u20AC)\n"
                           "  *** Error: disk full\n"
                           "Qarvon - Backup \"Daily\" 03.05.2024 10:00\n"
                           "  Copy: nothing to do\n")
                .toUtf8());
    // Closing writes out what is still buffered. Otherwise the viewer could read an incomplete
    // file.
    f.close();
    // This viewer is not modal: the call returns with the window open, and the code works on it
    // directly without WhenShown.
    ShowTextFile(QStringLiteral("Show log file"), file, QStringLiteral("Previous section"),
                 QStringLiteral("Next section"), QStringLiteral("Qarvon -"),
                 QStringLiteral("Previous error"), QStringLiteral("Next error"),
                 QStringLiteral("  *** "), QStringLiteral("Log files|*.log|all|*.*"),
                 CenterOnMainForm, 0, stShow, 511, InitPrinterSettings(), 0);
    // The global pointer is how the open viewer is reached. If it is null, no window was made and
    // there is nothing to shoot.
    if (!ShowTextDialog)
        return Fail(QStringLiteral("no text viewer"));
    TShowTextDialog& d = *ShowTextDialog;
    d.PrevErrBtn->click();
    Shoot(d, QStringLiteral("ShowMemo"));
    // Opens the search window of the viewer, which is then filled and shot as a window of its own.
    d.SearchBtn->click();
    d.FindDialog->SetFindText(QStringLiteral("  *** "));
    Shoot(*d.FindDialog, QStringLiteral("ShowMemo-find"));
    // The viewer stays open after the call that showed it. It is deleted here so that no window of
    // the light round is left when the dark round comes to this group.
    delete ShowTextDialog.data();
}

// Both controls of the check boxes: the closed boxes and group boxes on the left, the open
// list on the right.
void CheckBoxes()
{
    const QStringList weekdays = {QStringLiteral("Monday|Mo"),    QStringLiteral("Tuesday|Tu"),
                                  QStringLiteral("Wednesday|We"), QStringLiteral("Thursday|Th"),
                                  QStringLiteral("Friday|Fr"),    QStringLiteral("Saturday|Sa"),
                                  QStringLiteral("Sunday|Su")};
    // Lives on the stack and is the parent of the controls made below with new, so it deletes them
    // at the end of the function.
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* focused = new TCheckComboBox(&form);
    auto* plain = new TCheckComboBox(&form);
    auto* disabled = new TCheckComboBox(&form);
    // All three boxes get the same entries and the same selection, so the picture shows just the
    // differences in state: with focus, with a caption of its own, and disabled.
    for (TCheckComboBox* c : {focused, plain, disabled}) {
        for (const QString& day : weekdays)
            c->AddChecked(day, false);
        // 0x15 is binary 10101, so bits 0, 2 and 4 are set. In the order of the list these are
        // Monday, Wednesday and Friday.
        c->SetSelected(0x15);
        layout->addWidget(c);
    }
    plain->SetCaption(QStringLiteral("Every weekday"));
    disabled->setEnabled(false);
    // One group box is checked and one is not, with the same contents, to show the inner controls
    // in both states side by side.
    for (bool checked : {true, false}) {
        auto* box = new TCheckGroupBox(checked ? QStringLiteral("Run before the backup")
                                               : QStringLiteral("Run after the backup"),
                                       &form);
        auto* inner = new QVBoxLayout(box);
        inner->addWidget(new QLineEdit(QStringLiteral("/usr/local/bin/mount-nas"), box));
        inner->addWidget(new QCheckBox(QStringLiteral("Wait for the end"), box));
        box->SetChecked(checked);
        layout->addWidget(box);
    }
    form.resize(260, 300);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        Fail(QStringLiteral("window not shown"));
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        Fail(QStringLiteral("window not active"));
    // The focus shows only in an active window, which is why the form is activated and awaited
    // before. The events are then worked off so that the focus is painted.
    focused->setFocus();
    QCoreApplication::processEvents();
    // The form is grabbed while the list is still closed; the list is opened after that and
    // grabbed on its own.
    const QImage left = form.grab().toImage();
    focused->showPopup();
    QWidget* popup = focused->view()->window();
    if (!QTest::qWaitForWindowExposed(popup))
        Fail(QStringLiteral("window not shown"));
    // Makes the third entry, Wednesday, the current one, so the picture has a highlighted row
    // without a mouse over the list.
    focused->view()->setCurrentIndex(focused->model()->index(2, 0));
    const QImage right = popup->grab().toImage();
    focused->hidePopup();

    SaveBeside(left, right, QStringLiteral("CheckBoxes"));
}

void StatusWindows()
{
    // A reference to a window that other code reaches by the same function: the mailer below grabs
    // it too while it sends. That is why it is hidden at the end of its use here and not
    // destroyed.
    TStatusWindow& w = StatusWindow();
    // Returns with the window open, so the calls that follow can fill it in the normal flow,
    // without WhenShown.
    w.ShowStatus(QPoint(10, 10), QStringLiteral("Restore"), QString(), true, -1);
    // A long path with one folder name of 40 letters, to show what the window does with a text
    // that does not fit its line.
    w.SetStatus(QStringLiteral("/home/user/") + QString(40, QLatin1Char('d'))
                + QStringLiteral("/some/very/long/folder/names/that/go/on/and/on/file.txt"));
    w.SetInfo(QStringLiteral("1,234 of 5,678 files"));
    w.SetProgress(40);
    Shoot(w, QStringLiteral("StatWind"));
    w.hide();

    // The window object exists before WhenShown is called. That is fine, because the action waits
    // for it to be shown, which Execute does.
    TfrmShow text;
    WhenShown<TfrmShow>([](TfrmShow* d) { Shoot(*d, QStringLiteral("TextWindow")); });
    text.Execute(QStringLiteral("sh -c ls"),
                 QStringLiteral("Daily.buj\nWeekly.buj\nQarvon.ini\nQvErrors.log"), 0);
}

void DownloadWindow()
{
    // Stands in for a real download: nothing is loaded here, the progress is simply set to 42.
    // Finish ends the display after the picture.
    TDownload d;
    d.Start(QStringLiteral("Download file"),
            QStringLiteral("https://update.example.org/qarvon/download/qv-setup-x64-64.exe"),
            QStringLiteral("/home/user/Downloads/qv-setup-x64-64.exe"));
    d.Progress(42);
    Shoot(d, QStringLiteral("DownloadDlg"));
    d.Finish();
}

void LogonWindow()
{
    WhenShown<TLogonDialog>([](TLogonDialog* d) {
        QTest::keyClicks(d->PwdEdit, QStringLiteral("secret"));
        Shoot(*d, QStringLiteral("LogonDlg"));
    });
    // Both texts are passed by reference, the user name filled in and the password empty; the
    // action types the password into the open window.
    QString user = QStringLiteral("administrator"), pwd;
    AskLogon(QStringLiteral("Install the update"),
             QStringLiteral("The update must be installed by a user with administrator rights. "
                            "Enter the name and password of such an account."),
             true, user, pwd);
}

void MessageBoxes()
{
    // The boxes are what the windowed prompt service shows.
    TWindowPrompts prompts;
    // The service is a local object, and the prompt functions reach it through this pointer. It
    // must be taken back before the function ends, as the last line does, or the pointer would
    // outlive the object.
    SetPromptService(&prompts);
    // Indexed by the value of the message type. The order of the names must follow TMsgDialogType
    // from mdtInformation to mdtCustom, and that range must start at 0 and have no gaps; a new
    // type in between needs a name here.
    const char* names[] = {"information", "warning", "error",       "confirm", "confirmerror",
                           "retry",       "cancel",  "yesnocancel", "custom"};
    for (int type = mdtInformation; type <= mdtCustom; ++type) {
        const QString name = QStringLiteral("MessageBox-") + QLatin1String(names[type]);
        WhenShown<TShowMsgDialog>([name](TShowMsgDialog* d) { Shoot(*d, name); });
        // The messages of the standard types carry a caption before the "|" and three lines of
        // text, split by line breaks. The custom type gets one plain line.
        const QString msg = type == mdtCustom
            ? QStringLiteral("Shows the files of the last backup run.")
            : QStringLiteral("Caption|The destination folder \"/media/backup/Daily\" is not "
                             "available.\r\nInsert the medium and try again.\r\nThird line.");
        MessageDialogAt(CenterOnMainForm, msg, 0, TMsgDialogType(type), mbYes, dmActiveForm);
    }
    // The timed message is an ordinary QMessageBox, so the action has to wait for that class and
    // not for TShowMsgDialog.
    WhenShown<QMessageBox>([](QMessageBox* d) { Shoot(*d, QStringLiteral("TimedMessage")); });
    TimedMessageDlgStd(
        QString(), QStringLiteral("Error executing process|Stdout pipe creation failed"), mtWarning,
        MsgButton(mbRetry) | MsgButton(mbCancel), CenterOnScreen, 0, dmActiveForm);
    // Takes the service back while the local object still exists.
    SetPromptService(nullptr);
}

void ShellDirWindow(const QString& scratch)
{
    // Makes a small tree of its own: the folder "a" with a subfolder "b" and three files, and an
    // empty folder "c". A picture of real folders would differ from one machine to the next.
    const QString root = scratch + QStringLiteral("/folders");
    for (const char* sub : {"a/b", "c"})
        QDir().mkpath(root + u'/' + QLatin1String(sub));
    // The files get 1000, 2000 and 3000 bytes, so that they can be told apart by size as well as
    // by name.
    for (int i = 0; i < 3; ++i) {
        QFile file(root + QStringLiteral("/a/file %1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(1000 * (i + 1), 'x')))
            Fail(QStringLiteral("cannot write ") + file.fileName());
    }
    // Constructed before it is shown because the box for files has to be checked first. Execute
    // then opens this same object.
    TShellDirDialog d;
    d.cbxFiles->setChecked(true);
    WhenShown<TShellDirDialog>([](TShellDirDialog* w) {
        // QFileSystemModel reads folders in a thread of its own and reports each with
        // directoryLoaded. The spy is set up before the rows are counted, so a signal that comes
        // in between is not missed.
        QSignalSpy loaded(w->FileModel, &QFileSystemModel::directoryLoaded);
        // Goes on until the list has at least three rows. It also ends when no signal comes within
        // the time limit of wait(), so a folder that cannot be read does not hang the program.
        while (w->ShellListView->model()->rowCount(w->ShellListView->rootIndex()) < 3
               && loaded.wait())
            ;
        // The model sorts what it has read a moment later.
        for (int i = 0; i < 20; ++i) {
            // Waits for a pause of 50 ms without a new layout, which is taken as the end of
            // sorting. The limit of 20 rounds keeps the whole wait to about one second, even if
            // the model never settles.
            QSignalSpy sorted(w->FileModel, &QAbstractItemModel::layoutChanged);
            if (!sorted.wait(50))
                break;
        }
        Shoot(*w, QStringLiteral("ShellDirDlg"));
    });
    QString dir = root + QStringLiteral("/a");
    d.Execute(QStringLiteral("Pick"), false, true, true, root + QStringLiteral("/c"), dir);
}

} // namespace

// The windows of the backup task model.
void TaskWindows()
{
    // The default parts of the names of security copies. They are set in the program-wide settings
    // before the first window that may show them, and they stay set for the groups that follow.
    ProgramSettings.SecCopySettings
        = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"), QStringLiteral("sync")};
    TSecSettings bak;
    // Fills all fields with defaults first; only the suffix and the number of copies are then
    // changed for the picture.
    InitBakSecSettings(bak);
    bak.FileSuffix = QStringLiteral("bak-#");
    bak.MaxHist = 3;
    WhenShown<TSuffixDialog>([](TSuffixDialog* d) {
        Shoot(*d, QStringLiteral("SuffixDlg"));
        ClickRadio(d->rbRoot);
        d->cbUseBuDate->setChecked(true);
        Shoot(*d, QStringLiteral("SuffixDlg-bydate"));
    });
    EditBakSecSettings(boDefault, true, bak);
    TSecSettings sync;
    InitSyncSecSettings(sync);
    WhenShown<TSyncSuffixDialog>(
        [](TSyncSuffixDialog* d) { Shoot(*d, QStringLiteral("SyncSuffixDlg")); });
    EditSyncSecSettings(false, true, sync);
    WhenShown<TRestBakDialog>([](TRestBakDialog* d) { Shoot(*d, QStringLiteral("RestBakDlg")); });
    // Gets the two sets of options that the windows above have worked on, so those calls have to
    // come first.
    EditRestBakSettings(taRestore, QStringLiteral("Take security copies into account on restore"),
                        bak, sync, QString());
    TExternalProg pre {QStringLiteral("/usr/bin/rsync -a"), 1, ExtProgEnabled};
    TExternalProg post {QString(), 1, 0};
    int encrypt = 0;
    {
        // A dialog object of its own, because its history list has to be filled before it is
        // shown. The inner block ends its life before the next windows are opened.
        TAddProgramsDialog programs;
        programs.PreHistory = {QStringLiteral("/usr/bin/rsync -a"),
                               QStringLiteral("\"/opt/Backup Tools/mount-nas.sh\" --wait"),
                               QStringLiteral("/usr/local/bin/snapshot")};
        WhenShown<TAddProgramsDialog>([](TAddProgramsDialog* d) {
            Shoot(*d, QStringLiteral("ExtProgDlg"));
            // The pop-up menu of a history list beside the window, then the editor it opens.
            emit d->edPreCmdList->customContextMenuRequested(QPoint(20, 10));
            if (!QTest::qWaitForWindowExposed(d->pmCmdList))
                Fail(QStringLiteral("menu not shown"));
            // Marks the entry as the current one without starting it, so that the menu is shot
            // with a highlighted row.
            d->pmCmdList->setActiveAction(d->itEditList);
            QCoreApplication::processEvents();
            SaveBeside(d->grab().toImage(), d->pmCmdList->grab().toImage(),
                       QStringLiteral("ExtProgDlg-menu"));
            d->pmCmdList->hide();
            // A second WhenShown inside the action of the first: the menu entry opens a modal
            // editor on top of the dialog. It must be set up before trigger(), which does not
            // return until that editor is closed.
            WhenShown<TEditHistListDialog>([](TEditHistListDialog* e) {
                e->lbxStringList->setCurrentRow(1);
                Shoot(*e, QStringLiteral("ExtProgDlg-editlist"));
            });
            // Started after the menu is closed. At this point the program is inside the action of
            // the outer dialog, which stays open until the editor has been shot and closed.
            d->itEditList->trigger();
        });
        programs.Execute(QString(), pre, post, encrypt);
    }
    // These variables go by reference through the three calls below, so a later window starts with
    // what the earlier ones left in them.
    int mode = 2, diff = 2;
    bool dst = true;
    WhenShown<TTimeCompareDialog>(
        [](TTimeCompareDialog* d) { Shoot(*d, QStringLiteral("TimeCompareDlg")); });
    EditCompareSettings(Pos, false, true, false, mode, diff, dst);
    // An FTP destination with compression hides the size choices.
    WhenShown<TTimeCompareDialog>(
        [](TTimeCompareDialog* d) { Shoot(*d, QStringLiteral("TimeCompareDlg-nosize")); });
    EditCompareSettings(Pos, false, true, true, mode, diff, dst);
    // The restore asks for the tolerance and the rule only.
    WhenShown<TTimeCompareDialog>(
        [](TTimeCompareDialog* d) { Shoot(*d, QStringLiteral("TimeCompareDlg-reduced")); });
    EditTimeTolerance(Pos, diff, dst);

    QString user = QStringLiteral("backup");
    QString pwd = QStringLiteral("secret");
    WhenShown<TAccountDialog>([](TAccountDialog* d) { Shoot(*d, QStringLiteral("AccountDlg")); });
    EditAccount(QStringLiteral("Data backup"), AccountHint(QStringLiteral("//nas.local/backup")),
                user, pwd, false, false, 0);
    // The form with confirmation, which no caller uses yet.
    WhenShown<TAccountDialog>(
        [](TAccountDialog* d) { Shoot(*d, QStringLiteral("AccountDlg-confirm")); });
    EditAccount(QStringLiteral("Data backup"), AccountHint(QStringLiteral("//nas.local/backup")),
                user, pwd, true, true, 8);

    int logMode = 0x186;
    QString logName = QStringLiteral("%taskname%-%date%.log");
    // Three pictures of one window, in this order: as opened, then with the default name and the
    // second mode, then with the first mode.
    WhenShown<TLogDialog>([](TLogDialog* d) {
        Shoot(*d, QStringLiteral("LogDlg"));
        ClickRadio(d->rbDefault);
        ClickRadio(d->rgMode->Button(1));
        Shoot(*d, QStringLiteral("LogDlg-short"));
        ClickRadio(d->rgMode->Button(0));
        Shoot(*d, QStringLiteral("LogDlg-off"));
    });
    EditLogSettings(Pos, lkBackup, logMode, logName);
    WhenShown<TLogDialog>([](TLogDialog* d) { Shoot(*d, QStringLiteral("LogDlg-modeonly")); });
    EditLogMode(Pos, lkVerify, logMode);
}

// The backup wizard on each of its steps, with the choices that change a page's look.
void WizardWindows(const QString& scratch)
{
    // Answers the wizard's questions to the main program without opening anything: choosing a file
    // name returns false, and the free slot for an automatic task is 2 each time.
    class TSlots : public TWizardServices
    {
    public:
        bool SelectSaveName(QString&) override { return false; }
        int GetFreeAutoTask() override { return 2; }
    } services;
    // The wizard keeps only a pointer to this local object. It is set back to null after
    // RunWizard, before the object goes away.
    SetWizardServices(&services);
    const QString docs = scratch + QStringLiteral("/Documents");
    const QString pictures = scratch + QStringLiteral("/Pictures/Holidays 2024");
    // The two folders are really created, so that they exist when the wizard lists them. The third
    // entry added below, /var/lib/postgresql, is just a text.
    QDir().mkpath(docs);
    QDir().mkpath(pictures);
    TBackupTask task;
    task.TargetDir = QStringLiteral("/media/backup/Qarvon/%date%");
    InitFtpParams(task.FtpSettings);
    task.FtpSettings.Host = QStringLiteral("ftp.example.org");
    task.FtpSettings.Username = QStringLiteral("backup");
    // Jumps to the steps directly with ShowStep, so no page has to be filled in to get past it.
    // All pictures come from one window, and each choice stays in force for the steps after it.
    WhenShown<TWizardDialog>([docs, pictures](TWizardDialog* d) {
        Shoot(*d, QStringLiteral("WizardDlg-start"));
        d->ShowStep(TWizardDialog::stDestination);
        Shoot(*d, QStringLiteral("WizardDlg-destination"));
        ClickRadio(d->rbFtp);
        Shoot(*d, QStringLiteral("WizardDlg-ftp"));
        // Goes back to the local destination after the FTP picture, so that the later steps are
        // shown for a local backup.
        ClickRadio(d->rbLocal);
        d->ShowStep(TWizardDialog::stDirectories);
        d->lbDirs->addItems({docs, pictures, QStringLiteral("/var/lib/postgresql")});
        d->lbDirs->item(1)->setSelected(true);
        Shoot(*d, QStringLiteral("WizardDlg-directories"));
        d->ShowStep(TWizardDialog::stMethod);
        d->cbVerify->setChecked(true);
        Shoot(*d, QStringLiteral("WizardDlg-method"));
        ClickRadio(d->rbZip);
        d->edZipName->setText(QStringLiteral("QV-Zip-%date%"));
        Shoot(*d, QStringLiteral("WizardDlg-zip"));
        ClickRadio(d->rgZipMode->Button(1));
        Shoot(*d, QStringLiteral("WizardDlg-ziproot"));
        d->ShowStep(TWizardDialog::stSchedule);
        Shoot(*d, QStringLiteral("WizardDlg-schedule"));
        ClickRadio(d->rbSchedule);
        Shoot(*d, QStringLiteral("WizardDlg-daily"));
        // The value of the start mode is used as the row of the list, so the order of the rows
        // must follow TAutoStart.
        d->cbAutoMode->setCurrentIndex(asLogoff);
        // Choosing a row from code does not send the signal activated, which a user's choice does.
        // The page for the mode is therefore switched by this direct call.
        d->ShowAutoStartMode(asLogoff);
        Shoot(*d, QStringLiteral("WizardDlg-logoff"));
        d->cbAutoMode->setCurrentIndex(asWeekly);
        d->ShowAutoStartMode(asWeekly);
        Shoot(*d, QStringLiteral("WizardDlg-weekly"));
    });
    RunWizard(task);
    SetWizardServices(nullptr);
}

// The text filter dialog with a history, and the preview of a small source tree walked with the
// selection of a run.
void FilterWindows(const QString& scratch)
{
    // Three earlier filters are saved to a file of the scratch folder, and the filter dialog is
    // then pointed to that file. The history must be written first, and its section name must be
    // the same in both calls.
    const QString ini = scratch + QStringLiteral("/filter.ini");
    SaveHistoryToFile(ini, QStringLiteral("FileFilter"), QString(), true,
                      {QStringLiteral("*.doc|*.docx|*.odt"), QStringLiteral("+report*|!*.tmp"),
                       QStringLiteral("\\.(jpe?g|png)$")},
                      false);
    SetFilterHistoryIni(ini, QStringLiteral("FileFilter"));
    TTextFilter filter(true, true);
    filter.SetFilter(QStringLiteral("*.doc|*.txt"));
    filter.SetMode(fmInclude);
    WhenShown<TFilterDialog>([](TFilterDialog* d) {
        Shoot(*d, QStringLiteral("FilterDlg"));
        ClickRadio(d->rgEval->Button(1));
        ClickRadio(d->ExcMaskBtn);
        Shoot(*d, QStringLiteral("FilterDlg-and"));
        d->cbFilter->setEditText(QStringLiteral("*"));
        // As a regular expression "*" alone is invalid, because there is nothing before it to
        // repeat. The picture shows how the dialog looks with such an input.
        d->RegExpCB->click();
        Shoot(*d, QStringLiteral("FilterDlg-regex"));
    });
    EditTextFilterAt(Pos, QStringLiteral("Filter for filenames"), QStringLiteral("Backup files"),
                     true, true, filter);
    // Takes the history file away again, so that filter windows of later groups do not work with
    // the entries made for this one.
    SetFilterHistoryIni(QString(), QString());

    const QString root = scratch + QStringLiteral("/preview-src");
    // Eight files on three levels. Two of them end in .tmp, cache.tmp and docs/draft.tmp, which
    // gives the excluding filter below something to find.
    const QStringList files
        = {QStringLiteral("notes.txt"),      QStringLiteral("budget.ods"),
           QStringLiteral("cache.tmp"),      QStringLiteral("docs/letter.odt"),
           QStringLiteral("docs/draft.tmp"), QStringLiteral("docs/old/plan.odt"),
           QStringLiteral("photos/a.jpg"),   QStringLiteral("photos/b.jpg")};
    for (const QString& f : files) {
        const QString path = root + u'/' + f;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Each file has 1500 bytes, and a partial write is reported too, since the total size ends
        // up in the title of the preview.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1500, 'x')) != 1500)
            Fail(QStringLiteral("cannot write ") + path);
    }
    // A folder without files, to have one in the tree that is walked.
    QDir().mkpath(root + QStringLiteral("/empty"));
    TExtensionList entry(TTimePeriod {}, sdmNormal);
    entry.FFilter->SetFilter(QStringLiteral("*.tmp"));
    entry.FFilter->SetMode(fmExclude);
    entry.SubDirList.Add(root + QStringLiteral("/photos/"));
    TPreviewList list;
    int count = 0;
    qint64 size = 0;
    TSelectionRun run;
    test::TRecordingLog log;
    TFileSelection selection(run, log);
    // Walks the real folder tree and fills count, size and list by reference. It has to run before
    // the preview is opened, whose text and contents are these three.
    ListBackupFiles(selection, {}, root, QString(), QString(), false, count, size, list, entry);
    WhenShown<TShowFilePreview>([](TShowFilePreview* d) {
        Shoot(*d, QStringLiteral("PreviewDlg"));
        // The second picture shows all folders and the result of a search: "letter" occurs in one
        // file name, docs/letter.odt.
        ClickRadio(d->rgDirs->Button(pdAll));
        QTest::keyClicks(d->edSearch, QStringLiteral("letter"));
        d->btSearch->click();
        Shoot(*d, QStringLiteral("PreviewDlg-all"));
    });
    ShowSelectionPreview(
        QStringLiteral("Preview of backup selection"), root,
        QStringLiteral("%1 files totaling %2").arg(count).arg(SizeToStr(size, false)), 0, list);
}

// The small dialogs around the sources of a task, and the desktop-shortcut options.
void SourceWindows(const QString& scratch)
{
    WhenShown<TPhDirDialog>([](TPhDirDialog* d) { Shoot(*d, QStringLiteral("PhDirDlg")); });
    QString dir = QStringLiteral("%perspath%/Projects");
    SelectPlaceholderDir(Pos, QStringLiteral("Folder of the new source (placeholders allowed)"),
                         dir);
    WhenShown<TPhDirDialog>(
        [](TPhDirDialog* d) { Shoot(*d, QStringLiteral("PhDirDlg-nocaption")); });
    SelectPlaceholderDir(Pos, QString(), dir);

    const QString folder = scratch + QStringLiteral("/Documents");
    QDir().mkpath(folder + QStringLiteral("/Letters"));
    QDir().mkpath(folder + QStringLiteral("/Invoices 2026"));
    for (const char* name : {"budget.ods", "notes.txt", "photo-0001.jpg", "photo-0002.jpg",
                             "report final.pdf", ".settings"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(4321, 'x')))
            Fail(QStringLiteral("cannot write ") + file.fileName());
    }
    TTextFilter filter(true, true);
    // Names two of the files just created, so the dialog opens with a filter that fits the
    // contents of the folder.
    filter.SetFilter(QStringLiteral("notes.txt|budget.ods"));
    filter.SetMode(fmInclude);
    WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
        // Selects a fourth row by its index in addition. The folder has to list at least four
        // files for this, as item() returns null for a row that does not exist.
        d->FileListBox->item(3)->setSelected(true);
        Shoot(*d, QStringLiteral("SelectFilesDlg"));
    });
    SelectFilesOfDirAt(Pos, folder, filter);

    WhenShown<TShowFilesDialog>([](TShowFilesDialog* d) {
        Shoot(*d, QStringLiteral("ShowFilesDlg"));
        // The name is appended without a separator, so RootName has to end with one.
        d->ShowFolder(d->RootName + QStringLiteral("Letters"));
        Shoot(*d, QStringLiteral("ShowFilesDlg-below"));
    });
    ShowDirectoryFiles(QString(), folder);

    WhenShown<TConfirmDelDirDialog>([](TConfirmDelDirDialog* d) {
        d->cbConfirm->setChecked(true);
        Shoot(*d, QStringLiteral("ConfirmDelDirDlg"));
    });
    ConfirmRemoveDir(Pos,
                     QStringLiteral("/home/anna/Documents/Projects/2026/Customers/Northwind "
                                    "Traders/Contracts and offers/Signed"),
                     QStringLiteral("/media/anna/Backup/Qarvon/Daily/Documents"));
    qint32 delDirs = 1;
    WhenShown<TConfirmDeleteDialog>(
        [](TConfirmDeleteDialog* d) { Shoot(*d, QStringLiteral("ConfirmDeleteDlg")); });
    ConfirmSourceDelete(QStringLiteral("Qarvon - Daily.buj"), delDirs);

    QString shortcut = QStringLiteral("Qv-Bu-Daily");
    QString description = QStringLiteral("Daily backup of the documents");
    QString options = QStringLiteral(" /prompt:error /hide /end:shutdown /force");
    qint32 runAs = 0;
    qint32 autoTask = -1;
    WhenShown<TDesktopIconDialog>([](TDesktopIconDialog* d) {
        Shoot(*d, QStringLiteral("ShortcutDlg"));
        // Opens the list of automatic backups. It is a window of its own again, which is why it is
        // awaited and grabbed separately below.
        d->btAutoTask->click();
        QAbstractItemView* view = d->cbAutoTask->view();
        if (!QTest::qWaitForWindowExposed(view->window()))
            Fail(QStringLiteral("automatic-backup list not shown"));
        view->setCurrentIndex(view->model()->index(2, 0));
        QCoreApplication::processEvents();
        QImage sheet = d->grab().toImage();
        {
            // Paints the open list into the picture of the dialog at the place it has on the
            // screen. Its corner goes to global coordinates and from there to those of the dialog:
            // with the dialog at (100, 100) and the list at (140, 260) it is drawn at (40, 160).
            // What reaches beyond the dialog is cut off. The inner block ends the painter before
            // the picture is saved.
            QPainter painter(&sheet);
            painter.drawImage(d->mapFromGlobal(view->window()->mapToGlobal(QPoint())),
                              view->window()->grab().toImage());
        }
        Save(sheet, QStringLiteral("ShortcutDlg-autotask"));
        d->cbAutoTask->hidePopup();
    });
    ShortcutOptionsDialog(QStringLiteral("Create Desktop shortcut to start backups"),
                          QStringLiteral("\"/home/anna/Qarvon/Daily.buj\""),
                          QStringLiteral("\"2: Daily\",\"5: Photos to NAS\""), shortcut,
                          description, options, runAs, autoTask);
    WhenShown<TDesktopIconDialog>(
        [](TDesktopIconDialog* d) { Shoot(*d, QStringLiteral("ShortcutDlg-tasks")); });
    // The variables went by reference through the first call. The options are cleared so that the
    // window for several tasks does not start with those of the single one.
    options.clear();
    ShortcutOptionsDialog(QStringLiteral("Create Desktop shortcut to start backups"),
                          QStringLiteral("Daily.buj Photos.buj \"Mail profiles.buj\""), QString(),
                          shortcut, description, options, runAs, autoTask);
}

// The FTP settings on each page and tab, the proxy options, and the directory picker connected
// to a server of its own on 127.0.0.1.
void FtpWindows(const QString& scratch)
{
    TFtpParams par;
    // Sets all fields to their defaults, so that just the ones below have to be given.
    InitFtpParams(par);
    par.Host = QStringLiteral("ftp.example.org");
    par.Username = QStringLiteral("backup");
    par.Password = QStringLiteral("secret");
    par.Directory = QStringLiteral("/backup/%date%");
    par.SecureMode = 2;
    par.UseTimeOffset = true;
    par.Proxy = {QStringLiteral("gate.example.org"), QStringLiteral("fw"), QString(), 2121, 1};
    WhenShown<TFtpDialog>([](TFtpDialog* d) {
        Shoot(*d, QStringLiteral("FtpDlg"));
        d->cbSecure->showPopup();
        // The dialog and its open list are grabbed at the same moment but as two images, because
        // the list is not part of the dialog's own painting.
        SaveBeside(d->grab().toImage(), d->cbSecure->view()->window()->grab().toImage(),
                   QStringLiteral("FtpDlg-secure"));
        d->cbSecure->hidePopup();
        QTest::mouseClick(d->btnAdvanced, Qt::LeftButton);
        Shoot(*d, QStringLiteral("FtpDlg-advanced"));
        d->tcOptions->setCurrentIndex(1);
        Shoot(*d, QStringLiteral("FtpDlg-names"));
        // The certificate page is opened directly by its number in the dialog, not through a
        // button.
        d->ShowPage(TFtpDialog::pgCertificate);
        Shoot(*d, QStringLiteral("FtpDlg-certificate"));
        d->rbFingerprint->click();
        Shoot(*d, QStringLiteral("FtpDlg-fingerprint"));
    });
    EditFtpSettings(par, true, 0);

    // A copy, so that the password added for the proxy window does not get into the FTP settings.
    TFtpProxyParams proxy = par.Proxy;
    proxy.Password = QStringLiteral("fw-secret");
    WhenShown<TFtpProxyDialog>([](TFtpProxyDialog* d) {
        Shoot(*d, QStringLiteral("FtpProxyDlg"));
        d->cbShowPwd->click();
        Shoot(*d, QStringLiteral("FtpProxyDlg-shown"));
    });
    EditFtpProxy(proxy, true);

    // The picker needs a server to list folders from, and that server is a Python script. Without
    // the module the group ends here, with a failure counted; the pictures taken before are kept.
    if (!test::HavePython("pyftpdlib")) {
        Fail(QStringLiteral("python3-pyftpdlib is missing: no picture of the FTP picker"));
        return;
    }
    const QString root = scratch + QStringLiteral("/ftproot");
    for (const char* dir : {"backup/daily/2024", "backup/daily/2025", "backup/weekly",
                            "backup/Documents", "backup/photos/holidays"})
        QDir().mkpath(root + u'/' + QString::fromLatin1(dir));
    const QString script = scratch + QStringLiteral("/ftpserver.py");
    test::WriteFile(script, test::PyFtpServerScript);
    test::TServer server;
    // Start returns the port the server listens on; 0 or less means that it did not start. The
    // port goes into the request below, so the number need not be known beforehand.
    const int port
        = server.Start(test::Python,
                       {script, QStringLiteral("--root"), root, QStringLiteral("--cmdlog"),
                        scratch + QStringLiteral("/ftpcommands.log"), QStringLiteral("--password"),
                        QStringLiteral("pw")});
    if (port <= 0) {
        Fail(QStringLiteral("the FTP server for the picker did not start"));
        return;
    }
    TFtpDirRequest request;
    request.Host = QStringLiteral("127.0.0.1");
    request.Port = port;
    request.Username = QStringLiteral("tester");
    request.Password = QStringLiteral("pw");
    request.Directory = QStringLiteral("backup");
    WhenShown<TFtpDirDialog>([](TFtpDirDialog* d) {
        // The tree may be empty if the listing failed. top is then null, the loop does not run,
        // and the picture shows the window as it is.
        QTreeWidgetItem* top = d->tvSubDirs->topLevelItem(0);
        for (int i = 0; top && i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QStringLiteral("daily")) {
                // Opens the folder "daily" first and then makes its first subfolder the current
                // entry, so that the picture shows two levels and a selection.
                top->child(i)->setExpanded(true);
                d->tvSubDirs->setCurrentItem(top->child(i)->child(0));
            }
        Shoot(*d, QStringLiteral("FtpDirDlg"));
    });
    // Receives the choice of the picker. The server object is still alive here, as it was created
    // in the same scope before this call.
    QString chosen;
    SelectFtpDir(request, chosen);
}

// The run-progress window while a backup runs and at its end.
// A mailer that sends nothing: the first mail is refused for one recipient, the next ones go
// out. The status window is shot while the first mail is sent.
class TScreenshotMailer : public TmMailer
{
public:
    // Fails on each first of two calls and succeeds on each second: FSends is 0 and gives an
    // error, then 1 and succeeds, then 2 and gives an error again. MailWindows relies on this
    // order for the names of its two pictures.
    bool Send() override
    {
        // Without serving events: the result window is not due yet.
        if (FSends == 0)
            Save(StatusWindow().grab().toImage(), QStringLiteral("MailDlg-sending"));
        // Removes the errors of the call before. Without this a mail that goes out would still
        // carry the refusal of the previous one.
        FErrors.clear();
        if (FSends++ % 2 == 0) {
            // A result with two different kinds of error, so that the test window has more than
            // one line to show.
            FErrors << TSendError {seFailedRecipient, QStringLiteral("ops@example.org")}
                    << TSendError {seSmtp, QStringLiteral("554 5.7.1 Relay access denied")};
            return false;
        }
        return true;
    }

private:
    // Counts the calls of Send over the life of the mailer. It decides between success and failure
    // and marks the first call, during which the status window is shot.
    int FSends = 0;
};

// The mail settings with a test mail that fails and one that goes out, and the log of it.
void MailWindows(const QString& scratch)
{
    TMailData data;
    InitMailData(data);
    data.SMTP = QStringLiteral("mail.example.org");
    data.Username = QStringLiteral("backup");
    data.Password = QStringLiteral("secret");
    data.Sender = QStringLiteral("Backup robot");
    data.ReplyTo = QStringLiteral("backup@example.org");
    data.Recipients = QStringLiteral("admin@example.org,#ops@example.org,*holiday@example.org");
    data.Subject = QStringLiteral("%taskname%: %result%");
    data.Attachments = QStringLiteral("/var/log/dpkg.log,\"/home/user/My Files/notes.txt\"");
    data.SecureMode = stRequired;
    data.Port = 587;
    data.LogMode = mmError;
    data.ZipMode = zmYes;
    TMailMode mode = mmAlways;
    // The log folder is a program-wide setting. It points to the scratch folder while the window
    // is open, so that the log written below is found there, and it is put back afterwards.
    const QString savedLogDir = ProgramSettings.Directories.LogDir;
    ProgramSettings.Directories.LogDir = scratch;
    test::WriteFile(scratch + QStringLiteral("/QvSmtp.log"),
                    "220 mail.example.org ESMTP\nEHLO Quillon\n250-mail.example.org\n");
    // One mailer for both test mails, since its counter makes the first fail and the second
    // succeed. It is new in each round, so the light and the dark pictures see the same results.
    TScreenshotMailer mailer;
    WhenShown<TMailDialog>([](TMailDialog* d) {
        Shoot(*d, QStringLiteral("MailDlg"));
        d->cbSecure->showPopup();
        SaveBeside(d->grab().toImage(), d->cbSecure->view()->window()->grab().toImage(),
                   QStringLiteral("MailDlg-secure"));
        d->cbSecure->hidePopup();
        // The order of the names follows the results of TScreenshotMailer: error first, then
        // success.
        for (const char* name : {"MailTestDlg-error", "MailTestDlg"}) {
            // Set up before the click, because the click runs the whole test and does not return
            // until the result window has been closed.
            WhenShown<TMailTestDialog>(
                [name](TMailTestDialog* t) { Shoot(*t, QString::fromLatin1(name)); });
            QTest::mouseClick(d->btnTest, Qt::LeftButton);
        }
    });
    EditMailSettings(mailer, QStringLiteral("Data backup: Daily.buj"), data, mode);
    ProgramSettings.Directories.LogDir = savedLogDir;
}

void ProgressWindows()
{
    // The order of the three objects matters: each gets a reference to the one before, and they
    // are destroyed in the reverse order, the window first.
    TMainWindowServices main;
    TRunProgress progress(main);
    TZeigFortschritt w(progress);
    progress.WriteVersion(PrgVersion.Comments, QStringLiteral("User name: anna"));
    // Shows the window and returns. There is no run behind it: the calls that follow set by hand
    // what a running backup would report.
    progress.ShowProgress(nullptr, QStringLiteral("Daily"), QStringLiteral("Dest."),
                          QStringLiteral("/media/anna/Backup/Daily"),
                          poBackup | poAction | poPause | poMinimize, 0, 0, false);
    progress.SetAction(acCopy);
    progress.SetAction(acAddVerify);
    progress.SetSpeed(QStringLiteral("24.6 MB/s"));
    // The time is given in milliseconds: (12 * 60 + 5) * 1000 is 725,000, or 12 minutes and 5
    // seconds.
    progress.SetElapsedTime((12 * 60 + 5) * 1000);
    progress.SetTotalAmount(QStringLiteral("3.42 GB"));
    progress.SetTotalProgress(45);
    progress.SetStepProgress(62);
    progress.WriteStatus(1, QStringLiteral("1,234 of 5,678 files"));
    progress.WriteStatus(2, QStringLiteral("2 errors"));
    // A path too long for one line, with a file size of 18 MB given in bytes.
    progress.UpdatePrompt(ssFile, QString(),
                          QStringLiteral("/home/anna/Documents/Projects/2026/Quarterly reports/"
                                         "Sales and marketing/Summary of the third quarter.odt"),
                          18 * 1024 * 1024);
    Shoot(w, QStringLiteral("Anzeige-running"));
    // Must be connected before ShowStatus, which sends WaitStarted and then waits for the user to
    // press the button.
    QObject::connect(&progress, &TRunProgress::WaitStarted, &w, [&w, &progress] {
        // The zero timer puts the picture off until the waiting itself handles events, when the
        // final state is on the window. ButtonClick then ends the wait; without it ShowStatus
        // would not return.
        QTimer::singleShot(0, &w, [&w, &progress] {
            Shoot(w, QStringLiteral("Anzeige-done"));
            progress.ButtonClick();
        });
    });
    progress.ShowStatus(psWarning, QString(), QStringLiteral("Backup completed with warnings"),
                        QStringLiteral("5,678 files copied, 2 errors"), StatusRed, 0);
}

// The windows of the main program: its start dialog, splash screen and main window.
// The window around a page: it records nothing and shows nothing else.
class TScreenshotPageHost : public TMainPageHost
{
public:
    // Keeps a reference only, so the program has to outlive the host. BackupPageWindows declares
    // the program first for that reason.
    explicit TScreenshotPageHost(TMainProgram& program)
        : FProgram(program)
    {
    }
    TMainProgram& Program() const override { return FProgram; }
    TMainPage Page() const override { return mpBackup; }
    // The page under test calls these on the window around it. Here they do nothing, or answer
    // false, so the page can be shown alone without a main window.
    void ShowMainPage(TMainPage /*page*/) override { }
    void SetPageTitle(const QString& /*title*/) override { }
    void SetHelpContext(const QString& /*caption*/, int /*page*/) override { }
    void ShowBackupTasks() override { }
    void ShowAutoBackups(int /*slot*/) override { }
    void ShowTaskScheduler(int /*taskIndex*/) override { }
    bool SelectCurrentBackupTask() override { return false; }
    void UpdateSchedules(int /*selIndex*/) override { }
    bool KeepRunning() const override { return false; }
    void SetKeepRunning(bool /*on*/) override { }
    void ShowLog(const QString& /*logName*/, bool /*modal*/) override { }
    void CloseLogView() override { }

private:
    TMainProgram& FProgram;
};

void BackupPageWindows(const QString& scratch)
{
    const QString savedTaskDir = ActiveTaskDir;
    // Program-wide setting, put back at the end of the function. It ends with a slash because file
    // names are appended to it directly.
    ActiveTaskDir = scratch + QStringLiteral("/tasks/");
    QDir().mkpath(ActiveTaskDir);
    const QString dest = scratch + QStringLiteral("/Backup");
    QDir().mkpath(dest);
    const QString documents = ActiveTaskDir + QStringLiteral("Documents.buj");
    // A task with many features switched on, such as zip, encryption, a note, a program to run
    // afterwards and mail, so that the summary on the page has many lines to show.
    test::WriteTaskFixture(
        documents,
        {{QStringLiteral("destination"), dest},
         {QStringLiteral("layout"), 4},
         {QStringLiteral("form"), QStringLiteral("zip")},
         {QStringLiteral("encrypt"), 1},
         {QStringLiteral("zip_name"), QStringLiteral("Documents")},
         {QStringLiteral("method"), QStringLiteral("incremental")},
         {QStringLiteral("note"),
          QStringLiteral("\"Office documents, letters and mail\",\"Kept for one year\"")},
         {QStringLiteral("post"),
          QJsonObject {{QStringLiteral("command"), QStringLiteral("/usr/bin/true")},
                       {QStringLiteral("wait"), 0x2000}}},
         {QStringLiteral("security"), QJsonObject {{QStringLiteral("files"), true}}},
         {QStringLiteral("log"), QJsonObject {{QStringLiteral("mode"), 2}}},
         {QStringLiteral("sources"),
          QJsonArray {test::SourceFixture(QStringLiteral("/home/anna/Documents/"))}},
         {QStringLiteral("keys"),
          QJsonObject {{QStringLiteral("SendMail"), 1},
                       {QStringLiteral("LastBackup"), QStringLiteral("2026-12-01 10:00")}}}});
    // The other tasks named in the list of the page. Their files exist but hold no more than a
    // destination.
    for (const char* name : {"Photos.buj", "Mail.buj", "Server.buj"})
        test::WriteTaskFixture(ActiveTaskDir + QString::fromLatin1(name),
                               {{QStringLiteral("destination"), dest}});

    test::TRecordingServices services;
    test::TScriptedJobRunner jobs;
    TMainProgramEnvironment env;
    // The environment takes plain pointers to the two doubles, so these are declared before the
    // program and destroyed after it.
    env.Services = &services;
    env.Jobs = &jobs;
    TMainProgram program(env);
    program.SchedulerAvailable = true;
    // resize only makes room with null pointers; the loop below gives each slot its object. Slots
    // 0 and 3 get the task that is shown, the rest an empty name.
    program.AutoTasks.resize(AutoTaskSlots);
    for (int i = 0; i < AutoTaskSlots; ++i)
        program.AutoTasks[size_t(i)]
            = std::make_unique<TAutoTask>(i == 0 || i == 3 ? documents : QString());
    program.AutoTasks[0]->BuProcess = asDailyAt;
    // Five single bits, 31 together: five days of the week.
    program.AutoTasks[0]->WeekDay = 1 | 2 | 4 | 8 | 16;
    // A fixed date, Monday, 7 December 2026, at 18:30, so that the text of the next backup does
    // not depend on the day of the run.
    program.AutoTasks[0]->NextTime
        = DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 7), QTime(18, 30)));
    program.AutoTasks[3]->BuProcess = asLogoff;
    program.AutoTasks[3]->NextTime = program.AutoTasks[0]->NextTime;
    // The entries marked true are the headings of groups, the ones marked false are task files. A
    // heading stands directly before the tasks that belong to it.
    program.MyBackups
        = {{QStringLiteral("==> Every day"), true}, {QStringLiteral("Documents.buj"), false},
           {QStringLiteral("Mail.buj"), false},     {QStringLiteral("==> Once a week"), true},
           {QStringLiteral("Photos.buj"), false},   {QStringLiteral("Server.buj"), false}};
    program.CurrentTask = documents;
    // The comment colours of a new settings file.
    const TColor savedBg = ProgramSettings.ViewSettings.ComBgCol;
    const TColor savedFg = ProgramSettings.ViewSettings.ComFgCol;
    ProgramSettings.ViewSettings.ComBgCol = 0xA0FFFF;
    ProgramSettings.ViewSettings.ComFgCol = 255;
    TScreenshotPageHost host(program);
    // Created after the tasks, slots and colours have been set, since it reads them from the
    // program and the settings.
    TBackupPage page(host);
    page.resize(760, 500);
    page.SelectCurrentBackupTask();
    page.show();
    Shoot(page, QStringLiteral("BackupPage"));

    // A task file that is gone: the summary is empty and only "Edit" (as "New") is left.
    page.ShowBackupTaskSummary(QStringLiteral("Gone.buj"));
    Shoot(page, QStringLiteral("BackupPage-missing"));
    page.hide();
    // The colours and the task folder belong to the whole program, so later groups would work with
    // them if they were not put back.
    ProgramSettings.ViewSettings.ComBgCol = savedBg;
    ProgramSettings.ViewSettings.ComFgCol = savedFg;
    ActiveTaskDir = savedTaskDir;
}

void ShellWindows(const QString& scratch)
{
    const QString task = scratch + QStringLiteral("/Daily backup.buj");
    test::WriteTaskFixture(
        task,
        {{QStringLiteral("ftp"), true},
         {QStringLiteral("layout"), 4},
         {QStringLiteral("form"), QStringLiteral("zip")},
         {QStringLiteral("encrypt"), 1},
         {QStringLiteral("zip_name"), QStringLiteral("Daily")},
         {QStringLiteral("note"),
          QStringLiteral("\"Office documents and mail\",\"Photos of 2026\",\"Kept for one year\"")},
         {QStringLiteral("pre"),
          QJsonObject {{QStringLiteral("command"), QStringLiteral("/usr/bin/true")},
                       {QStringLiteral("wait"), 0x2000}}},
         {QStringLiteral("security"), QJsonObject {{QStringLiteral("files"), true}}},
         {QStringLiteral("sources"),
          QJsonArray {test::SourceFixture(QStringLiteral("/home/anna/Documents/"))}},
         {QStringLiteral("keys"),
          QJsonObject {{QStringLiteral("SendMail"), 1},
                       {QStringLiteral("LastBackup"), QStringLiteral("2026-12-01 10:00")}}},
         {QStringLiteral("sections"),
          QJsonObject {{QStringLiteral("Ftp"),
                        QJsonObject {{QStringLiteral("Host"), QStringLiteral("backup.example.net")},
                                     {QStringLiteral("SubDir"), QStringLiteral("anna/daily")}}}}}});
    TAutoTaskList autoTasks;
    // All slots exist, but only slot 2 refers to the task. The start dialog gets the list and can
    // find the task in it.
    for (int i = 0; i < AutoTaskSlots; ++i)
        autoTasks.push_back(std::make_unique<TAutoTask>(i == 2 ? task : QString()));
    autoTasks[2]->BuProcess = asByRequest;
    WhenShown<TStartDialog>([](TStartDialog* d) { Shoot(*d, QStringLiteral("StartDlg")); });
    ShowStartDialog(QStringLiteral("Qarvon"), task, &autoTasks);

    // The opposite case: a task with nothing but a destination. The same list is passed, in which
    // no slot names this task.
    const QString plain = scratch + QStringLiteral("/Photos.buj");
    test::WriteTaskFixture(plain,
                           {{QStringLiteral("destination"), QStringLiteral("/media/anna/Backup")}});
    WhenShown<TStartDialog>([](TStartDialog* d) { Shoot(*d, QStringLiteral("StartDlg-plain")); });
    ShowStartDialog(QStringLiteral("Qarvon"), plain, &autoTasks);

    test::TRecordingServices services;
    test::TScriptedJobRunner jobs;
    TMainProgramEnvironment env;
    env.Services = &services;
    env.Jobs = &jobs;
    TMainProgram program(env);
    // Saved because the pictures use a made-up user name, so that they do not show the account the
    // program runs under. It is set back at the end.
    const QString user = CurrentUserName;
    CurrentUserName = QStringLiteral("anna");
    // The comment colours and the task folder of a program that read its settings.
    const auto savedView = ProgramSettings.ViewSettings;
    ProgramSettings.ViewSettings.ComBgCol = 0xA0FFFF;
    ProgramSettings.ViewSettings.ComFgCol = 255;
    const QString savedTaskDir = ActiveTaskDir;
    // The folder where the two task files were written above, so the names in MyBackups lead to
    // real files.
    ActiveTaskDir = scratch + u'/';
    program.MyBackups = {{QStringLiteral("==> Every day"), true},
                         {QStringLiteral("Daily backup.buj"), false},
                         {QStringLiteral("Photos.buj"), false}};
    program.CurrentTask = task;
    for (int i = 0; i < AutoTaskSlots; ++i)
        program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    // The same slot 2 as in the list above, now in the program itself, with its name and a start
    // at logon. ShowAutoBackups(2) below opens the page on it.
    program.AutoTasks[2]->TaskPath = task;
    program.AutoTasks[2]->TaskName = QStringLiteral("Daily backup");
    program.AutoTasks[2]->BuProcess = asLogon;
    TBuMainForm form(program);
    // Replaces the query for printers by an empty list, so that the window does not depend on the
    // printers of the machine.
    form.PrinterNames = [] { return QStringList(); };
    form.ShowMainWindow(mpBackup);
    Shoot(form, QStringLiteral("BuMain"));
    form.ShowAutoBackups(2);
    Shoot(form, QStringLiteral("BuMain-auto"));
    // Back to the page of the data backups before the menus are opened, as the previous picture
    // left the window on the automatic ones.
    form.ShowMainPage(mpBackup);
    form.SetHelpContext(QStringLiteral("Data backups"), mpBackup);
    ShootMenu(form.pmMain, QStringLiteral("Help"), QStringLiteral("BuMain-menu"));
    ShootMenu(form.pmMain, QStringLiteral("Preferences"),
              QStringLiteral("BuMain-menu-preferences"));
    ShootMenu(form.pmUtils, QStringLiteral("External Restore program"),
              QStringLiteral("BuMain-utilities"));

    form.ShowSplash(PrgVersion.Comments, PrgVersion.Copyright, QStringLiteral("Starting Qarvon"));
    TStartScreen* splash = form.Splash();
    // The texts of the splash screen appear some time after the screen itself. A picture taken at
    // once could miss them, so the hint is awaited, and its absence is reported.
    if (!QTest::qWaitFor([splash] { return splash->laHint->isVisible(); }))
        Fail(QStringLiteral("splash texts not shown"));
    Shoot(*splash, QStringLiteral("QvStart"));
    // The splash and the main window are closed before the settings are put back, so that they do
    // not redraw with other values.
    form.CloseSplash();
    form.hide();
    CurrentUserName = user;
    ProgramSettings.ViewSettings = savedView;
    ActiveTaskDir = savedTaskDir;
}

// The windows of the notification area: the schedule summary at the corner of the work area,
// the information window with status lines and its file list, and the start-now question.
void TrayDialogs()
{
    WhenShown<TShowInfoDialog>(
        [](TShowInfoDialog* d) { Shoot(*d, QStringLiteral("InfoDlg-schedules")); });
    ShowScheduleInfoWindow(
        QStringLiteral("Quillon 6.4.0.3"),
        QStringLiteral("1st: Backup task: Daily backup\r\n     - Next backup: at every logon\r\n"
                       "2nd: Backup task: Photos\r\n     - Next backup: Monday, 08:00\r\n"
                       "B: Backup task: Mail\r\n     - Next backup: at logoff after 17:00"));
    // The lines of the status are added while the window is open, since the call that opens it
    // takes only the main text.
    WhenShown<TShowInfoDialog>([](TShowInfoDialog* d) {
        d->ShowStatus(QStringLiteral("Last check: 10:15"), QStringLiteral("3 files changed"));
        Shoot(*d, QStringLiteral("InfoDlg-status"));
        // Opens the list of files, which is not modal: the click returns, and both windows can be
        // grabbed next to each other. The files come from the function given to ShowInfoDialog.
        d->btShowList->click();
        QCoreApplication::processEvents();
        SaveBeside(d->grab().toImage(), d->FileListDlg->grab().toImage(),
                   QStringLiteral("InfoDlg-files"));
        // The list is a window of its own and is hidden before the information window is closed.
        d->FileListDlg->hide();
    });
    ShowInfoDialog(QStringLiteral("Watchdog"),
                   QStringLiteral("Watching 2 folders for changes:\r\n/home/anna/Documents\r\n"
                                  "/home/anna/Pictures"),
                   QString(), Pos, false, false, true, [](QStringList& files) {
                       files << QStringLiteral("/home/anna/Documents/Offer 2026.odt")
                             << QStringLiteral("/home/anna/Documents/Budget.ods")
                             << QStringLiteral("/home/anna/Pictures/Lake.jpg");
                   });
    WhenShown<TStartImmDialog>(
        [](TStartImmDialog* d) { Shoot(*d, QStringLiteral("StartImmDlg")); });
    ShowStartImmDialog(QPoint(700, 500), QStringLiteral("B - Photos"));
}

// The menu of the notification icon with its "Start backups" and icon-style submenus.
void TaskbarMenuWindows()
{
    test::TRecordingServices services;
    test::TScriptedJobRunner jobs;
    TMainProgramEnvironment env;
    env.Services = &services;
    env.Jobs = &jobs;
    TMainProgram program(env);
    program.AutoTasks.clear();
    // The names by slot number, counted from 1. Slots 1, 11 and 16 have a name; for all others
    // value() returns an empty text.
    const QMap<int, QString> names {{1, QStringLiteral("Daily backup")},
                                    {11, QStringLiteral("Weekly")},
                                    {16, QStringLiteral("Monthly archive")}};
    // Counts from 1 to match the map, so the slot for number i ends up at index i - 1 of
    // AutoTasks.
    for (int i = 1; i <= AutoTaskSlots; ++i) {
        program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
        program.AutoTasks.back()->TaskName = names.value(i);
    }
    program.Config.OldIcon = 1;
    TBuMainForm form(program);
    form.PrinterNames = [] { return QStringList(); };
    TTaskbarMenu& menu = form.TaskbarMenu();
    // Comes after the slots have their names, because the entries of the menu are built from them.
    menu.BuildTaskMenu();
    menu.Popup(QPoint(20, 20));
    // Waits until a menu is open, works off the events and returns its picture. A menu that does
    // not appear is reported under its object name, and the rest still runs.
    const auto grab = [](QMenu* m) {
        if (!QTest::qWaitForWindowExposed(m))
            Fail(QStringLiteral("menu not shown: ") + m->objectName());
        QCoreApplication::processEvents();
        return m->grab().toImage();
    };
    const QImage whole = grab(menu.Menu());
    // The position keeps the submenu clear of the main menu, which is open at x = 20. The submenu
    // is closed again before the next one is shown.
    menu.itStartBackup->popup(QPoint(300, 20));
    const QImage start = grab(menu.itStartBackup);
    menu.itStartBackup->hide();
    SaveBeside(whole, start, QStringLiteral("TaskbarMenu"));
    menu.itTaskbaricon->popup(QPoint(300, 20));
    Save(grab(menu.itTaskbaricon), QStringLiteral("TaskbarMenu-icons"));
    menu.itTaskbaricon->hide();
    menu.Menu()->hide();
}

// The file dialog of the deletion of task files, on a task folder with a task of each kind.
void DeleteTaskWindow(const QString& scratch)
{
    const QString dir = scratch + QStringLiteral("/delete tasks");
    QDir().mkpath(dir);
    // One task file of each kind, a second backup task and a hidden file, so that the picture
    // shows which of them the filter lets through.
    for (const char* name : {"Daily.buj", "Photos.buj", "Mail.rsj", "Old.cuj", ".hidden.buj"}) {
        QFile file(dir + u'/' + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || !file.write("[Global]\n"))
            Fail(QStringLiteral("cannot write ") + file.fileName());
    }
    TDeleteTaskDialogs::TFilesRequest request;
    request.Title = QStringLiteral("Delete selected tasks");
    request.InitialDir = dir;
    request.Filter = DeleteTaskFilter();
    // Chooses the filter that belongs to the page of the data backups, as if the dialog had been
    // opened from there.
    request.FilterIndex = DeleteTaskFilterIndex(mpBackup);
    WhenShown<QFileDialog>([](QFileDialog* d) {
        // The folder is listed a moment after the window is shown.
        auto* model = d->findChild<QFileSystemModel*>();
        // Qt's own file dialog has such a model inside. If there is none, the wait is left out and
        // the picture is taken directly.
        if (model) {
            QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
            // A signal that came before the spy was set up is not seen. The wait then runs to its
            // limit of 2 seconds, and the picture is taken all the same.
            loaded.wait(2000);
        }
        QCoreApplication::processEvents();
        Shoot(*d, QStringLiteral("DeleteTaskDialog"));
    });
    QStringList files;
    TWindowDeleteTaskDialogs(nullptr).SelectFiles(request, files);
}

// The date dialog on its two pages, under a clock of its own so that the preview stays.
void DateWindow()
{
    TSelectDateDialog dialog;
    // Noon on 30 April 2026, as a fixed present for the dialog. It must be set before Execute,
    // which opens the window.
    dialog.Clock = [] { return Day(2026, 4, 30) + 0.5; };
    WhenShown<TSelectDateDialog>([](TSelectDateDialog* d) {
        Shoot(*d, QStringLiteral("QvDateDlg-fixed"));
        ClickRadio(d->rbRelative);
        Shoot(*d, QStringLiteral("QvDateDlg-relative"));
        // Closes the window itself, with the program's own code for cancelling. WhenShown then
        // finds it closed and does not end it again.
        d->done(mrCancel);
    });
    TDateSelection selection {0, 2, 1, Day(2026, 3, 15)};
    dialog.Execute(CenterOnScreen, QStringLiteral("Delete Log files older than"), selection);
    // A new dialog for the second start value, with the clock of the first. It shows how the
    // window opens with another first field in the selection, 3 instead of 0.
    TSelectDateDialog months;
    months.Clock = dialog.Clock;
    WhenShown<TSelectDateDialog>([](TSelectDateDialog* d) {
        Shoot(*d, QStringLiteral("QvDateDlg-months"));
        d->done(mrCancel);
    });
    selection = {3, 2, 1, Day(2026, 3, 15)};
    months.Execute(CenterOnScreen, QStringLiteral("Delete Log files older than"), selection);
}

// The time-schedule page with slots of every kind: active, deactivated, after a failed run, with
// an alternating schedule; shown on the active one and on the one with the cycle.
// The Tools page in the main window: each sub-page with a few tasks and the summary of one.
void ToolsPageWindows(const QString& scratch)
{
    const QString savedTaskDir = ActiveTaskDir;
    ActiveTaskDir = scratch + QStringLiteral("/tool tasks/");
    QDir().mkpath(ActiveTaskDir);
    // Writes a task file into the folder for the tools and returns its full path, which the
    // program needs for the current task of each kind. ActiveTaskDir must have been set before.
    auto write = [](const QString& name, const char* lines) {
        QFile file(ActiveTaskDir + name);
        if (!file.open(QIODevice::WriteOnly) || !file.write(lines))
            Fail(QStringLiteral("cannot write ") + file.fileName());
        return file.fileName();
    };
    // Only the tasks that become current are kept in a variable. The second restore task just
    // fills the list.
    const QString restore = write(QStringLiteral("Documents.rsj"),
                                  "[Restore]\nSource=/media/anna/Backup/Documents.zip\n"
                                  "RestoreMode=1\nOrigin=1\nMode=4\nTimeCount=14\n"
                                  "FilterMode=1\nFilter=*.odt;*.pdf\nOverwrite=1\n");
    write(QStringLiteral("Photos.rsj"), "[Restore]\nSource=/media/anna/Backup/Photos\n");
    const QString verify = write(QStringLiteral("Check photos.vfj"),
                                 "[Verify]\nSource=/media/anna/Backup/Photos\n"
                                 "DestDir=/home/anna/Pictures\nMode=0\n");
    const QString cleanup = write(QStringLiteral("Old backups.cuj"),
                                  "[Cleanup]\nDirectory=/media/anna/Backup\nSubject=2\n"
                                  "TimeCount=6\nMode=3\nTypes=2\nTypeList=log\nSync=1\n");
    TMainProgramEnvironment env;
    test::TScriptedJobRunner jobs;
    env.Jobs = &jobs;
    TMainProgram program(env);
    // The lists hold the bare file names, while the current tasks further down are full paths; the
    // names have to be the same in both places.
    program.MyRestores
        = {{QStringLiteral("Documents.rsj"), false}, {QStringLiteral("Photos.rsj"), false}};
    program.MyVerify = {{QStringLiteral("Check photos.vfj"), false}};
    program.MyCleanup = {{QStringLiteral("Old backups.cuj"), false}};
    program.CurrentRest = restore;
    program.CurrentVerify = verify;
    program.CurrentClean = cleanup;
    TBuMainForm form(program);
    form.PrinterNames = [] { return QStringList(); };
    form.show();
    // The index of the name is also the number of the sub-page given to ShowTools, so the order of
    // both must stay the same.
    static const char* const names[]
        = {"ToolsPage-restore", "ToolsPage-verify", "ToolsPage-cleanup"};
    for (int i = 0; i < 3; ++i) {
        program.ToolTasks().ShowTools(i);
        Shoot(form, QString::fromLatin1(names[i]));
    }
    form.hide();
    ActiveTaskDir = savedTaskDir;
}

void AutoBackupPageWindows(const QString& scratch)
{
    test::TRecordingView view;
    view.Visible = true;
    test::TRecordingServices services;
    test::TScriptedJobRunner jobs;
    TMainProgramEnvironment env;
    env.View = &view;
    env.Services = &services;
    env.Jobs = &jobs;
    // Monday, 14 December 2026, 10:00. All times of the slots are counted from here, and the
    // program gets the same moment as its clock, so "next" and "last" stay true on any day of a
    // run.
    const TDateTime now = DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    env.Clock = [now] { return now; };
    TMainProgram program(env);
    program.AutoTasks.clear();
    for (int i = 0; i < AutoTaskSlots; ++i)
        program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    // Sets the fields common to all used slots and returns the slot for the special ones. The
    // slots are held by pointers, so the references stay valid while others are filled.
    const auto fill
        = [&program, &scratch](int i, const QString& name, TAutoStart mode) -> TAutoTask& {
        TAutoTask& slot = *program.AutoTasks[size_t(i)];
        slot.TaskPath = scratch + u'/' + name + QStringLiteral(".buj");
        slot.TaskName = name;
        slot.BuProcess = mode;
        return slot;
    };
    TAutoTask& daily = fill(0, QStringLiteral("Documents"), asDailyAt);
    // A time is a fraction of a day: 8.5 hours after 10:00 is 18:30 on the same day. The last run,
    // set below, is the same hour one day earlier.
    daily.NextTime = now + 8.5 / 24;
    daily.WeekDay = 0x1F;
    daily.LastTime = now - 1 + 8.5 / 24;
    daily.AutoEnd = iaDelay;
    fill(1, QStringLiteral("Photos"), asNone);
    TAutoTask& failed = fill(3, QStringLiteral("Mail archive"), asLogon);
    // An error status together with a last run two days ago makes this the slot after a failed
    // run, which the third picture shows.
    failed.ErrStatus = 2;
    failed.LastTime = now - 2;
    TAutoTask& cycle = fill(6, QStringLiteral("Projects"), asWeekly);
    cycle.WeekDay = 0x10;
    // Four days on is Friday, 18 December 2026, at 10:00.
    cycle.NextTime = now + 4;
    cycle.SchedProps.StepMode = 1;
    cycle.SchedProps.NumZyk = 14;
    cycle.SchedProps.FullZyk = 4;
    cycle.SchedProps.SchedMode = smDiff;
    test::TRecordingPageHost host(program);
    TAutoBackupPage page(host, program);
    // A new text re-lays out the group box it stands in, then the page around it: one round of
    // posted events each.
    const auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    };
    page.resize(720, 520);
    page.show();
    // For each picture the list is built first with the slot selected, and then the details of the
    // same slot are shown. Both calls must get the same number.
    page.UpdateSchedules(0);
    page.ShowAutoTask(0);
    page.UpdateSlotButtonHints();
    settle();
    Shoot(page, QStringLiteral("AutoBackupPage"));
    // Slot 6 with the cycle comes before slot 3 with the error. The page stays open, so each
    // picture also shows that the details of the slot before are gone.
    page.UpdateSchedules(6);
    page.ShowAutoTask(6);
    settle();
    Shoot(page, QStringLiteral("AutoBackupPage-cycle"));
    page.UpdateSchedules(3);
    page.ShowAutoTask(3);
    settle();
    Shoot(page, QStringLiteral("AutoBackupPage-error"));
    page.hide();
}

// The task editor on a task with three sources: a tree with tagged subfolders, filters and
// types, single files, and a folder that is gone.
void EditorWindows(const QString& scratch)
{
    const QString base = scratch + QStringLiteral("/editor");
    const QString docs = base + QStringLiteral("/Documents");
    // mkpath creates missing parents too, so "Projects/Qv" also makes "Projects".
    for (const char* sub : {"Letters", "Letters/2025", "Invoices", "Temp", "Projects/Qv"})
        QDir().mkpath(docs + u'/' + QString::fromLatin1(sub));
    const auto write = [](const QString& name, int size) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(size, 'x'));
    };
    // Sizes from 400 bytes to 2.4 million, so that the size column gets small and large values.
    write(docs + QStringLiteral("/Letters/offer.odt"), 24000);
    write(docs + QStringLiteral("/Letters/2025/reply.odt"), 31000);
    write(docs + QStringLiteral("/Invoices/march.pdf"), 180000);
    write(docs + QStringLiteral("/Invoices/april.pdf"), 2400000);
    write(docs + QStringLiteral("/Projects/Qv/notes.txt"), 900);
    write(docs + QStringLiteral("/Projects/Qv/README"), 400);
    write(docs + QStringLiteral("/Temp/cache.tmp"), 5000);
    const QString photos = base + QStringLiteral("/Photos");
    QDir().mkpath(photos);
    write(photos + QStringLiteral("/beach.jpg"), 800000);
    // A file name with brackets, which have a meaning of their own in a filter; see the filter of
    // this source in the task below.
    write(photos + QStringLiteral("/party [draft].jpg"), 650000);
    const QString dest = base + QStringLiteral("/Backup");
    QDir().mkpath(dest);
    const QString task = base + QStringLiteral("/Documents.buj");
    // The filter of the photos names two single files. In a wildcard pattern "[" opens a set of
    // characters, so the bracket in "party [draft].jpg" is written as "[[]", a set with just that
    // character in it. The folder of the third source, "Gone", is never created, which gives the
    // case of a missing source.
    test::WriteTaskFixture(
        task,
        {{QStringLiteral("destination"), dest},
         {QStringLiteral("note"), QStringLiteral("\"Letters and invoices\",\"Kept for one year\"")},
         {QStringLiteral("dir_filters"), QJsonArray {QStringLiteral("temp"), QStringLiteral("#^cache")}},
         {QStringLiteral("sources"),
          QJsonArray {test::SourceFixture(docs, {{QStringLiteral("exclude"),
                                                  QJsonArray {QStringLiteral("TMP")}},
                                                 {QStringLiteral("dir_filter"),
                                                  QJsonArray {QStringLiteral("temp")}},
                                                 {QStringLiteral("filter"), QStringLiteral("*.odt|*.pdf|*.txt")},
                                                 {QStringLiteral("filter_mode"), 1}}),
                      test::SourceFixture(photos, {{QStringLiteral("kind"), 1},
                                                   {QStringLiteral("filter"),
                                                    QStringLiteral("beach.jpg|party [[]draft].jpg")},
                                                   {QStringLiteral("filter_mode"), 1}}),
                      test::SourceFixture(base + QStringLiteral("/Gone"))}}});
    TBackupForm form;
    // Runs on the open editor and goes from page to page. Since it is one window, the order
    // matters: a page that changes a choice sets it back before the next one, as the method page
    // does.
    const auto shootPages = [&form](TBackupForm* shown) {
        shown->resize(1100, 720);
        // Selects the first source, the documents, and reads its folder anew, so the three
        // selection pages below show its contents.
        shown->Editor().Sources().SetSelectedIndex(0);
        shown->Editor().RefreshSelectedDir(false, true, true);
        for (auto [page, name] : {std::pair {spSubDirs, "BackupForm"},
                                  std::pair {spFiles, "BackupForm-files"},
                                  std::pair {spTypes, "BackupForm-types"}}) {
            shown->ShowSelectionPage(page);
            Shoot(*shown, QString::fromLatin1(name));
        }
        // The tools page of the type lists, with two lists of the settings.
        TNamedTypeLists& lists = shown->Settings().TypeLists;
        for (auto [name, types] : {std::pair {"Office", QStringList {QStringLiteral("DOC"), QStringLiteral("ODT")}},
                                   std::pair {"Media", QStringList {QStringLiteral("MP3"), QStringLiteral("JPG")}}}) {
            // Each list is built here and then handed over with std::move, so it belongs to the
            // settings of the editor afterwards.
            auto list = std::make_unique<TExtensionList>(shown->Task().DefaultPeriod(), sdmNormal);
            list->InclMode = buInclude;
            for (const QString& type : types)
                list->Include.Add(type);
            AddTypeList(lists, QString::fromLatin1(name), std::move(list));
        }
        // Passes the address of the lists. They are part of the editor's settings and live as long
        // as those do, so the page can go on using them.
        shown->Editor().TypeLists().SetTypeLists(&lists);
        shown->Editor().TypeLists().ShowLists(0);
        shown->ShowToolsPage(tpFileTypes);
        Shoot(*shown, QStringLiteral("BackupForm-typelists"));
        shown->ShowToolsPage(tpDirs);
        // The settings page with separate files and with zip archives.
        shown->ShowMainPage(epSettings);
        Shoot(*shown, QStringLiteral("BackupForm-settings"));
        // Switches to zip archives for one picture. The call with 0 after it goes back to separate
        // files, so the options pages are not shot with the changed method.
        shown->Editor().Method().MethodRadioClick(4);
        Shoot(*shown, QStringLiteral("BackupForm-settings-zip"));
        shown->Editor().Method().MethodRadioClick(0);
        // The options page on a few of its sub-pages.
        shown->ShowMainPage(epOptions);
        // A choice of the sub-pages: the first number of each pair is the page to open, and the
        // numbers in between are left out.
        for (auto [index, name] : {std::pair {0, "BackupForm-options"},
                                   std::pair {1, "BackupForm-options-security"},
                                   std::pair {3, "BackupForm-options-log"},
                                   std::pair {6, "BackupForm-options-copy"}}) {
            shown->Editor().Options().ShowOptionPage(index);
            Shoot(*shown, QString::fromLatin1(name));
        }
        shown->ShowMainPage(epDirectories);
        (void)form;
    };
    WhenShown<TBackupForm>(shootPages);
    // Opens the task file and blocks until the window is closed, so the lambda above must have
    // been registered before.
    form.EditBackupTask(task, 0);
}

void VerifyWindows()
{
    // The window is not opened with a modal call here but made for this purpose and shown
    // directly, so no WhenShown is needed.
    auto w = TVerifyDialog::ForScreenshot();
    w->show();
    QCoreApplication::processEvents();
    Shoot(*w, QStringLiteral("VerifyDialog"));
    // Per-folder archives: what differs from separate files, shown over the same task.
    w->Setup.Options().VerifyMode = vmFolderZip;
    w->Setup.Options().Source = QStringLiteral("/media/backup/Daily/Documents.zip");
    w->Setup.Options().Origin = true;
    // The options above are changed directly, past the controls of the window. Refresh brings the
    // controls up to date, or the picture would still show the old task.
    w->Setup.Refresh();
    Shoot(*w, QStringLiteral("VerifyDialog-zip"));
    // An FTP location: separate files only, no security copies.
    w->Setup.Options().VerifyMode = vmSingle;
    // Builds on the state of the picture before: the fields not set here keep their values from
    // the archive case, so a new picture put in between would change this one.
    w->Setup.Options().VfFtp = true;
    w->Setup.Options().FtpPar.Host = QStringLiteral("ftp.example.org");
    w->Setup.Options().FtpPar.Directory = QStringLiteral("/backup/daily");
    w->Setup.Options().AgeMode = 0;
    w->Setup.Refresh();
    Shoot(*w, QStringLiteral("VerifyDialog-ftp"));
    // The options were changed for the pictures. Marked as saved, the window is not left with a
    // task that counts as edited.
    w->Setup.SetEditStatus(esSaved);
    w->hide();
}

void CleanupWindows()
{
    auto w = TCleanupDialog::ForScreenshot();
    w->show();
    QCoreApplication::processEvents();
    Shoot(*w, QStringLiteral("CleanupDialog"));
    // A short name for the setup inside the window; it must not be used once w is gone.
    TCleanupSetup& s = w->Setup;
    // Root folders: only their age and their names choose them.
    s.ObjectClick(coDirs);
    QCoreApplication::processEvents();
    Shoot(*w, QStringLiteral("CleanupDialog-dirs"));
    // Only security copies, aged by the date in their names.
    s.ObjectClick(coBakFiles);
    // The two clicks refine the choice of the line above and are made after it, as they concern
    // only the security copies.
    s.SecAgeClick(true);
    s.SecUnitClick(suYears);
    QCoreApplication::processEvents();
    Shoot(*w, QStringLiteral("CleanupDialog-seccopies"));
    // Files synchronised with the folders the backup was made from.
    s.ObjectClick(coFiles);
    s.SyncClick(csOrigin);
    QCoreApplication::processEvents();
    Shoot(*w, QStringLiteral("CleanupDialog-origin"));
    // Files on an FTP server, synchronised with a chosen folder.
    s.Options().FtpPar.Host = QStringLiteral("ftp.example.org");
    s.Options().FtpPar.Directory = QStringLiteral("/backup/daily");
    s.Options().CuFtp = true;
    s.Options().Sync = csSelect;
    // Needed after fields were set directly. The steps before used the click functions and did not
    // call it.
    s.Refresh();
    QCoreApplication::processEvents();
    Shoot(*w, QStringLiteral("CleanupDialog-ftp"));
    s.SetEditStatus(esSaved);
    w->hide();
}

// The editor of the utility programs with three entries, and its file dialog listing the
// programs of a folder.
void AppListWindows(const QString& scratch)
{
    const QString dir = scratch + QStringLiteral("/utilities");
    QDir().mkpath(dir + QStringLiteral("/old versions"));
    for (const char* name : {"disk-usage", "hex-viewer", "notes.txt", "sync-photos"}) {
        QFile file(dir + u'/' + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || !file.write("#!/bin/sh\n"))
            Fail(QStringLiteral("cannot write ") + file.fileName());
        file.close();
        // A file without the right to execute among three programs, so that the dialog for
        // programs has something to leave out. The name is wrapped in a QByteArray because
        // comparing two char pointers would compare addresses and not texts.
        if (QByteArray(name) != "notes.txt")
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    // Filled with the three programs just created, in the order the editor shows them; the folder
    // "old versions" and notes.txt are for the file dialog alone.
    TAppList list;
    list.AddApp(QStringLiteral("Disk usage"), dir + QStringLiteral("/disk-usage"));
    list.AddApp(QStringLiteral("Hex viewer"), dir + QStringLiteral("/hex-viewer"));
    list.AddApp(QStringLiteral("Sync photos to the NAS"), dir + QStringLiteral("/sync-photos"));
    TAppListDialog dialog;
    // Replaces the question for a caption, which would open one more window. The answer false
    // stands for a user who cancels.
    dialog.AskCaption = [](QPoint, const QString&, QString&) { return false; };
    WhenShown<TAppListDialog>([](TAppListDialog* d) {
        d->lbxStringList->setCurrentRow(1);
        Shoot(*d, QStringLiteral("AppListDlg"));
        // Set up before the click on the button for adding, which opens the file dialog and
        // returns only when that is closed.
        WhenShown<QFileDialog>([](QFileDialog* f) {
            auto* model = f->findChild<QFileSystemModel*>();
            if (model) {
                QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
                loaded.wait(2000);
            }
            QCoreApplication::processEvents();
            Shoot(*f, QStringLiteral("AppListDlg-select"));
        });
        d->btnAdd->click();
    });
    dialog.Execute(Pos, QStringLiteral("Edit list of utility programs"), dir + u'/', list);
}

void RestoreWindows()
{
    {
        auto w = TRestoreDialog::ForScreenshot();
        w->show();
        // Brings the window to the size that its contents ask for, after it has been shown and its
        // layout is known.
        w->resize(w->sizeHint());
        QCoreApplication::processEvents();
        Shoot(*w, QStringLiteral("RestoreDialog"));
        w->hide();
    }
    // The sample windows are made by the helper, which calls back with each window and its name.
    // Passing Shoot there gives their pictures the same checks as all others.
    test::ShowSampleConfirmFiles([](QWidget& w, const QString& name) { Shoot(w, name); });
}

int main(int argc, char* argv[])
{
    // Must be set before QApplication is constructed, which reads it to choose the platform. A
    // value given by the user is kept, so the windows can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows read and write settings: in a private home, never the desktop's own.
    test::TPrivateHome home;
    // Exit code 2 stands for a run that could not start, here and for the output folder; 1 means
    // that pictures failed.
    if (!home.IsValid())
        return 2;
    // Numbers and dates follow the C locale and not that of the machine, so the pictures are the
    // same everywhere.
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    // The folder given by the user, or "screenshots" below the current folder. Made absolute at
    // once, it stays right even if a window changes the current folder.
    OutDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"))
                 .absolutePath();
    if (!QDir().mkpath(OutDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(OutDir));
        return 2;
    }
    // One temporary folder for all groups and both rounds, deleted with its contents when main
    // ends. The dark round finds the files of the light one there, so groups must cope with files
    // that exist and should use names of their own.
    QTemporaryDir scratch;
    // The version the windows show comes from this program's record, as in the main program.
    QString caption, dateText;
    // Has to run before the groups, as some of them show the version record, such as the splash
    // screen and the progress window.
    InitProgramVersion(QStringLiteral("Quillon"), QStringLiteral("6.4.0"), QString(), 3, caption,
                       dateText);
    SetApplicationTitle(QStringLiteral("Quillon"));
    // Allows message windows although the platform is offscreen. The MessageBoxes group depends on
    // it, because it shoots such windows.
    AllowOffscreenPrompts(true);
    SetDarkStyleName(QStringLiteral("Windows10 Dark"));
    // Each group of windows by the name of the function that shows it; a second argument
    // ("RestoreWindows,VerifyWindows") shoots only those.
    const std::pair<const char*, std::function<void()>> groups[] {
        {"PasswordWindows", [] { PasswordWindows(); }},
        {"CertificateWindows", [] { CertificateWindows(); }},
        {"TimeWindows", [] { TimeWindows(); }},
        {"PlaceholderWindows", [] { PlaceholderWindows(); }},
        {"TextInputWindows", [] { TextInputWindows(); }},
        {"TextViewer", [&scratch] { TextViewer(scratch.path()); }},
        {"CheckBoxes", [] { CheckBoxes(); }},
        {"StatusWindows", [] { StatusWindows(); }},
        {"DownloadWindow", [] { DownloadWindow(); }},
        {"LogonWindow", [] { LogonWindow(); }},
        {"MessageBoxes", [] { MessageBoxes(); }},
        {"ShellDirWindow", [&scratch] { ShellDirWindow(scratch.path()); }},
        {"TaskWindows", [] { TaskWindows(); }},
        {"FilterWindows", [&scratch] { FilterWindows(scratch.path()); }},
        {"SourceWindows", [&scratch] { SourceWindows(scratch.path()); }},
        {"FtpWindows", [&scratch] { FtpWindows(scratch.path()); }},
        {"WizardWindows", [&scratch] { WizardWindows(scratch.path()); }},
        {"MailWindows", [&scratch] { MailWindows(scratch.path()); }},
        {"ProgressWindows", [] { ProgressWindows(); }},
        {"ShellWindows", [&scratch] { ShellWindows(scratch.path()); }},
        {"TaskbarMenuWindows", [] { TaskbarMenuWindows(); }},
        {"DeleteTaskWindow", [&scratch] { DeleteTaskWindow(scratch.path()); }},
        {"DateWindow", [] { DateWindow(); }},
        {"TrayDialogs", [] { TrayDialogs(); }},
        {"AutoBackupPageWindows", [&scratch] { AutoBackupPageWindows(scratch.path()); }},
        {"BackupPageWindows", [&scratch] { BackupPageWindows(scratch.path()); }},
        {"ToolsPageWindows", [&scratch] { ToolsPageWindows(scratch.path()); }},
        {"EditorWindows", [&scratch] { EditorWindows(scratch.path()); }},
        {"RestoreWindows", [] { RestoreWindows(); }},
        {"VerifyWindows", [] { VerifyWindows(); }},
        {"CleanupWindows", [] { CleanupWindows(); }},
        {"AppListWindows", [&scratch] { AppListWindows(scratch.path()); }},
    };
    // Empty without a second argument, which means all groups. "TimeWindows,DateWindow" shoots two
    // of them, in the order of the table and not of the argument. The names are compared exactly,
    // so there must be no space after a comma.
    const QStringList only = argc > 2 ? QString::fromLocal8Bit(argv[2]).split(u',') : QStringList();
    // Light first, then dark. Each group runs completely in both rounds and builds its windows
    // anew, which is why the groups have to put back the global settings they change.
    for (bool dark : {false, true}) {
        Dark = dark;
        UseDarkStyle(dark);
        // Lets the change of style reach the application before the first window of the round is
        // made.
        QCoreApplication::processEvents();
        for (const auto& [name, shoot] : groups)
            if (only.isEmpty() || only.contains(QString::fromLatin1(name)))
                shoot();
    }
    // Back to the light look, in which the program started, before the windows and the application
    // are taken down.
    UseDarkStyle(false);
    // Goes by the light pictures and looks up the dark one of the same name. Equal images are
    // reported because some part of the window then ignores the style. With a choice of groups
    // only their pictures are in the maps, so the others are not missed.
    for (auto it = Shots[0].cbegin(); it != Shots[0].cend(); ++it) {
        if (!Shots[1].contains(it.key()))
            Fail(QStringLiteral("no dark picture: ") + it.key());
        else if (Shots[1].value(it.key()) == it.value())
            Fail(QStringLiteral("light and dark look the same: ") + it.key());
    }
    // The count is of names in both maps. The size type of Qt differs between platforms, so the
    // sum is cast to match %lld.
    std::printf("%lld pictures in %s\n", static_cast<long long>(Shots[0].size() + Shots[1].size()),
                qPrintable(OutDir));
    return Failures == 0 ? 0 : 1;
}
