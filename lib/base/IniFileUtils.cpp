/*
 * Reads and writes ini files through an object that holds the whole file in memory. Loading
 * decodes the text, remembers its encoding and splits it into sections of "name=value" lines, many
 * of them mere views into the decoded text. Reads and changes touch only memory until an update
 * rewrites the complete file. A file that could not be read leaves an empty object that refuses to
 * be saved. The derived class saves itself on closing or destruction, and the free functions load,
 * use and, where needed, save a file in one call.
 */
#include "base/IniFileUtils.h"

#include <exception>

#include "base/ExtSysUtils.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/RegularFile.h"
#include "platform/WinError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <type_traits>

#include <unistd.h>

namespace qv {

namespace {

const QString kUnicodeSection = QStringLiteral("Unicode");
const QString kEncodingKey = QStringLiteral("Encoding");

[[noreturn]] void RaiseWriteError(const QString& fileName)
{
    // The translated pattern goes through SafeFormat, so a translation with unfitting directives
    // still yields a message instead of an exception of another kind.
    throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {fileName}));
}

// A CR or LF would end the line early and let the rest be read as further keys or sections.
bool HasLineBreak(QStringView s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

// Trims every character with a code of 32 or less, as the file format defines blanks.
QStringView TrimLow(QStringView s)
{
    // The result is a view into the argument and is valid only as long as that text. Blanks above
    // 32, such as the no-break space, stay.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.sliced(b, e - b);
}

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // An odd byte at the end is dropped: 5 bytes give 2 characters.
    const qsizetype n = bytes.size() / 2;
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    QString s(n, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(s.data());
    for (qsizetype i = 0; i < n; ++i) {
        const uchar a = p[2 * i];
        const uchar b = p[2 * i + 1];
        // Put together byte by byte, so the result does not depend on the byte order of the
        // machine.
        out[i] = bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    }
    return s;
}

QByteArray EncodeUtf16(QStringView s, bool bigEndian)
{
    // Two extra bytes for the byte order mark, which this function writes itself, while
    // DecodeUtf16 expects it to be cut off already.
    QByteArray bytes(2 + 2 * s.size(), Qt::Uninitialized);
    bytes[0] = bigEndian ? '\xFE' : '\xFF';
    bytes[1] = bigEndian ? '\xFF' : '\xFE';
    char* out = bytes.data() + 2;
    for (QChar c : s) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        *out++ = bigEndian ? hi : lo;
        *out++ = bigEndian ? lo : hi;
    }
    return bytes;
}

QString DecodeIniText(QByteArrayView bytes, TIniEncoding& encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = ieUtf8Bom;
        return QString::fromUtf8(bytes.sliced(3));
    }
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = ieUtf16LE;
        // If the mark stayed in the text, it would stand before the first "[" as a character that
        // trimming does not remove, and that section line would not be recognised.
        return DecodeUtf16(bytes.sliced(2), false);
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = ieUtf16BE;
        return DecodeUtf16(bytes.sliced(2), true);
    }
    bool utf8 = false;
    QString text = DecodeAnsiOrUtf8(bytes, &utf8);
    encoding = utf8 ? ieUtf8 : ieAnsi;
    return text;
}

QByteArray EncodeIniText(const QString& text, TIniEncoding encoding)
{
    switch (encoding) {
    case ieAnsi:
        // Never trade characters for '?': content beyond Windows-1252 goes out as UTF-8, which
        // the reading rule for files without a mark recognises.
        return FitsCp1252(text) ? EncodeCp1252(text) : text.toUtf8();
    case ieUtf8:
        return text.toUtf8();
    case ieUtf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case ieUtf16LE:
        return EncodeUtf16(text, false);
    case ieUtf16BE:
        return EncodeUtf16(text, true);
    }
    // A value without a case of its own is written as UTF-8 without a mark.
    return text.toUtf8();
}

