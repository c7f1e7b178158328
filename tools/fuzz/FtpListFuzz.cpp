// libFuzzer entry point for the readers of FTP listings and MDTM replies, over memory.
#include "services/FtpList.h"
#include "services/FtpListParse.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Aborts instead of using assert, so the check also holds in a build with NDEBUG; libFuzzer
// reports the abort as a crash.
void Require(bool condition)
{
    if (!condition)
        abort();
}

void CheckEntries(const QList<qv::TFtpListEntry>& entries)
{
    for (const qv::TFtpListEntry& e : entries) {
        // A name must be a single path component: joined to a folder, it can then name neither
        // that folder nor its parent, nor reach into another one.
        Require(!e.Name.isEmpty() && !e.Name.contains(u'/'));
        Require(e.Name != u"." && e.Name != u"..");
        Require(e.Size >= 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes that are not UTF-8 become replacement characters, and split keeps empty parts, so even
    // empty input gives one empty line.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = text.split(u'\n');
    // A fixed present moment makes an input give the same result on every run.
    const QDateTime now(QDate(2025, 3, 15), QTime(12, 0), Qt::UTC);

    for (const bool mlsd : {false, true}) {
        const QList<qv::TFtpListEntry> entries = qv::ParseListing(lines, mlsd, now);
        CheckEntries(entries);
        qv::TFileList files;
        qv::TDirectoryList dirs;
        qv::FillFileList(entries, QStringLiteral(":/"), files);
        qv::FillDirList(entries, QStringLiteral(":/"), dirs);
        // Entries may be left out, but the two lists together may not hold more than was parsed.
        Require(files.Count() + dirs.Count() <= entries.size());
        for (int i = 0; i < files.Count(); ++i)
            Require(!files.Strings(i).contains(u'/') && files.Objects(i) != nullptr);
    }
    for (const QString& line : lines) {
        qv::TFtpListEntry entry;
        if (qv::ParseDosListLine(line, entry))
            Require(entry.Size >= 0 && entry.Modified.isValid());
        if (qv::ParseUnixListLine(line, now, entry))
            Require(entry.Size >= 0 && entry.Modified.isValid());
        if (qv::ParseMlsdLine(line, entry))
            Require(entry.Size >= 0 && !entry.Name.isEmpty());
    }

    const QString first = lines.value(0);
    if (const auto t = qv::ParseFtpTime(first))
        Require(t->isValid());
    const qv::TFtpTimeFeatures features[] = {{true, false, {}, {}}, {false, false, {}, 90}, {}};
    for (const qv::TFtpTimeFeatures& f : features) {
        const qv::TDateTime local = qv::MdtmReplyToDateTime(213, text, false, f);
        const qv::TDateTime gmt = qv::MdtmReplyToDateTime(213, text, true, f);
        // Zero means no time; whether the reply yields one must not depend on the GMT flag.
        Require((local == 0) == (gmt == 0));
        if (gmt != 0) {
            const QString arg = qv::FtpSetTimeArgument(gmt, true, 0);
            // YYYYMMDDHHMMSS is 14 characters; a five-digit year would make 15.
            Require(arg.size() == 14);
        }
    }
    return 0;
}
