// The reading of large task files: one source with many file types, one source with many tagged
// subfolders, and a file of many sections with one key each. Each file is generated once and
// read by the task reader in a process of its own, so that its peak memory is that one
// reading's; the time and the peak resident memory are printed beside the file's size.
// Usage: qv_taskfile_bench <data folder> [--case types|subdirs|sections] [--n N]

#include "base/BuConsts.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <sys/resource.h>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Writes Text as a task file stores it (UTF-16LE with byte-order mark, CR LF), once.
bool WriteOnce(const QString& name, const std::function<void(QString&)>& fill)
{
    if (QFileInfo::exists(name))
        return true;
    QString text;
    fill(text);
    text.replace(u"\n"_s, u"\r\n"_s);
    QFile f(name + u".part"_s);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (f.write(bytes) != bytes.size())
        return false;
    f.close();
    return QFile::rename(name + u".part"_s, name);
}

QString MakeFile(const QString& dataDir, const QString& kind, int n)
{
    const QString src = dataDir + u"/src"_s;
    QDir().mkpath(src);
    const QString name = dataDir + u"/%1-%2.buj"_s.arg(kind).arg(n);
    const bool ok = WriteOnce(name, [&](QString& t) {
        t += u"[Unicode]\nEncoding=UTF-16LE\n[Global]\nDestination=/tmp/qv-bench-dest\n"_s;
        if (kind == u"sections"_s) {
            t += u"DirCount=0\n"_s;
            for (int i = 0; i < n; ++i)
                t += u"[Section%1]\nKey=%1\n"_s.arg(i);
            return;
        }
        t += u"DirCount=1\n[Dir000]\nSource="_s + src + u"\nFileCount=1\nByteCountH=0\n"_s
            + u"ByteCountL=1\nBackupMode=1\n"_s;
        if (kind == u"types"_s) {
            t += u"Exclude="_s;
            for (int i = 0; i < n; ++i)
                t += (i ? u","_s : QString()) + u"T"_s + QString::number(i, 36).toUpper();
            t += u'\n';
        } else {
            t += u"SubCount=%1\n"_s.arg(n);
            for (int i = 0; i < n; ++i)
                t += u"SubDir%1=folder %2/sub\n"_s.arg(i, 3, 10, QChar(u'0')).arg(n - i);
        }
    });
    return ok ? name : QString();
}

// The reading in this process: seconds and peak resident KiB on standard output.
int ReadOne(const QString& file)
{
    QElapsedTimer timer;
    timer.start();
    TTaskData task;
    const bool read = task.ReadTaskFile(file, true, iaNone);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.3f %ld\n", read ? 1 : 0, seconds, usage.ru_maxrss);
    return read ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"--one"_s)
        return ReadOne(args[2]);
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: qv_taskfile_bench <data folder> [--case types|subdirs|sections] "
                     "[--n N]\n");
        return 2;
    }
    const QString dataDir = args[1];
    QString onlyCase;
    int onlyN = 0;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--case"_s)
            onlyCase = args[i + 1];
        else if (args[i] == u"--n"_s)
            onlyN = args[i + 1].toInt();
    }
    const std::pair<QString, int> cases[] = {
        {u"types"_s, 10000},      {u"types"_s, 80000},    {u"types"_s, 1000000},
        {u"subdirs"_s, 20000},    {u"subdirs"_s, 200000}, {u"sections"_s, 100000},
        {u"sections"_s, 1000000},
    };
    std::printf("%-10s %9s %10s %9s %11s\n", "case", "n", "file MiB", "seconds", "peak MiB");
    for (auto [kind, n] : cases) {
        if (!onlyCase.isEmpty() && kind != onlyCase)
            continue;
        if (onlyN > 0)
            n = onlyN;
        const QString file = MakeFile(dataDir, kind, n);
        if (file.isEmpty()) {
            std::fprintf(stderr, "cannot write the file of %s %d\n", qPrintable(kind), n);
            return 1;
        }
        QProcess child;
        child.start(app.applicationFilePath(), {u"--one"_s, file});
        child.waitForFinished(-1);
        const QStringList out = QString::fromLatin1(child.readAllStandardOutput()).split(u' ');
        if (child.exitCode() != 0 || out.size() != 3) {
            std::fprintf(stderr, "the reading of %s failed\n", qPrintable(file));
            return 1;
        }
        std::printf("%-10s %9d %10.1f %9s %11.1f\n", qPrintable(kind), n,
                    double(QFileInfo(file).size()) / 1048576.0, qPrintable(out[1]),
                    out[2].trimmed().toDouble() / 1024.0);
        std::fflush(stdout);
        if (onlyN > 0)
            break;
    }
    return 0;
}
