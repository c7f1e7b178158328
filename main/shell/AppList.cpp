/*
 * Holds the caption and path pairs in order and converts them to and from one section of an ini
 * file. Loading appends and filters, while saving writes the entries as they are, so a list read
 * back can be shorter than the one saved. Clear comes first when a load is to replace the list.
 */
#include "shell/AppList.h"

#include "base/IniFileUtils.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString CountKey = u"Count"_s;
constexpr QStringView AppPrefix = u"App";
constexpr int AppDigits = 2;

} // namespace

int TAppList::AddApp(const QString& desc, const QString& appPath)
{
    FItems.append({desc, appPath});
    return Count() - 1;
}

QString TAppList::AppKey(int index)
{
    // rightJustified pads without cutting: 7 gives "App07" and 100 gives "App100".
    return AppPrefix.toString() + QString::number(index).rightJustified(AppDigits, u'0');
}

bool TAppList::AppFileExists(const QString& path)
{
    // A relative path would be looked up in whatever folder the program happens to run in.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}

void TAppList::LoadFromIni(const TMemIniFile& iniFile, const QString& section)
{
    const int count = iniFile.ReadInteger(section, CountKey, 0);
    for (const int i : NumberedNames(iniFile.ReadSection(section), AppPrefix, AppDigits, count)) {
        const QString value = iniFile.ReadString(section, AppKey(i), QString());
        if (value.isEmpty())
            continue;
        // The first bar divides the value, so a path may hold further bars: "Edit|/opt/a|b" gives
        // "Edit" and "/opt/a|b". Without a bar the path is empty and AppFileExists refuses the
        // entry.
        const qsizetype bar = value.indexOf(u'|');
        const QString caption = bar < 0 ? value : value.left(bar);
        const QString path = bar < 0 ? QString() : value.mid(bar + 1);
        if (!caption.isEmpty() && AppFileExists(path))
            AddApp(caption, path);
    }
}

bool TAppList::LoadFromIni(const QString& fileName, const QString& section)
{
    if (!QFileInfo::exists(fileName))
        return false;
    const TMemIniFile ini(fileName);
    LoadFromIni(ini, section);
    return true;
}

void TAppList::SaveToIni(TMemIniFile& iniFile, const QString& section) const
{
    iniFile.WriteInteger(section, CountKey, Count());
    for (int i = 0; i < Count(); ++i)
        iniFile.WriteString(section, AppKey(i), FItems[i].Caption + u'|' + FItems[i].AppPath);
}

void TAppList::SaveToIni(const QString& fileName, const QString& section) const
{
    const auto ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    SaveToIni(*ini, section);
    ini->Close();
}

bool TAppList::operator==(const TAppList& other) const
{
    // The counts are compared first so that the loop can index both lists. Order matters: the same
    // entries exchanged make the lists differ.
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].Caption != other.FItems[i].Caption
            || FItems[i].AppPath != other.FItems[i].AppPath)
            return false;
    return true;
}

} // namespace qv
