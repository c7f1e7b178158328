// The zip and gzip files of other projects' test suites (Go's archive/zip and compress/gzip,
// python's own tests; Debian packages golang-1.19-src and libpython3.11-testsuite, installed
// by tools/setup), each listed and extracted by our reader (restored by our gzip restore) and
// by python's zipfile and gzip side by side. Both must agree on every file and entry, except
// for the differences agreed in the table below.
#include "files/RestoreThread.h"
#include "files/ZipRead.h"

#include "TestUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

const QStringList Roots
    = {u"/usr/share/go-1.19/src/archive/zip/testdata"_s,
       u"/usr/share/go-1.19/src/compress/gzip/testdata"_s, u"/usr/lib/python3.11/test"_s};

// How a file may differ between the two readers.
enum TAgreed {
    agSame,
    // UTF-8 names stored without the flag by a host whose writers store UTF-8: python reads
    // them as CP437, we as UTF-8.
    agUtf8Names,
    // Bytes after the end record's comment, or before the archive so that no offset holds:
    // python searches for the end record and shifts the offsets, we refuse the file.
    agEndNotAtTheEnd,
    // Damaged or not an archive: both refuse the file.
    agBothRefuse,
};

// File name (without folder) → the agreed difference. None of these files uses a method we
// deliberately do not read (bzip2, LZMA, traditional encryption): such a file would fail here
// until it is added with its own kind.
const QMap<QString, TAgreed> Agreed = {
    {u"utf8-osx.zip"_s, agUtf8Names},
    {u"readme.zip"_s, agEndNotAtTheEnd},
    {u"test-trailing-junk.zip"_s, agEndNotAtTheEnd},
    {u"test-prefix.zip"_s, agEndNotAtTheEnd},
    {u"readme.notzip"_s, agBothRefuse},
    {u"test-baddirsz.zip"_s, agBothRefuse},
    {u"issue6550.gz"_s, agBothRefuse},
};

// Python's view, one JSON object per file: "dir" false when the archive is refused, else
// "entries" with [name, is folder, SHA-256 of the content or null when it cannot be read,
// the name's stored bytes decoded as UTF-8 when they are UTF-8]; for gzip files "data".
const char* const PythonReader = R"(
import gzip, hashlib, json, sys, zipfile
out = []
for path in sys.argv[1:]:
    r = {'path': path}
    if path.endswith('.gz'):
        try:
            r['data'] = hashlib.sha256(gzip.decompress(open(path, 'rb').read())).hexdigest()
        except Exception:
            r['data'] = None
        out.append(r)
        continue
    try:
        z = zipfile.ZipFile(path)
    except Exception:
        r['dir'] = False
        out.append(r)
        continue
    r['dir'] = True
    entries = []
    for i in z.infolist():
        try:
            data = hashlib.sha256(z.read(i)).hexdigest()
        except Exception:
            data = None
        utf8 = i.filename
        if not i.flag_bits & 0x800:
            try:
                utf8 = i.filename.encode('cp437').decode('utf-8')
            except UnicodeError:
                pass
        entries.append([i.filename, i.is_dir(), data, utf8])
    r['entries'] = entries
    out.append(r)
print(json.dumps(out))
)";

QString Sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

// The archives and gzip files below the roots; base64 forms are decoded into Scratch.
QStringList Corpus(const QString& scratch)
{
    QStringList files;
    for (const QString& root : Roots) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QFileInfo(path).fileName();
            if (name.endsWith(u".base64"_s)) {
                QFile in(path);
                QFile out(scratch + u'/' + name.chopped(7));
                if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                    out.write(QByteArray::fromBase64(in.readAll()));
                files << out.fileName();
            } else if (name.endsWith(u".zip"_s) || name.endsWith(u".whl"_s)
                       || name.endsWith(u".egg"_s) || name.endsWith(u".gz"_s)
                       || name.endsWith(u".notzip"_s)) {
                files << path;
            }
        }
    }
    files.sort();
    return files;
}

} // namespace

TEST(ZipCorpus, OtherProjectsArchivesReadAsPythonReadsThem)
{
    QTemporaryDir dir;
    const QStringList files = Corpus(dir.path());
    if (files.isEmpty())
        GTEST_SKIP() << "the test data of golang-1.19-src and libpython3.11-testsuite are absent";
    const QJsonArray python
        = QJsonDocument::fromJson(
              RunTool(Python, QStringList {u"-c"_s, QString::fromLatin1(PythonReader)} + files))
              .array();
    ASSERT_EQ(python.size(), files.size());
    const QString out = dir.filePath(u"out"_s);

    for (qsizetype f = 0; f < files.size(); ++f) {
        const QString path = files[f];
        const QString name = QFileInfo(path).fileName();
        SCOPED_TRACE(Str(path));
        const TAgreed agreed = Agreed.value(name, agSame);
        const QJsonObject py = python[f].toObject();

        if (name.endsWith(u".gz"_s)) {
            TGUnZipThread worker(path, out, nullptr, true, 65536);
            worker.Overwrite = true;
            worker.SetTempDir(dir.path());
            worker.Execute();
            const bool ours = worker.ErrorCode() == 0;
            const bool theirs = !py[u"data"_s].isNull();
            if (agreed == agBothRefuse) {
                EXPECT_FALSE(ours);
                EXPECT_FALSE(theirs);
            } else {
                EXPECT_TRUE(ours) << worker.ErrorCode();
                EXPECT_TRUE(theirs);
                EXPECT_EQ(Sha256(out), py[u"data"_s].toString());
            }
            QFile::remove(out);
            continue;
        }

        int dirCode = 0;
        std::unique_ptr<TZipRead> zip;
        try {
            zip = std::make_unique<TZipRead>(path);
            zip->ReadDirectory();
        } catch (const EZipError& e) {
            dirCode = e.ZipError() & 0xFFF;
        }
        const bool pythonRead = py[u"dir"_s].toBool();
        if (agreed == agBothRefuse || agreed == agEndNotAtTheEnd) {
            EXPECT_NE(dirCode, 0);
            EXPECT_EQ(pythonRead, agreed == agEndNotAtTheEnd);
            continue;
        }
        ASSERT_EQ(dirCode, 0);
        ASSERT_TRUE(pythonRead);

        const QJsonArray entries = py[u"entries"_s].toArray();
        ASSERT_EQ(zip->Directory().Count(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            const QJsonArray e = entries[i].toArray();
            const QString listed = zip->Filename(i);
            EXPECT_EQ(listed, e[agreed == agUtf8Names ? 3 : 0].toString());
            if (e[1].toBool())
                continue;
            QString ours;
            int code = 0;
            QDir(out).removeRecursively();
            QString target;
            if (!ZipEntryTarget(out, listed, target)) {
                code = -1;
            } else {
                QDir().mkpath(QFileInfo(target).path());
                try {
                    zip->ExtractToFile(i, target, false);
                } catch (const EZipError& err) {
                    code = err.ZipError() & 0xFFF;
                }
                // A time that cannot be set is reported once the content is in place; the
                // content is what is compared here.
                if (code == 0 || code == 527)
                    ours = Sha256(target);
            }
            // A damaged entry is refused by both.
            const QString theirs = e[2].toString();
            if (theirs.isEmpty()) {
                EXPECT_NE(code, 0) << Str(listed);
            } else {
                EXPECT_EQ(ours, theirs) << Str(listed) << " (" << code << ")";
            }
        }
    }
}
