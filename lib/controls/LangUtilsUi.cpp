/*
 * Keeps a list of languages read from a text file and mirrors it in a radio-item menu, and
 * forwards a language change to the top-level windows. Loading parses lines into names and packed
 * two-letter codes, sorts them and rebuilds the menu if one is set. A menu item carries its list
 * position plus one, which a click turns back into a code for the OnLanguageItemClick callback.
 * The selection itself changes only through SetSelectedLanguageCode.
 */
#include "controls/LangUtilsUi.h"

#include "base/PathUtils.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QApplication>
#include <QCollator>
#include <QEvent>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// The first character goes into the low byte, the second into the high byte: "de" gives 0x64 |
// 0x65 << 8 = 0x6564. Anything shorter gives 0, the code of the system-default entry; characters
// past the second are ignored, so "de_AT" packs like "de".
quint16 PackCode(const QString& code)
{
    if (code.size() < 2)
        return 0;
    return quint16((code[0].unicode() & 0xFF) | ((code[1].unicode() & 0xFF) << 8));
}

QString UnpackCode(quint16 code)
{
    if (code == 0)
        return QString();
    // The reverse of PackCode, low byte first: 0x6564 gives "de".
    const QChar chars[] = {QChar(code & 0xFF), QChar(code >> 8)};
    return QString(chars, 2);
}

// Text of a list file: UTF-8 or UTF-16 by their byte-order marks, else UTF-8 when valid, else
// Windows-1252.
std::optional<QStringList> ReadListLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text;
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
        text = decoder(bytes);
        // A mark left in the text would stick to the first line and spoil its code or its '#'
        // test.
        if (text.startsWith(QChar::ByteOrderMark))
            text.remove(0, 1);
    } else {
        text = DecodeAnsiOrUtf8(bytes);
    }
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// "code=name # comment"; blank lines and comment lines give nothing.
bool ParseListLine(const QString& raw, QString& code, QString& name)
{
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u'#'))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    code = line.left(eq).trimmed().left(2);
    const QString rest = line.mid(eq + 1);
    // Without a trailing comment indexOf gives -1, and left(-1) returns the whole text. "de=German
    // # x" yields "de" and "German".
    name = rest.left(rest.indexOf(u'#')).trimmed();
    return true;
}

} // namespace

void InstallLanguageChangeHandler()
{
    SetLanguageChangeHandler([] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            // One window that fails must not keep the others in the old language.
            try {
                QEvent event(QEvent::LanguageChange);
                QCoreApplication::sendEvent(window, &event);
            } catch (const std::exception& e) {
                qWarning("Language change of a window failed: %s", e.what());
            }
        }
    });
}

// ---- TLanguageList

TLanguageList::TLanguageList(const QString& path, const QString& fileName, QObject* parent)
    : QObject(parent)
    , FPath(AddTrailingDelimiter(path))
    , FLangName(fileName)
{
    Load();
}

TLanguageList::~TLanguageList() = default;

QString TLanguageList::Name(int index) const
{
    return index >= 0 && index < Count() ? FItems[index].Name : QString();
}

TLangCodeString TLanguageList::GetLangCode(int index) const
{
    return index >= 0 && index < Count() ? UnpackCode(FItems[index].Code) : QString();
}

bool TLanguageList::Load()
{
    const auto lines = ReadListLines(FLangName.isEmpty() ? LanguageResource : FPath + FLangName);
    if (!lines)
        return false;
    // Cleared only after a successful read, so an unreadable file leaves the old entries.
    FItems.clear();
    FItems.append({_("&System default"), 0});
    for (const QString& line : *lines) {
        QString code, name;
        if (ParseListLine(line, code, name) && !code.isEmpty() && !name.isEmpty())
            FItems.append({name, PackCode(code)});
    }
    // Sorting can move the system-default entry away from the front, so it is known by its code 0
    // and not by its position.
    Sort();
    if (FMenu)
        BuildMenuItems();
    return true;
}

