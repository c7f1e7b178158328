// libFuzzer target for a whole archive through the archive reader: each input is written to a
// scratch file, its directory read, and every listed entry extracted into a scratch folder as
// the restore does it (through the shared target check), then deleted again. Inputs with an
// odd first byte are opened with a password, so that AES entries and encrypted names are
// decrypted. Memory is bounded by libFuzzer's -rss_limit_mb, output by a file-size limit of
// 16 MiB per file (a longer write fails like a full disk) and by 64 entries per input.
//
// Built and run by tools/fuzz/run.

#include "files/ZipRead.h"

#include "FuzzScratch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/resource.h>

using namespace qv;
using namespace qv::fuzz;

namespace {

constexpr int MaxEntries = 64;
constexpr rlim_t MaxFileSize = 16 << 20;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit {MaxFileSize, MaxFileSize};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = Folder() + QStringLiteral("/in.zip");
    const QString out = Folder() + QStringLiteral("/out");
    {
        QFile f(archive);
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    const QByteArray password = size > 0 && (data[0] & 1) ? QByteArrayLiteral("pw") : QByteArray();
    try {
        TZipRead zip(archive, password, 0, 65536);
        try {
            zip.ReadDirectory();
        } catch (const EZipError&) {
            // The entries read before the failure stay listed and are extracted all the same.
        }
        const TZipEntryList& list = zip.Directory();
        for (int i = 0; i < list.Count() && i < MaxEntries; ++i) {
            Check(list.Name(i) == zip.Filename(i));
            QString target;
            if (!ZipEntryTarget(out, list.Name(i), target)) {
                Check(list.Header(i).ErrCode == ZipUnsafeNameError);
                continue;
            }
            Check(target.startsWith(out + QLatin1Char('/')));
            if (list.Name(i).endsWith(QLatin1Char('/')))
                continue;
            QDir().mkpath(target.left(target.lastIndexOf(QLatin1Char('/'))));
            try {
                zip.ExtractToFile(i, target, false);
            } catch (const EZipError&) {
            }
        }
    } catch (const EZipError&) {
    }
    QDir(out).removeRecursively();
    // Nothing was written outside the scratch folder's "out".
    const QStringList left = QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                      | QDir::Hidden | QDir::System);
    Check(left == QStringList {QStringLiteral("in.zip")});
    return 0;
}
