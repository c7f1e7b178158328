// The ini file held in memory and saved crash-safely as UTF-16LE with a byte-order mark, which
// carries every settings and task file; ini helpers.
#pragma once

#include "base/StringUtils.h"
#include "platform/QvErrors.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qv {

// A failed save of an ini file ("Error writing to "<file>""), and the refusal of a text that
// would break the line structure of the file.
class EWriteError : public EQvError
{
public:
    using EQvError::EQvError;
};

// Encoding of an ini file on disk. ieAnsi is Windows-1252; when the content holds a character
// that code page cannot represent it is saved as UTF-8 without mark instead.
enum TIniEncoding { ieAnsi, ieUtf8, ieUtf8Bom, ieUtf16LE, ieUtf16BE };

// An ini file held in memory: sections in creation order, each an ordered list of lines.
// Section and key names are compared without regard to case; of two sections with the same
// name, lookups find the first. Saving keeps the encoding the file was read in.
class TMemIniFile
{
public:
    // Loads the file; a missing file gives an empty object. A file that exists but cannot be
    // read gives an empty object too, which then refuses to save over that file.
    explicit TMemIniFile(const QString& fileName);
    virtual ~TMemIniFile();
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // The file exists but could not be read: the object holds none of its entries.
    bool LoadFailed() const { return FLoadFailed; }
    TIniEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TIniEncoding encoding) { FEncoding = encoding; }
    // A private file (one that holds stored secrets) is saved readable by its owner only.
    void SetPrivate(bool isPrivate) { FPrivate = isPrivate; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // Raises EWriteError, changing nothing, when a name or the value holds CR or LF.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    void WriteInteger(const QString& section, const QString& ident, int value);
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    void WriteBool(const QString& section, const QString& ident, bool value);

    // True only when the section holds at least one key.
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& ident);

    // Key names, section names (duplicates and empty sections included) and "Name=Value" lines,
    // each in file order.
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    QStringList ReadSectionValues(const QString& section) const;

    // Removes all sections.
    void Clear();

    // The numbers of the sections NumberedNames finds, without a copy of every name.
    QList<int> NumberedSections(QStringView prefix, int digits, int count) const;

    // Writes the whole file now; raises EWriteError when it cannot. The previous file stays
    // untouched by a failed save.
    void UpdateFile();

protected:
    // Empties the section but keeps it in its place; false when there is no such section.
    bool EraseSectionValues(const QString& section);

private:
    struct TSection
    {
        QString Name;
        QStringList Lines;
        // Folded key name -> index of its first line, made only for a section of many lines: a
        // few lines are searched sooner than a table is made, and a table for each of many
        // small sections would take many times the memory of the file.
        QHash<QString, qsizetype> Keys;
    };

    void Load();
    void AddLine(TSection& sec, const QString& line);
    TSection& AddSection(const QString& name);
    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    qsizetype FindKey(const TSection& sec, const QString& ident) const;
    void ReindexSections();
    [[noreturn]] void RaiseWriteError() const;

    QString FFileName;
    TIniEncoding FEncoding = ieUtf8;
    bool FLoadFailed = false;
    bool FPrivate = false;
    // The text the file was read as. Names and lines read from it and not changed since are
    // views into it (no copy of their own); what the object hands out is always a copy.
    QString FText;
    std::vector<TSection> FSections;
    // The index shares the names' text.
    QHash<TCaseFoldedKey, qsizetype> FSectionIndex;
};

// The ini file of every program setting and task file: saved as UTF-16LE with byte-order mark,
// with the marker section [Unicode]. A writable object saves at Close(), or at destruction when
// Close() was not called (a failure there can only be logged); an object released by an
// exception leaves the file untouched.
class TUnicodeIniFile : public TMemIniFile
{
public:
    static std::unique_ptr<TUnicodeIniFile> CreateForRead(const QString& fileName);
    static std::unique_ptr<TUnicodeIniFile> CreateForWrite(const QString& fileName,
                                                           bool clearEntries);
    ~TUnicodeIniFile() override;

    // Saves a writable object (changed or not) and raises EWriteError when that fails. Later
    // changes are no longer saved at destruction.
    void Close();
    bool ReadOnly() const { return FReadOnly; }

    void WriteProgramInfo(const QString& ident, const QString& value);
    qint64 ReadInt64(const QString& section, const QString& ident, qint64 def) const;
    void WriteInt64(const QString& section, const QString& ident, qint64 value);
    // Nothing happens when the section does not exist.
    void EraseSectionValues(const QString& section);

private:
    TUnicodeIniFile(const QString& fileName, bool readOnly);

    bool FReadOnly;
    bool FClosed = false;
    int FUncaught; // exceptions in flight when created
};

// The numbers n below Count for which Names holds Prefix + n written with at least Digits
// digits (zeros in front), ascending and each once; names compare without regard to case. A
// count read from a file then costs only what the file holds ("Dir000" ... of task files,
// "Task0" ... of task lists).
QList<int> NumberedNames(const QStringList& names, QStringView prefix, int digits, int count);

// One-shot access to a single value; writers keep the file's encoding (a new file is UTF-8
// without mark) and raise EWriteError when the save fails.
QString ReadIniString(const QString& fileName, const QString& section, const QString& ident,
                      const QString& def);
int ReadIniInteger(const QString& fileName, const QString& section, const QString& ident, int def);
bool ReadIniBool(const QString& fileName, const QString& section, const QString& ident, bool def);
void WriteIniString(const QString& fileName, const QString& section, const QString& ident,
                    const QString& value);
void WriteIniInteger(const QString& fileName, const QString& section, const QString& ident,
                     int value);
void WriteIniBool(const QString& fileName, const QString& section, const QString& ident,
                  bool value);
void DeleteIniKey(const QString& fileName, const QString& section, const QString& ident);

// History lists kept under the keys Prefix + "0", Prefix + "1", ... of a section (an empty
// Prefix means "History"). SwapQuotes stores each double quote as "#".
inline constexpr int DefaultHistoryCount = 50;

// Leaves List untouched when the section holds no key.
void LoadHistory(const TMemIniFile& ini, const QString& section, const QString& prefix,
                 QStringList& list, bool swapQuotes, int maxCount = DefaultHistoryCount);
void LoadHistoryFromFile(const QString& fileName, const QString& section, const QString& prefix,
                         QStringList& list, bool swapQuotes, int maxCount = DefaultHistoryCount);
void SaveHistory(TMemIniFile& ini, const QString& section, const QString& prefix, bool eraseSection,
                 const QStringList& list, bool swapQuotes, int maxCount = DefaultHistoryCount);
void SaveHistoryToFile(const QString& fileName, const QString& section, const QString& prefix,
                       bool eraseSection, const QStringList& list, bool swapQuotes,
                       int maxCount = DefaultHistoryCount);

// Most-recently-used insert; lookups ignore case and a found entry takes the new spelling.
void AddToHistory(QStringList& list, const QString& s, int maxCount = DefaultHistoryCount);
// Lists that carry objects beside their texts hold them as owned values (Qt containers own what
// they store), so they need no routine that frees attached objects.

// Deletes the first entry equal to S without regard to case.
void RemoveFromList(QStringList& list, const QString& s);

// The forms of these routines that fill and read combo boxes and list boxes are in
// controls/IniFileUtilsUi.h.

} // namespace qv