// Optional sign, then decimal digits or "$" and hexadecimal digits. Hexadecimal texts cover the
// whole unsigned range of the type, so "$FFFFFFFF" is -1 as a 32-bit number.
template<typename T> bool ParseIniNumber(QStringView s, T& result)
{
    using U = std::make_unsigned_t<T>;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    const bool hex = i < s.size() && s[i] == u'$';
    if (hex)
        ++i;
    // A sign or "$" with nothing behind it is no number, nor is an empty text. On failure result
    // is left as it was.
    if (i == s.size())
        return false;
    const quint64 base = hex ? 16 : 10;
    const quint64 maxSigned = quint64(std::numeric_limits<T>::max());
    // For a 32-bit number the limit is 2147483647, with a "-" 2147483648, and in hexadecimal
    // 4294967295.
    const quint64 limit
        = hex ? quint64(std::numeric_limits<U>::max()) : (negative ? maxSigned + 1 : maxSigned);
    quint64 magnitude = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        // Tested before multiplying, so magnitude never passes the limit. For "2147483648" as an
        // int, the last step compares 214748364 with (2147483647 - 8) / 10 = 214748363 and fails.
        if (digit < 0 || magnitude > (limit - quint64(digit)) / base)
            return false;
        magnitude = magnitude * base + quint64(digit);
    }
    U value = U(magnitude);
    // Negated in the unsigned type, so that the lowest value works: 2147483648 stays the same bit
    // pattern and turns into -2147483648 in the conversion to int.
    if (negative)
        value = U(U(0) - value);
    result = T(value);
    return true;
}

