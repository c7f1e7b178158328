// libFuzzer target for the ini reader. Each input is read as an ini file in every form the
// reader tells apart: as it is (UTF-8 or Windows-1252), behind a UTF-8 mark, and behind the
// marks of UTF-16LE and UTF-16BE. Every section and value is read; then the file is saved as
// the settings writer saves it and read again, and every section must come back as it was.
//
// Built and run by tools/fuzz/run.

#include "base/IniFileUtils.h"

#include "FuzzScratch.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(f.write(bytes) == bytes.size());
}

// Everything a reader can ask for, by section name.
QList<QStringList> ReadAll(const TMemIniFile& ini, const QStringList& sections)
{
    QList<QStringList> all;
    for (const QString& section : sections) {
        const QStringList values = ini.ReadSectionValues(section);
        for (const QString& key : ini.ReadSection(section)) {
            ini.ReadString(section, key, QString());
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
        all << values;
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = Folder() + QStringLiteral("/in.ini");
    const QString saved = Folder() + QStringLiteral("/saved.ini");
    for (const QByteArray& mark : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"),
                                   QByteArray("\xFE\xFF")}) {
        WriteBytes(name, mark + bytes);
        QStringList sections;
        QList<QStringList> before;
        {
            const auto ini = TUnicodeIniFile::CreateForRead(name);
            sections = ini->ReadSections();
            before = ReadAll(*ini, sections);
            ini->ReadInt64(QStringLiteral("a"), QStringLiteral("b"), 0);
        }
        QFile::remove(saved);
        Check(QFile::copy(name, saved));
        {
            const auto ini = TUnicodeIniFile::CreateForWrite(saved, false);
            ini->Close();
        }
        const auto back = TUnicodeIniFile::CreateForRead(saved);
        // The writer adds its encoding marker to the section "Unicode"; every other section
        // keeps its lines.
        const QList<QStringList> after = ReadAll(*back, sections);
        for (qsizetype i = 0; i < sections.size(); ++i)
            if (sections[i].compare(QStringLiteral("Unicode"), Qt::CaseInsensitive) != 0)
                Check(after[i] == before[i]);
    }
    return 0;
}