void TLanguageList::Sort()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(FItems.begin(), FItems.end(), [&](const TItem& a, const TItem& b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
}

int TLanguageList::IndexOfCode(quint16 code) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems[i].Code == code)
            return i;
    }
    return -1;
}

bool TLanguageList::LoadLanguageNames(const TLangCodeString& langCode)
{
    if (langCode.isEmpty())
        return false;
    bool result = Load();
    // The list from the resource gets its names by translation, while a list file has a translated
    // counterpart below the program's path, for "de" in locale/de/LC_MESSAGES.
    if (FLangName.isEmpty()) {
        for (TItem& item : FItems) {
            // The system-default entry is translated in the program's own domain.
            if (item.Code != 0)
                item.Name = TranslateIn(LanguagesDomain, item.Name.toUtf8().constData());
        }
    } else {
        const auto lines = ReadListLines(FPath + QStringLiteral("locale") + PathDelim + langCode
                                         + QStringLiteral("/LC_MESSAGES/") + FLangName);
        result = lines.has_value();
        if (lines) {
            for (const QString& line : *lines) {
                QString code, name;
                if (!ParseListLine(line, code, name) || name.isEmpty())
                    continue;
                // Only names of languages already in the list are replaced; a code the list lacks
                // is skipped.
                const int index = IndexOfCode(PackCode(code));
                if (index >= 0)
                    FItems[index].Name = name;
            }
        }
    }
    Sort();
    if (FMenu)
        BuildMenuItems();
    // Comes last: the position in the reordered list decides which item is checked, and the
    // current name is the translated one.
    SetSelectedLanguageCode(langCode);
    return result;
}

void TLanguageList::SetSelectedLanguageCode(const TLangCodeString& langCode)
{
    // An empty code packs to 0 and so selects the system-default entry.
    const int index = IndexOfCode(PackCode(langCode));
    if (index < 0)
        return;
    if (FMenu) {
        for (const QPointer<QAction>& item : FMenuItems) {
            if (item && item->data().toInt() == index + 1)
                item->setChecked(true);
        }
    }
    FLangCode = langCode;
    FCurrentLanguage = FItems[index].Name;
}

void TLanguageList::SetMenu(QMenu* menu)
{
    // The old items go first, so when the same menu is set again they are not counted as the
    // menu's own.
    RemoveMenuItems();
    FMenu = menu;
    MenuSizeBefore = menu ? int(menu->actions().size()) : 0;
    if (menu)
        BuildMenuItems();
}

// The guarded pointers turn null when Qt deletes an action or the group along with the menu, so
// nothing is deleted twice.
void TLanguageList::RemoveMenuItems()
{
    // A deleted action leaves every menu it was in.
    for (const QPointer<QAction>& item : FMenuItems)
        delete item.data();
    FMenuItems.clear();
    delete FGroup;
}

void TLanguageList::BuildMenuItems()
{
    RemoveMenuItems();
    if (MenuSizeBefore > 0)
        FMenuItems.append(FMenu->addSeparator());
    // The items belong to the menu; the group keeps them exclusive.
    FGroup = new QActionGroup(FMenu);
    FGroup->setExclusive(true);
    const quint16 selected = PackCode(FLangCode);
    for (int i = 0; i < Count(); ++i) {
        QAction* item = FGroup->addAction(FItems[i].Name);
        item->setCheckable(true);
        // Counted from 1, because an action without data reads as 0; the third entry gets 3, and a
        // click on it asks for index 2.
        item->setData(i + 1);
        item->setChecked(FItems[i].Code == selected);
        connect(item, &QAction::triggered, this, [this, item] { LangItemClick(item); });
        FMenu->addAction(item);
        FMenuItems.append(item);
    }
}

void TLanguageList::LangItemClick(QAction* item)
{
    if (!OnLanguageItemClick) {
        // Nobody changes the language: the check goes back to the language in use.
        SetSelectedLanguageCode(FLangCode);
        return;
    }
    item->setChecked(true);
    const int tag = item->data().toInt();
    if (tag > 0)
        OnLanguageItemClick(FMenu, GetLangCode(tag - 1));
}

} // namespace qv
