// The user's list of utility programs that the utilities menu offers after its own items: a
// caption and the path of a program each, kept in the section "Utilities" of the program
// settings file. The menu and the editor of the list are the windows' (ui/AppListDlg).
#pragma once

#include <QList>
#include <QString>

namespace qv {

class TMemIniFile;
class TUnicodeIniFile;

// The section of the program settings file that holds the list.
inline constexpr QStringView AppListSection = u"Utilities";

struct TAppDesc
{
    QString Caption;
    QString AppPath;
};

// A value type: a copy is a list of its own (what the editor works on), and assigning one list
// to another replaces the entries in order.
class TAppList
{
public:
    int Count() const { return int(FItems.size()); }
    const TAppDesc& operator[](int index) const { return FItems[index]; }
    // Appends an entry; its position.
    int AddApp(const QString& desc, const QString& appPath);
    QString GetCaption(int index) const { return FItems[index].Caption; }
    void PutCaption(int index, const QString& value) { FItems[index].Caption = value; }
    QString GetApp(int index) const { return FItems[index].AppPath; }
    void PutApp(int index, const QString& value) { FItems[index].AppPath = value; }
    void Delete(int index) { FItems.removeAt(index); }
    void Exchange(int a, int b) { FItems.swapItemsAt(a, b); }
    void Clear() { FItems.clear(); }

    // Appends the entries stored in Section: "Count" of them, each "App%2.2u" = caption "|"
    // path; an entry without caption or whose program file does not exist is dropped. Only
    // the keys the section holds are looked at, so a huge "Count" costs nothing.
    void LoadFromIni(const TMemIniFile& iniFile, const QString& section);
    // The same from a named file; false (nothing read) when it does not exist.
    bool LoadFromIni(const QString& fileName, const QString& section);
    // Writes "Count" and one key per entry. The section is not cleared: keys of a longer list
    // written before stay, unread because "Count" ends the reading, and other keys of the
    // section (the restore's viewers) are left alone. Raises EWriteError for an entry that
    // holds a line break.
    void SaveToIni(TMemIniFile& iniFile, const QString& section) const;
    // The same into a named file, saved at once (crash-safe); raises EWriteError when the file
    // cannot be written.
    void SaveToIni(const QString& fileName, const QString& section) const;

    // The key of the entry at Index: "App00" ... "App99", "App100" ...
    static QString AppKey(int index);
    // Whether Path names a program file that the list keeps on reading: an absolute path of a
    // file that exists, symbolic links followed.
    static bool AppFileExists(const QString& path);

    bool operator==(const TAppList& other) const;

private:
    QList<TAppDesc> FItems;
};

} // namespace qv