template<typename T>
T ReadIniNumber(const TMemIniFile& ini, const QString& section, const QString& ident, T def)
{
    // The empty default cannot be parsed, so a missing key ends in def just like a malformed or
    // too large number.
    QString s = ini.ReadString(section, ident, QString());
    // "0x1F" is read as "$1F", which is 31. A bare "0x" is left alone and fails at the "x".
    if (s.size() > 2 && s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        s = u'$' + s.mid(2);
    T value {};
    return ParseIniNumber(s, value) ? value : def;
}

// The suite's lists compare their entries without regard to case.
qsizetype IndexOfText(const QStringList& list, const QString& s)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(s, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString HistoryKey(const QString& prefix, int index)
{
    return (prefix.isEmpty() ? QStringLiteral("History") : prefix) + QString::number(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const QString& fileName)
    : FFileName(fileName)
{
    // A failed load does not throw. The object is then empty, reads give their defaults, and
    // UpdateFile raises the error.
    Load();
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Load()
{
    // A missing file is no failure: the object starts empty and UpdateFile may create the file.
    if (FFileName.isEmpty() || !QFileInfo::exists(FFileName))
        return;
    // A pipe or device in the place of the file would hang the reader or feed it without end.
    quint32 code = 0;
    const int fd = OpenRegularFile(FFileName, code);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // With AutoCloseHandle the QFile owns the descriptor only once it has been opened
        // successfully; before that it has to be closed here.
        if (fd >= 0)
            ::close(fd);
        // Treated like a missing file for reading, but never replaced by what little we know.
        FLoadFailed = true;
        qWarning("Cannot read \"%s\": %s", qUtf8Printable(FFileName),
                 qUtf8Printable(fd < 0 ? WinErrorMessage(code) : file.errorString()));
        return;
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it got even after an error. Taking a part for the whole would let the
    // next save cut the file short.
    if (file.error() != QFileDevice::NoError) {
        FLoadFailed = true;
        qWarning("Cannot read \"%s\": %s", qUtf8Printable(FFileName),
                 qUtf8Printable(file.errorString()));
        return;
    }
    FText = DecodeIniText(bytes, FEncoding);
    bytes.clear();

    // From here on sections and lines may point into FText, so it must not be changed or released
    // while any of them exists.
    const QChar* data = FText.constData();
    const qsizetype n = FText.size();
    // Calls Take with each line that is neither empty nor a comment, trimmed.
    const auto forEachLine = [data, n](const auto& take) {
        for (qsizetype i = 0; i < n;) {
            qsizetype j = i;
            while (j < n && data[j] != u'\r' && data[j] != u'\n')
                ++j;
            const QStringView line = TrimLow(QStringView(data + i, j - i));
            // CR LF counts as one line end, a lone CR or LF as one each. At the end of the text i
            // becomes n + 1, which ends the loop.
            i = (j + 1 < n && data[j] == u'\r' && data[j + 1] == u'\n') ? j + 2 : j + 1;
            // Blank lines and comments are not stored, so they are absent from the file that
            // UpdateFile writes.
            if (!line.isEmpty() && line.front() != u';')
                take(line);
        }
    };
    const auto isSection = [](QStringView line) {
        return line.size() >= 2 && line.front() == u'[' && line.back() == u']';
    };
    // A first pass counts the sections so that the second can fill storage reserved in one go.
    qsizetype sections = 0;
    forEachLine([&](QStringView line) { sections += isSection(line) ? 1 : 0; });
    FSections.reserve(size_t(sections));
    FSectionIndex.reserve(sections);
    // A name or line that needs no change is kept as a view of the text, without a copy.
    const auto view = [](QStringView v) { return QString::fromRawData(v.data(), v.size()); };
    // An index and not a pointer, since adding a section may move the others. Lines ahead of the
    // first section are skipped while it is -1.
    qsizetype current = -1;
    forEachLine([&](QStringView line) {
        if (isSection(line)) {
            AddSection(view(TrimLow(line.sliced(1, line.size() - 2))));
            current = qsizetype(FSections.size()) - 1;
            return;
        }
        if (current < 0)
            return;
        const qsizetype eq = line.indexOf(u'=');
        const QStringView key = eq < 0 ? line : TrimLow(line.first(eq));
        const QStringView value = eq < 0 ? QStringView() : TrimLow(line.sliced(eq + 1));
        // True when trimming took nothing away on either side of the "=". Otherwise the line is
        // rebuilt: "a = 1" is stored as "a=1". FindKey relies on this, as it compares the text
        // before "=" exactly in length.
        if (eq < 0 || (key.size() == eq && value.size() == line.size() - eq - 1))
            AddLine(FSections[current], view(line));
        else
            AddLine(FSections[current], key.toString() + u'=' + value.toString());
    });
}

namespace {

// Sections of up to this many lines are searched line by line.
constexpr qsizetype SmallSection = 16;

// The copy that a caller may keep after the object is gone (a stored name or line may be a view
// of the object's text).
QString Owned(const QString& s)
{
    return QString(s.constData(), s.size());
}

} // namespace

void TMemIniFile::AddLine(TSection& sec, const QString& line)
{
    sec.Lines.append(line);
    // A section is indexed exactly while it holds more than SmallSection lines: lines are added
    // one at a time and only taken away by clearing or rebuilding the section.
    if (sec.Lines.size() <= SmallSection)
        return;
    // Enters a line under its case-folded key. Only the first of several equal keys is entered,
    // which is the one the line-by-line search finds too. Lines without "=" get no entry.
    const auto index = [&sec](qsizetype i) {
        const QString& l = sec.Lines[i];
        const qsizetype eq = l.indexOf(u'=');
        if (eq < 0)
            return;
        QString key = l.first(eq).toCaseFolded();
        if (!sec.Keys.contains(key))
            sec.Keys.insert(std::move(key), i);
    };
    // The 17th line brings the section over the limit, and all lines so far are indexed at once.
    // After that only the new one needs an entry.
    if (sec.Lines.size() == SmallSection + 1) {
        for (qsizetype i = 0; i < sec.Lines.size(); ++i)
            index(i);
    } else {
        index(sec.Lines.size() - 1);
    }
}

TMemIniFile::TSection& TMemIniFile::AddSection(const QString& name)
{
    TCaseFoldedKey key {name};
    // A repeated name is stored as a further section and written back, but lookups reach the first
    // one only. The reference returned is valid until sections are added or erased.
    if (!FSectionIndex.contains(key))
        FSectionIndex.insert(std::move(key), qsizetype(FSections.size()));
    FSections.push_back(TSection {name, {}, {}});
    return FSections.back();
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& name) const
{
    // The pointer leads into FSections, so it must not be kept across adding or erasing a section.
    const auto it = FSectionIndex.constFind(TCaseFoldedKey {name});
    return it == FSectionIndex.cend() ? nullptr : &FSections[*it];
}

TMemIniFile::TSection* TMemIniFile::FindSection(const QString& name)
{
    // as_const selects the const overload; without it this function would call itself. Casting the
    // const away is allowed because the object is not const here.
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

qsizetype TMemIniFile::FindKey(const TSection& sec, const QString& ident) const
{
    // The same limit as in AddLine, because Keys is empty for smaller sections and would report
    // every key as missing.
    if (sec.Lines.size() > SmallSection)
        return sec.Keys.value(ident.toCaseFolded(), -1);
    for (qsizetype i = 0; i < sec.Lines.size(); ++i) {
        const QString& line = sec.Lines[i];
        const qsizetype eq = line.indexOf(u'=');
        // A line without "=" has eq -1 and never matches. Comparing the lengths first avoids most
        // text comparisons.
        if (eq == ident.size()
            && QStringView(line).first(eq).compare(ident, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TMemIniFile::ReindexSections()
{
    // Rebuilt from the start, because every position behind a removed section has shifted. The
    // first of several equal names wins, as in AddSection.
    FSectionIndex.clear();
    FSectionIndex.reserve(qsizetype(FSections.size()));
    for (qsizetype i = 0; i < qsizetype(FSections.size()); ++i) {
        TCaseFoldedKey key {FSections[i].Name};
        if (!FSectionIndex.contains(key))
            FSectionIndex.insert(std::move(key), i);
    }
}

void TMemIniFile::RaiseWriteError() const
{
    // The qualified name is needed because this member hides the free function.
    qv::RaiseWriteError(FFileName);
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& def) const
{
    const TSection* sec = FindSection(section);
    if (!sec)
        return def;
    const qsizetype i = FindKey(*sec, ident);
    if (i < 0)
        return def;
    const QString& line = sec->Lines[i];
    // Cuts at the first "=", so a value may contain more of them. A key with an empty value gives
    // an empty string and not def.
    return line.sliced(line.indexOf(u'=') + 1);
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    // Checked before a section is added, so a refused call leaves the object unchanged.
    if (HasLineBreak(section) || HasLineBreak(ident) || HasLineBreak(value))
        RaiseWriteError();
    TSection* sec = FindSection(section);
    if (!sec)
        sec = &AddSection(section);
    const QString line = ident + u'=' + value;
    const qsizetype i = FindKey(*sec, ident);
    // The index needs no update: the position stays the same, and the new key differs from the old
    // one in case at most.
    if (i >= 0)
        sec->Lines[i] = line;
    else
        AddLine(*sec, line);
}

int TMemIniFile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    return ReadIniNumber<int>(*this, section, ident, def);
}

void TMemIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TMemIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    // Any number but 0 is true. A text that is no number, such as "yes", gives def.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMemIniFile::SectionExists(const QString& section) const
{
    const TSection* sec = FindSection(section);
    // A section without a single "name=value" line counts as absent, and LoadHistory then keeps
    // the caller's list.
    return sec && std::any_of(sec->Lines.begin(), sec->Lines.end(), [](const QString& line) {
               return line.contains(u'=');
           });
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const
{
    const TSection* sec = FindSection(section);
    return sec && FindKey(*sec, ident) >= 0;
}

void TMemIniFile::EraseSection(const QString& section)
{
    const auto it = FSectionIndex.constFind(TCaseFoldedKey {section});
    if (it == FSectionIndex.cend())
        return;
    FSections.erase(FSections.begin() + *it);
    // Positions in the index behind the erased section are one too high until this has run. A
    // later section of the same name, if there is one, can be found from now on.
    ReindexSections();
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident)
{
    TSection* sec = FindSection(section);
    if (!sec)
        return;
    const qsizetype i = FindKey(*sec, ident);
    if (i < 0)
        return;
    // Keys holds line numbers, which a removal would shift, and a section that falls to
    // SmallSection lines must have no index. Taking the lines out and adding the rest again
    // restores both.
    QStringList lines = std::move(sec->Lines);
    lines.removeAt(i);
    sec->Lines.clear();
    sec->Keys.clear();
    for (const QString& line : std::as_const(lines))
        AddLine(*sec, line);
}

bool TMemIniFile::EraseSectionValues(const QString& section)
{
    TSection* sec = FindSection(section);
    if (!sec)
        return false;
    // Lines and index go together, or FindKey could return positions that no longer exist. The
    // empty section keeps its place in the file.
    sec->Lines.clear();
    sec->Keys.clear();
    return true;
}

QStringList TMemIniFile::ReadSection(const QString& section) const
{
    QStringList names;
    if (const TSection* sec = FindSection(section)) {
        for (const QString& line : sec->Lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq >= 0)
                names.append(line.first(eq));
        }
    }
    return names;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    names.reserve(qsizetype(FSections.size()));
    // Names may be views into FText, so the caller gets real copies that outlive this object.
    for (const TSection& sec : FSections)
        names.append(Owned(sec.Name));
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString& section) const
{
    QStringList values;
    if (const TSection* sec = FindSection(section)) {
        for (const QString& line : sec->Lines)
            if (line.contains(u'='))
                values.append(Owned(line));
    }
    return values;
}

void TMemIniFile::Clear()
{
    // The sections go first because they may point into the text. FLoadFailed is kept, so clearing
    // does not make an unreadable file writable.
    FSections.clear();
    FSectionIndex.clear();
    // Nothing refers to the text any more.
    FText.clear();
}

void TMemIniFile::UpdateFile()
{
    // After a failed load the object lacks the file's content, and saving would replace the file
    // with what little was set since.
    if (FLoadFailed)
        RaiseWriteError();
    QString text;
    for (const TSection& sec : FSections) {
        text += u'[' + sec.Name + u']' + LineBreak;
        for (const QString& line : sec.Lines)
            text += line + LineBreak;
        text += LineBreak;
    }
    const QByteArray bytes = EncodeIniText(text, FEncoding);
    // Written beside the file and renamed over it only when complete, so a full disk or a
    // crash never leaves a truncated settings or task file. Unbuffered, because a failed flush
    // of the buffer is not seen by commit(), which would then install the truncated copy.
    QSaveFile file(FFileName);
    // Stays null while every step succeeds; the chain below stops at the first failure. The
    // permissions are narrowed before any data is written, so private content is never in a file
    // that others can open. cancelWriting discards the new copy, and the old file remains.
    QString reason;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        reason = file.errorString();
    } else if (FPrivate && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        reason = file.errorString();
        file.cancelWriting();
    } else if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
        reason = file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(errno);
        file.cancelWriting();
    } else if (!file.commit()) {
        reason = file.errorString();
    }
    if (!reason.isNull()) {
        // The cause goes to the log only; the exception names just the file.
        qWarning("Cannot write \"%s\": %s", qUtf8Printable(FFileName), qUtf8Printable(reason));
        RaiseWriteError();
    }
}

// ---------------------------------------------------------------------------------------------
// TUnicodeIniFile

TUnicodeIniFile::TUnicodeIniFile(const QString& fileName, bool readOnly)
    : TMemIniFile(fileName)
    , FReadOnly(readOnly)
    , FUncaught(std::uncaught_exceptions())
{
}

std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateForRead(const QString& fileName)
{
    // Changes to such an object stay in memory, since neither Close nor the destructor writes it.
    // A direct call of UpdateFile is not held back by this flag.
    return std::unique_ptr<TUnicodeIniFile>(new TUnicodeIniFile(fileName, true));
}

std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateForWrite(const QString& fileName,
                                                                 bool clearEntries)
{
    std::unique_ptr<TUnicodeIniFile> ini(new TUnicodeIniFile(fileName, false));
    // Cleared before the marker is written, so that the marker's section becomes the first.
    if (clearEntries)
        ini->Clear();
    // Replaces the encoding found on loading, so a file in another encoding is converted at the
    // next save.
    ini->SetEncoding(ieUtf16LE);
    // An existing marker keeps its value; a missing one is added (as the first section of an
    // empty object, after the others in an older file).
    if (!ini->ValueExists(kUnicodeSection, kEncodingKey))
        ini->WriteString(kUnicodeSection, kEncodingKey, QStringLiteral("UTF-16LE"));
    return ini;
}

// Saves what Close has not handled. The number of exceptions in flight is compared with that at
// construction, so an object that is created and released during the unwinding of an earlier error
// still saves.
TUnicodeIniFile::~TUnicodeIniFile()
{
    if (FReadOnly || FClosed)
        return;
    // Released while an error unwinds: the content may be half rebuilt (a cleared task file
    // whose writing failed), so the file on disk is kept as it was.
    if (std::uncaught_exceptions() > FUncaught) {
        qWarning("Changes to \"%s\" not saved", qUtf8Printable(FileName()));
        return;
    }
    // An exception leaving a destructor would end the program, so a failure is only logged. A
    // caller that has to know about it calls Close.
    try {
        UpdateFile();
    } catch (const EQvError& e) {
        qWarning("%s", qUtf8Printable(e.Message()));
    } catch (const std::exception& e) {
        qWarning("Cannot write \"%s\": %s", qUtf8Printable(FileName()), e.what());
    }
}

void TUnicodeIniFile::Close()
{
    if (FClosed)
        return;
    // Set before saving, so that after a failure, which the caller gets as an exception, the
    // destructor does not try again.
    FClosed = true;
    if (!FReadOnly)
        UpdateFile();
}

void TUnicodeIniFile::WriteProgramInfo(const QString& ident, const QString& value)
{
    WriteString(kUnicodeSection, ident, value);
}

qint64 TUnicodeIniFile::ReadInt64(const QString& section, const QString& ident, qint64 def) const
{
    // Hexadecimal texts cover 64 bits here: "$FFFFFFFF" is 4294967295 and not -1 as in
    // ReadInteger.
    return ReadIniNumber<qint64>(*this, section, ident, def);
}

void TUnicodeIniFile::WriteInt64(const QString& section, const QString& ident, qint64 value)
{
    WriteString(section, ident, QString::number(value));
}

void TUnicodeIniFile::EraseSectionValues(const QString& section)
{
    TMemIniFile::EraseSectionValues(section);
}

namespace {

// The number N of Name when it is Prefix + N written with at least Digits digits and N is below
// Count, else -1.
int NumberOfName(QStringView name, QStringView prefix, int digits, int count)
{
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return -1;
    // With prefix "Dir" and digits 3, "dir007" leaves "007" and gives 7, while "Dir7" is refused
    // as too short.
    const QStringView rest = name.sliced(prefix.size());
    // Ten digits hold every int, and a longer text could not be below count anyway. The limit also
    // keeps toLongLong from overflowing, and signs are ruled out by the digit test.
    bool ok = !rest.isEmpty() && rest.size() <= 10
        && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const qint64 n = ok ? rest.toLongLong(&ok) : -1;
    // Only the one spelling of the number: "Dir0001" is no name of entry 1.
    if (!ok || n >= count || QString::number(n).rightJustified(digits, u'0').size() != rest.size())
        return -1;
    return int(n);
}

QList<int> SortedOnce(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    // unique removes only neighbours, hence the sort before it. Duplicates arise from names that
    // differ in case, such as "Dir1" and "dir1".
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace

QList<int> NumberedNames(const QStringList& names, QStringView prefix, int digits, int count)
{
    QList<int> numbers;
    for (const QString& name : names)
        if (const int n = NumberOfName(name, prefix, digits, count); n >= 0)
            numbers.append(n);
    return SortedOnce(std::move(numbers));
}

QList<int> TMemIniFile::NumberedSections(QStringView prefix, int digits, int count) const
{
    QList<int> numbers;
    // Walks the sections directly, without the copies of all names that ReadSections would make.
    for (const TSection& sec : FSections)
        if (const int n = NumberOfName(sec.Name, prefix, digits, count); n >= 0)
            numbers.append(n);
    return SortedOnce(std::move(numbers));
}

// ---------------------------------------------------------------------------------------------
// One-shot helpers

QString ReadIniString(const QString& fileName, const QString& section, const QString& ident,
                      const QString& def)
{
    // Loads and parses the whole file for one value; the temporary object lives until the result
    // has been built.
    return TMemIniFile(fileName).ReadString(section, ident, def);
}

int ReadIniInteger(const QString& fileName, const QString& section, const QString& ident, int def)
{
    return TMemIniFile(fileName).ReadInteger(section, ident, def);
}

bool ReadIniBool(const QString& fileName, const QString& section, const QString& ident, bool def)
{
    return TMemIniFile(fileName).ReadBool(section, ident, def);
}

void WriteIniString(const QString& fileName, const QString& section, const QString& ident,
                    const QString& value)
{
    // Everything else stored in the file is read first and written back with the change, in the
    // encoding found. If the file exists but cannot be read, UpdateFile raises the error and
    // leaves it alone.
    TMemIniFile ini(fileName);
    ini.WriteString(section, ident, value);
    ini.UpdateFile();
}

void WriteIniInteger(const QString& fileName, const QString& section, const QString& ident,
                     int value)
{
    WriteIniString(fileName, section, ident, QString::number(value));
}

void WriteIniBool(const QString& fileName, const QString& section, const QString& ident, bool value)
{
    WriteIniString(fileName, section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void DeleteIniKey(const QString& fileName, const QString& section, const QString& ident)
{
    TMemIniFile ini(fileName);
    // Nothing to remove: leave the file (or its absence) as it is.
    if (!ini.ValueExists(section, ident))
        return;
    ini.DeleteKey(section, ident);
    ini.UpdateFile();
}

// ---------------------------------------------------------------------------------------------
// History helpers

void LoadHistory(const TMemIniFile& ini, const QString& section, const QString& prefix,
                 QStringList& list, bool swapQuotes, int maxCount)
{
    // Returning before the clear keeps the entries the caller put into the list.
    if (!ini.SectionExists(section))
        return;
    list.clear();
    for (int i = 0; i < maxCount; ++i) {
        QString s = ini.ReadString(section, HistoryKey(prefix, i), QString());
        // A gap is skipped and does not end the reading: with History0 and History2 present, the
        // list gets two entries.
        if (s.isEmpty())
            continue;
        if (swapQuotes)
            s.replace(u'#', u'"');
        list.append(s);
    }
}

void LoadHistoryFromFile(const QString& fileName, const QString& section, const QString& prefix,
                         QStringList& list, bool swapQuotes, int maxCount)
{
    LoadHistory(TMemIniFile(fileName), section, prefix, list, swapQuotes, maxCount);
}

void SaveHistory(TMemIniFile& ini, const QString& section, const QString& prefix, bool eraseSection,
                 const QStringList& list, bool swapQuotes, int maxCount)
{
    // A negative maxCount counts as 0.
    const qsizetype count = qMin(qsizetype(qMax(maxCount, 0)), list.size());
    // Refuse before erasing, so a bad entry never leaves the history half written.
    for (qsizetype i = 0; i < count; ++i)
        if (HasLineBreak(list[i]))
            RaiseWriteError(ini.FileName());
    // Without erasing, stored entries numbered count and above stay and are read again by
    // LoadHistory.
    if (eraseSection)
        ini.EraseSection(section);
    for (qsizetype i = 0; i < count; ++i) {
        QString s = list[i];
        // LoadHistory turns "#" back into a quotation mark when called with the same flag.
        if (swapQuotes)
            s.replace(u'"', u'#');
        ini.WriteString(section, HistoryKey(prefix, int(i)), s);
    }
}

void SaveHistoryToFile(const QString& fileName, const QString& section, const QString& prefix,
                       bool eraseSection, const QStringList& list, bool swapQuotes, int maxCount)
{
    TMemIniFile ini(fileName);
    // If an entry is refused here, the exception skips UpdateFile and the file on disk stays
    // unchanged.
    SaveHistory(ini, section, prefix, eraseSection, list, swapQuotes, maxCount);
    ini.UpdateFile();
}

void AddToHistory(QStringList& list, const QString& s, int maxCount)
{
    if (s.isEmpty())
        return;
    const qsizetype p = IndexOfText(list, s);
    if (p < 0) {
        // A full list loses its oldest entry: with maxCount 3, adding "d" to a, b, c gives d, a,
        // b. Only one entry is dropped, so a list that is already longer keeps its length. The
        // second test guards removeLast when maxCount is 0.
        if (list.size() >= maxCount && !list.isEmpty())
            list.removeLast();
        list.prepend(s);
    } else {
        // A known entry moves to the front instead of appearing twice, and then takes the new
        // spelling, since the match ignores case.
        list.move(p, 0);
        list[0] = s;
    }
}

void RemoveFromList(QStringList& list, const QString& s)
{
    if (s.isEmpty())
        return;
    // Removes the first match only, ignoring case.
    const qsizetype p = IndexOfText(list, s);
    if (p >= 0)
        list.removeAt(p);
}

} // namespace qv
