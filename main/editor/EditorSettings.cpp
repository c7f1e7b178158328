/*
 * Loads and saves the editor's settings in an ini file: last used folders, window placement, named
 * type lists and histories. It also holds the layout arithmetic: StoreLayoutRatios turns the sizes
 * of two areas into per mille of the window, SaveToIni writes these ratios, and after LoadFromIni
 * has read them ToolsAreaWidth and SelectionsAreaHeight turn them back into pixels, so a layout
 * survives a change of window size. Loading replaces unusable values with defaults, while saving
 * refuses type lists that the file could not hold.
 */
#include "editor/EditorSettings.h"

#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "platform/Gettext.h"

#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

const QString Backup = u"Backup"_s;
const QString MainWindow = u"MainWindow"_s;
const QString DestSection = u"BDestination"_s;
const QString RecentSection = u"RecentBuTasks"_s;
constexpr QChar PerMilleSign = u'\u2030';

QString FilterSection(int n)
{
    // Sections count from 0, so the first list is in "Filter0"; loading and saving both rely on
    // it.
    return u"Filter"_s + QString::number(n);
}

// Value × Numerator ÷ Denominator in 64 bits, rounded half away from zero.
int MulDivRounded(qint64 value, qint64 numerator, qint64 denominator)
{
    // A zero denominator gives 0 instead of a division fault. Adding half the denominator to the
    // absolute value rounds halves outwards: -5 × 1 ÷ 2 becomes (5 + 1) / 2 = 3, then -3. The
    // callers pass int values, so the product fits in 64 bits, and a result beyond int is clamped,
    // not wrapped.
    if (denominator == 0)
        return 0;
    const qint64 n = value * numerator;
    const qint64 q = (std::llabs(n) + std::llabs(denominator) / 2) / std::llabs(denominator);
    const qint64 r = (n < 0) != (denominator < 0) ? -q : q;
    return int(
        std::clamp<qint64>(r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "250 ‰" -> 250. Only a text with the sign counts: an older file kept other things under these
// keys. A text that is no number before the sign reads as 0.
void ReadPerMille(const TUnicodeIniFile& ini, const QString& ident, int& value)
{
    const QString text = ini.ReadString(MainWindow, ident, QString());
    const qsizetype p = text.indexOf(PerMilleSign);
    // Without the sign, or without the key, the caller's value stays as it was.
    if (p < 0)
        return;
    QString number = text.left(p);
    number.remove(u' ');
    bool ok = false;
    const int v = number.toInt(&ok);
    value = ok ? v : 0;
}

bool HoldsLineBreak(const QString& s)
{
    // An ini value ends with its line, so a break inside a name or type would cut it off and turn
    // the rest into a line of its own.
    return s.contains(u'\r') || s.contains(u'\n');
}

// A stored minimised state would open the editor where nobody sees it.
int StorableState(int ws, int held)
{
    // Minimised falls back to the state held before: with a maximised window held it stays
    // maximised, and with minimised held it becomes normal. Any state other than minimised and
    // maximised counts as normal.
    if (ws == ewsMinimized)
        return held == ewsMinimized ? int(ewsNormal) : held;
    return ws == ewsMaximized ? int(ewsMaximized) : int(ewsNormal);
}

// The values of one type list as they are written, checked before any of them is.
struct TTypeListKeys
{
    QString Name;
    int Mode;
    // "Include" or "Exclude", whichever list Mode makes effective; the other list is not stored.
    QString TypesKey;
    QString Types;
};

} // namespace

// --- named type lists

int FindTypeList(const TNamedTypeLists& lists, const QString& name)
{
    for (int i = 0; i < int(lists.size()); ++i)
        if (lists[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Returns the position of the new list, or -1 if the name is taken in any letter case; the list
// passed in is then destroyed with the parameter.
int AddTypeList(TNamedTypeLists& lists, const QString& name, std::unique_ptr<TExtensionList> list)
{
    if (FindTypeList(lists, name) >= 0)
        return -1;
    // The search needs lists already sorted by name without regard to case, and inserting here
    // keeps them so. "images" goes between "Docs" and "Music" and returns 1.
    const auto at = std::upper_bound(lists.begin(), lists.end(), name,
                                     [](const QString& n, const TNamedTypeList& item) {
                                         return n.compare(item.Name, Qt::CaseInsensitive) < 0;
                                     });
    const auto pos = lists.insert(at, TNamedTypeList {name, std::move(list)});
    return int(pos - lists.begin());
}

// --- settings

void TEditorSettings::LoadFromIni(const TUnicodeIniFile& aIniFile,
                                  const TEditorIniDefaults& defaults)
{
    const TUnicodeIniFile& ini = aIniFile;
    const auto num
        = [&](const QString& key, int def) { return ini.ReadInteger(MainWindow, key, def); };

    LastDir = ini.ReadString(Backup, u"LastDir"_s, QString());
    LastDest = ini.ReadString(Backup, u"LastDest"_s, QString());
    LastLog = ini.ReadString(Backup, u"LastLog"_s, QString());

    const int ws = num(u"WindowState"_s, ewsNormal);
    UForm.ws = StorableState(ws, ewsNormal);
    TFormPos& pos = UForm.FormPos;
    pos.xprim = num(u"Left"_s, pos.xprim);
    pos.yprim = num(u"Top"_s, pos.yprim);
    // MultLeft wins where it exists. DualMonPos is read only in its absence, and SaveToIni deletes
    // that key once it has written MultLeft.
    pos.xmult = ini.ValueExists(MainWindow, u"MultLeft"_s) ? num(u"MultLeft"_s, pos.xprim)
                                                           : num(u"DualMonPos"_s, pos.xmult);
    pos.ymult = num(u"MultTop"_s, pos.yprim);
    pos.dpi = num(u"PixelsPerInch"_s, defaults.Ppi);
    // The density scales the design size below, so zero or a negative number must not get through.
    if (pos.dpi <= 0)
        pos.dpi = defaults.Ppi;
    // The stored size is in pixels of the stored density; so is the design size it is held
    // against. Narrower than 90 % of the design width, or lower than the design height, the
    // window would hide controls.
    const QSize design = DefaultClientSize(pos.dpi);
    pos.w = num(u"Width"_s, defaults.ClientSize.width());
    // With a design width of 1000, a stored 900 is kept and 899 becomes 1000. The comparison
    // multiplies in 64 bits, so a huge number in the file cannot overflow it.
    if (qint64(pos.w) * 10 < qint64(design.width()) * 9)
        pos.w = design.width();
    pos.h = num(u"Height"_s, defaults.ClientSize.height());
    if (pos.h < design.height())
        pos.h = design.height();
    UForm.UseDefault = false;
    ReadPerMille(ini, u"AutoWidth"_s, UForm.CWidth);
    ReadPerMille(ini, u"SelectionsHeight"_s, UForm.SHeight);

    TypeLists.clear();
    // A negative or oversized count in the file is brought into range, which bounds the loop
    // below.
    const int count = std::clamp(ini.ReadInteger(Backup, u"FilterCount"_s, 0), 0, MaxTypeLists);
    for (int n = 0; n < count; ++n) {
        const QString s = FilterSection(n);
        const QString name = ini.ReadString(s, u"Name"_s, QString());
        // A section without a name is passed over but still uses up its number, so fewer lists
        // than count may result.
        if (name.isEmpty())
            continue;
        auto list = std::make_unique<TExtensionList>(defaults.NewPeriod, sdmNormal);
        // Any number other than buInclude reads as excluding.
        list->InclMode
            = ini.ReadInteger(s, u"Mode"_s, buExclude) == buInclude ? buInclude : buExclude;
        for (const QString& t : ReadCommaText(ini.ReadString(s, u"Include"_s, QString())))
            list->Include.Add(t);
        for (const QString& t : ReadCommaText(ini.ReadString(s, u"Exclude"_s, QString())))
            list->Exclude.Add(t);
        // Runs after all names are added, so each Index is the final position in its list.
        for (TTypeList* types : {&list->Include, &list->Exclude})
            for (int k = 0; k < types->Count(); ++k) {
                auto data = std::make_unique<TExtListData>();
                data->Index = k;
                types->SetData(k, std::move(data));
            }
        // Of two lists of one name the first is kept: a name chooses one list.
        AddTypeList(TypeLists, name, std::move(list));
    }

    LoadHistory(ini, DestSection, QString(), DestHistory, false, MaxDestHistory);
    TaskList.clear();
    LoadHistory(ini, RecentSection, QString(), TaskList, false, MaxRecentTasks);
}

bool TEditorSettings::SaveToIni(TUnicodeIniFile& aIniFile, int ppi) const
{
    TUnicodeIniFile& ini = aIniFile;
    const auto num = [&](const QString& key, int v) { ini.WriteInteger(MainWindow, key, v); };
    try {
        // A folder typed but not there is not remembered: the last one that was stays.
        if (!LastDir.isEmpty() && QFileInfo(LastDir).isDir())
            ini.WriteString(Backup, u"LastDir"_s, LastDir);
        // Unlike LastDir, these two are written unchecked, even when empty.
        ini.WriteString(Backup, u"LastDest"_s, LastDest);
        ini.WriteString(Backup, u"LastLog"_s, LastLog);

        const TFormPos& pos = UForm.FormPos;
        num(u"WindowState"_s, StorableState(UForm.ws, ewsNormal));
        num(u"Left"_s, pos.xprim);
        num(u"Top"_s, pos.yprim);
        num(u"MultLeft"_s, pos.xmult);
        ini.DeleteKey(MainWindow, u"DualMonPos"_s);
        num(u"MultTop"_s, pos.ymult);
        num(u"Width"_s, pos.w - pos.wdiff);
        num(u"Height"_s, pos.h);
        // Width and Height are read back as pixels of this density, so the caller must pass the
        // one the window's sizes are in.
        num(u"PixelsPerInch"_s, ppi);
        // The sign is part of the value: ReadPerMille ignores a number without it.
        ini.WriteString(MainWindow, u"AutoWidth"_s, QString::number(UForm.CWidth) + PerMilleSign);
        ini.WriteString(MainWindow, u"SelectionsHeight"_s,
                        QString::number(UForm.SHeight) + PerMilleSign);

        // Every list is checked before the first section is erased: a list that cannot be
        // stored must not leave the old lists behind it counted among the new ones.
        const int count = std::min(int(TypeLists.size()), MaxTypeLists);
        std::vector<TTypeListKeys> keys;
        keys.reserve(size_t(count));
        for (int n = 0; n < count; ++n) {
            const TNamedTypeList& item = TypeLists[size_t(n)];
            const TExtensionList* list = item.List.get();
            // An entry without a list is stored as an excluding one with no types.
            const int mode = list ? int(list->InclMode) : int(buExclude);
            const bool exclude = mode != buInclude;
            const QStringList types = !list ? QStringList()
                : exclude                   ? list->Exclude.Names()
                                            : list->Include.Names();
            keys.push_back(
                {item.Name, mode, exclude ? u"Exclude"_s : u"Include"_s, ListToCommaText(types)});
            // The name in the message is simplified, so its own line breaks do not tear the text
            // apart.
            if (HoldsLineBreak(item.Name) || HoldsLineBreak(keys.back().Types))
                throw EWriteError(SafeFormat(_("The type list \"%s\" cannot be stored."),
                                             {item.Name.simplified()}));
        }
        ini.WriteInteger(Backup, u"FilterCount"_s, count);
        // Runs over all possible sections, not just those in use: going from five lists to three
        // also erases "Filter3" and "Filter4". Erasing the used ones first removes the types key
        // of the other mode if a list has changed its mode.
        for (int n = 0; n < MaxTypeLists; ++n) {
            const QString s = FilterSection(n);
            ini.EraseSection(s);
            if (n >= count)
                continue;
            const TTypeListKeys& k = keys[size_t(n)];
            ini.WriteString(s, u"Name"_s, k.Name);
            ini.WriteInteger(s, u"Mode"_s, k.Mode);
            ini.WriteString(s, k.TypesKey, k.Types);
        }

        SaveHistory(ini, DestSection, QString(), true, DestHistory, false, MaxDestHistory);
        SaveHistory(ini, RecentSection, QString(), true, TaskList, false, MaxRecentTasks);
    } catch (const EQvError& e) {
        // The caller learns of a failure only through false; keys written before it are not taken
        // back here.
        qWarning("%s", qPrintable(e.Message()));
        return false;
    }
    return true;
}

void TEditorSettings::SetDefaultPos()
{
    TFormPos& pos = UForm.FormPos;
    pos.xprim = pos.xmult = pos.yprim = pos.ymult = 50;
    UForm.ws = ewsNormal;
}

void TEditorSettings::SetDefaultSize()
{
    // Width and height stay untouched; only the flag asks for the default size, and LoadFromIni
    // clears it.
    UForm.ws = ewsNormal;
    UForm.UseDefault = true;
}

QSize TEditorSettings::DefaultClientSize(int ppi) const
{
    return {ScaleToPpi(DefWidth, ppi), ScaleToPpi(DefHeight, ppi)};
}

// --- layout arithmetic

int PerMille(int part, int whole)
{
    // 300 of 1200 gives 250, and FromPerMille turns 250 of 1200 back into 300. A window without
    // extent gives 0.
    return whole > 0 ? MulDivRounded(part, 1000, whole) : 0;
}

int FromPerMille(int ratio, int whole)
{
    return MulDivRounded(ratio, whole, 1000);
}

int ToolsAreaWidth(int cWidth, int pcw, int clientWidth)
{
    // With a client width of 1000, results from 166 to 444 are kept. A ratio of 100 gives 100,
    // less than a fifth of the remaining 900, so pcw is used, itself unchecked.
    const qint64 a = FromPerMille(cWidth, clientWidth);
    const qint64 rest = qint64(clientWidth) - a;
    // Narrower than a fifth of the rest (whole fifths), or wider than four fifths of it.
    if (a < rest / 5 || a * 5 > rest * 4)
        return FromPerMille(pcw, clientWidth);
    return int(a);
}

int SelectionsAreaHeight(int sHeight, int psh, int pagesHeight)
{
    // Measured against the full height, not the rest as in ToolsAreaWidth: of 400 pixels, 100 to
    // 300 are kept, anything else falls back to psh.
    const qint64 b = FromPerMille(sHeight, pagesHeight);
    if (b < pagesHeight / 4 || b * 4 > qint64(pagesHeight) * 3)
        return FromPerMille(psh, pagesHeight);
    return int(b);
}

void StoreLayoutRatios(TFormProps& form, int ws, int toolsWidth, int clientWidth,
                       int selectionsHeight, int pagesHeight)
{
    // Passing the state already held lets a window closed while minimised keep its earlier
    // maximised state.
    form.ws = StorableState(ws, form.ws);
    form.CWidth = PerMille(toolsWidth, clientWidth);
    form.SHeight = PerMille(selectionsHeight, pagesHeight);
}

} // namespace qv
