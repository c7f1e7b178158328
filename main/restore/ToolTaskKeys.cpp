/*
 * Turns what task and settings files hold into values the tools can work with, and writes such
 * values back. Numbers out of range fall back to a default or a limit, and a refused filter text
 * to one that matches everything. Reading and writing a task file wrap the tool's callback in
 * fixed steps and report failures as a false result with a text. The location helpers judge by the
 * name alone, except LocationNamesFile, which may also look at the disk.
 */
#include "restore/ToolTaskKeys.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/Gettext.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int MaxCount = 999;

} // namespace

int InRangeOr(int value, int low, int high, int def)
{
    // A value outside is not moved to the nearest bound: 7 in the range 0 to 2 with default 0
    // gives 0, not 2.
    return value >= low && value <= high ? value : def;
}

int ClampedCount(int value)
{
    // Here the nearest bound is taken: 0 and negative values become 1, and 5000 becomes 999.
    return std::clamp(value, 1, MaxCount);
}

QString PutOnHistoryTop(QStringList& history, const QString& text)
{
    // With an empty history value(0) gives an empty string, where direct indexing would be out of
    // range.
    if (text.isEmpty())
        return history.value(0);
    // Removed before it is put in front, so a folder appears once: choosing C in A, B, C gives C,
    // A, B.
    history.removeAll(text);
    history.prepend(text);
    // A loop, because a history handed in may be over the limit by more than one entry.
    while (history.size() > DefaultHistoryCount)
        history.removeLast();
    return text;
}

void ReadTaskFilterKeys(const TMemIniFile& ini, const QString& section, bool& regular,
                        TFilterMode& mode, QString& text, QString& filterError)
{
    filterError.clear();
    TTextFilter filter(true, true);
    // Set before the text, so that SetFilter checks the text by the syntax it was stored with.
    filter.SetRegular(ini.ReadBool(section, u"Regular"_s, false));
    filter.SetMode(TFilterMode(
        InRangeOr(ini.ReadInteger(section, u"FilterMode"_s, fmOff), fmOff, fmExclude, fmOff)));
    QString stored = ini.ReadString(section, u"Filter"_s, filter.MatchAll());
    try {
        filter.SetFilter(stored);
    } catch (const EFilterError& e) {
        filterError = e.Message();
        // Only the text is replaced; the stored syntax flag and mode are still handed back.
        stored = filter.MatchAll();
    }
    regular = filter.Regular();
    mode = filter.Mode();
    // An accepted text is kept as the user wrote it; the run's filter completes its masks.
    text = stored;
}

void WriteTaskFilterKeys(TMemIniFile& ini, const QString& section, bool regular, TFilterMode mode,
                         const QString& text)
{
    // The text is written unchecked; a refusal comes up when the keys are read again.
    ini.WriteBool(section, u"Regular"_s, regular);
    ini.WriteInteger(section, u"FilterMode"_s, mode);
    ini.WriteString(section, u"Filter"_s, text);
}

bool ReadToolTaskFile(const QString& fileName,
                      const std::function<void(const TUnicodeIniFile&)>& readKeys,
                      QString& readError)
{
    readError.clear();
    const auto ini = TUnicodeIniFile::CreateForRead(fileName);
    // Tested before the callback runs, so a failed load leaves the tool's present values
    // untouched.
    if (ini->LoadFailed()) {
        readError = SafeFormat(_("Error reading from \"%s\""), {fileName});
        return false;
    }
    readKeys(*ini);
    return true;
}

bool WriteToolTaskFile(const QString& fileName,
                       const std::function<void(TUnicodeIniFile&)>& writeKeys, QString& error)
{
    error.clear();
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(fileName, false);
        // The stored passwords are only hidden, so others must not read the file.
        ini->SetPrivate(true);
        ini->EraseSection(u"Global"_s);
        ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
        ini->WriteProgramInfo(u"Version"_s, GetVersionText(3, u"6.0"_s));
        writeKeys(*ini);
        // Inside the try, so a failure on closing is reported too; an exception from writeKeys
        // skips it.
        ini->Close();
    } catch (const EQvError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = SafeFormat(_("Error writing to \"%s\""), {fileName}) + u": "_s
            + QString::fromLocal8Bit(e.what());
    }
    // The text is the only sign of failure, so every handler above has to fill it.
    return error.isEmpty();
}

void CheckSettingsTexts(const TUnicodeIniFile& ini, const QStringList& texts)
{
    const auto breaksLines
        = [](const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); };
    if (std::any_of(texts.begin(), texts.end(), breaksLines))
        throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {ini.FileName()}));
}

QString DefaultDriveIdent()
{
    const QString driveId = ProgramSettings.OtherSettings.DefDriveId;
    // The result may lack the placeholder; WithDrivePlaceholder adds it where it is needed.
    return driveId.isEmpty() ? GetDefaultDriveId() : driveId;
}

QString WithDrivePlaceholder(const QString& driveId)
{
    // A placeholder anywhere counts: "a?b" stays, "disk" becomes "disk?", and an empty text
    // becomes "?".
    return driveId.contains(u'?') ? driveId : driveId + u'?';
}

bool IsZipLocation(const QString& location)
{
    return location.endsWith(u".zip"_s, Qt::CaseInsensitive);
}

QString WithZipExt(const QString& name)
{
    return IsZipLocation(name) ? name : name + u".zip"_s;
}

int CheckedZipLayout(int layout, const QString& location)
{
    constexpr int separateFiles = 0;
    constexpr int oneArchive = 2;
    if (layout < separateFiles || layout > oneArchive)
        return separateFiles;
    // Layouts 1 and 2 both need the extension: 2 with "/b/set" gives 0, while 1 with "/b/set.zip"
    // stays 1.
    if (layout != separateFiles && !IsZipLocation(location))
        return separateFiles;
    return layout;
}

bool LocationNamesFile(const QString& location)
{
    if (location.isEmpty() || location.endsWith(u'/'))
        return false;
    // A ".zip" name counts even when nothing exists there yet; other names need an existing file.
    return IsZipLocation(location) || QFileInfo(location).isFile();
}

QString FolderOfFile(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Cutting after the slash keeps the root: "/x.txt" gives "/", and "a/x.txt" gives "a/".
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace qv
