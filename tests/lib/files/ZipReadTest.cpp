/*
 * Runs TZipRead against archives that are made on the spot: by the zip tool, 7zz and Python's
 * zipfile, record by record for encrypted names, and by patching single bytes of a good archive. A
 * test builds its archive in the fixture's folder, opens a reader, normally calls ReadDirectory
 * before it uses any index, and then extracts to files or streams or compares with files on disk.
 * Failures surface as EZipError, which Code() turns into a plain number, so one expectation covers
 * both success (0) and a particular error. Expected content is mostly rebuilt from the same
 * generator or literal, and folder listings taken afterwards show that failed operations leave no
 * partial files.
 */
#include "files/ZipRead.h"

#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "platform/WinApiUtils.h"

#include "TestData.h"
#include "TestUtils.h"
#include "ZipTestUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The action bits that Code() expects in an error value. They sit above the lower 12 bits, so
// 0x4000 | 267 = 0x410B splits into 0x4000 and 267.
constexpr int Zip = 0x4000;
// Kept as bytes, the form TZipRead takes. Where a QString is needed, for 7zz or Encrypt, it is
// converted with fromLatin1, which is exact because the text is plain ASCII.
const QByteArray Password = "Secret-42";

// The same line count gives the same bytes, so a test can call this again for the expected
// content. The number repeats every 17 lines: ten lines of 38 bytes and seven of 39 make 653
// bytes, and Text(4000) comes to 153645.
QByteArray Text(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i % 17) + " of a text that compresses well\n";
    return text;
}

quint32 Crc(const QByteArray& data)
{
    // Starting from 0 gives the plain CRC-32 of the whole block, which is the checksum zip headers
    // carry.
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// The result code of a zip operation without the action bits; 0 when nothing was raised.
int Code(const std::function<void()>& operation, QString* message = nullptr)
{
    // Catches EZipError and nothing else, so any other exception leaves the helper and fails the
    // test instead of passing as a code.
    try {
        operation();
    } catch (const EZipError& e) {
        // A non-fatal check: wrong action bits fail the test, but the code is still returned and
        // the caller's own expectation is reported as well.
        EXPECT_EQ(e.ZipError() & 0xF000, Zip);
        if (message)
            *message = e.Message();
        return e.ZipError() & 0xFFF;
    }
    return 0;
}

// Every file and folder below Root: the relative path ("sub/" for a folder) with the content.
QMap<QString, QByteArray> Tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and System are asked for so that a stray hidden or special file also shows up.
    // Without them, a comparison of two trees could pass although something extra was written.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        if (info.isDir()) {
            // The trailing slash keeps a folder apart from an empty file, as both map to empty
            // content.
            tree[rel + u'/'] = QByteArray();
        } else {
            QFile f(info.filePath());
            // The marker makes a file that cannot be opened differ from an empty one; otherwise
            // the two would compare as equal.
            tree[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return tree;
}

// What the restore does with a listed archive: every name through the shared target check,
// folders made, files extracted. The names that failed, with their codes.
QMap<QString, int> ExtractAll(TZipRead& zip, const QString& folder)
{
    // Keyed by name and filled for failures alone, so an empty map means that each listed entry
    // was handled. Because QMap sorts its keys, tests can compare keys() with a sorted list
    // whatever the order in the archive.
    QMap<QString, int> failed;
    for (int i = 0; i < zip.Directory().Count(); ++i) {
        const QString name = zip.Filename(i);
        QString target;
        if (!ZipEntryTarget(folder, name, target)) {
            // -1 marks a name refused by ZipEntryTarget before any extraction was tried. It cannot
            // be mistaken for a code from Code(), which is never negative.
            failed[name] = -1;
            continue;
        }
        // A folder is recognised by its trailing slash alone, so an entry named "docs" without one
        // would be extracted as a file.
        if (name.endsWith(u'/')) {
            QDir().mkpath(target);
            continue;
        }
        // An archive may list a file without an entry for its folder, or list the folder later, so
        // the parent path is made for each file.
        QDir().mkpath(QFileInfo(target).path());
        if (const int rc = Code([&] { zip.ExtractToFile(i, target, false); }))
            failed[name] = rc;
    }
    return failed;
}

// Fixture of all the tests here. It adds tool runs, a common source tree and views of an archive's
// names to TZipFileTest; the archives and output folders of a test are addressed through P(),
// Write() and Read().
class ZipRead : public TZipFileTest
{
protected:
    // Runs a python script with the test folder as sys.argv[1].
    void Py(const QString& script) { RunTool(Python, {u"-c"_s, script, dir.path()}); }

    // Runs a program with the given folder as its working directory, which matters because the
    // archivers are told to pack "." and store names relative to it. The ASSERTs leave this helper
    // only: after a failed run the test is marked as failed but goes on with its next statement.
    void RunIn(const QString& folder, const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(program, args);
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // The source tree every writer archives: stored and deflated data, an empty file, a folder.
    void MakeSource()
    {
        // Creating src/sub creates src as well, so it has to come before the writes into either
        // folder.
        QDir().mkpath(P(u"src/sub"_s));
        Write(u"src/text.txt"_s, Text(4000));
        Write(u"src/random.bin"_s, RandomBytes(150000, 7));
        Write(u"src/empty"_s, QByteArray());
        Write(u"src/sub/inner.txt"_s, Text(20));
    }

    // Sorted, since writers differ in the order of their entries. A position in this list is
    // therefore not an entry index; indexes come from Directory().IndexOf().
    QStringList Names(const TZipRead& zip) const
    {
        QStringList names;
        for (int i = 0; i < zip.Directory().Count(); ++i)
            names += zip.Filename(i);
        names.sort();
        return names;
    }

    // The temp folder may hold files of other programs, so callers compare with a list taken
    // earlier and do not expect an empty one.
    QStringList Staged() const { return QDir(GetTempDir()).entryList(QDir::Files | QDir::Hidden); }

    // Zip header fields are little-endian whatever the host is. Le32(7) gives the bytes 07 00 00
    // 00, ready to be patched over a four-byte field.
    static QByteArray Le32(quint32 v)
    {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    }
};

// ---- Archives of other writers ----

TEST_F(ZipRead, ArchivesOfOtherWritersAreListedExtractedAndCompared)
{
    MakeSource();
    const QString src = P(u"src"_s);
    RunIn(src, u"zip"_s, {u"-qr"_s, P(u"deflated.zip"_s), u"."_s});
    RunIn(src, u"zip"_s, {u"-qr0"_s, P(u"stored.zip"_s), u"."_s});
    // zipfile stores just the entries it is told to, so 'sub/' is written explicitly to get a
    // folder entry like the one zip -r makes. force_zip64 makes the third archive use zip64 fields
    // although its files are small.
    Py(u"import os, sys, zipfile\n"
       "d = sys.argv[1]\n"
       "names = ('text.txt', 'random.bin', 'empty', 'sub/inner.txt')\n"
       "for arc, kind in (('py8.zip', zipfile.ZIP_DEFLATED), ('py0.zip', zipfile.ZIP_STORED)):\n"
       "    with zipfile.ZipFile(d + '/' + arc, 'w', kind) as z:\n"
       "        z.write(d + '/src/sub', 'sub/')\n"
       "        for n in names: z.write(d + '/src/' + n, n)\n"
       "with zipfile.ZipFile(d + '/py64.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    z.write(d + '/src/sub', 'sub/')\n"
       "    for n in names:\n"
       "        with open(d + '/src/' + n, 'rb') as f, z.open(n, 'w', force_zip64=True) as w:\n"
       "            w.write(f.read())\n"_s);
    // In the order Names() sorts them: "sub/" comes before "sub/inner.txt" because it is a prefix
    // of it.
    const QStringList expected {u"empty"_s, u"random.bin"_s, u"sub/"_s, u"sub/inner.txt"_s,
                                u"text.txt"_s};
    for (const QString& arc :
         {u"deflated.zip"_s, u"stored.zip"_s, u"py8.zip"_s, u"py0.zip"_s, u"py64.zip"_s}) {
        SCOPED_TRACE(Str(arc));
        TZipRead zip(P(arc));
        ASSERT_EQ(Code([&] { zip.ReadDirectory(); }), 0);
        EXPECT_EQ(Names(zip), expected);
        const int sub = zip.Directory().IndexOf(u"sub/"_s);
        ASSERT_GE(sub, 0);
        EXPECT_TRUE(zip.Directory().Header(sub).IsDir);
        const TPkHeader& text = zip.Directory().Header(zip.Directory().IndexOf(u"text.txt"_s));
        // The archives made with -0 or ZIP_STORED must show the stored method for the text. The
        // others must show deflate, which proves that both decoding paths were really taken.
        const bool stored = arc == u"stored.zip"_s || arc == u"py0.zip"_s;
        EXPECT_EQ(text.CompMethod, stored ? zmStored : zmDeflated);
        // Little-endian id 1 and length 16, that is two sizes of eight bytes each. Finding it
        // makes sure that the zip64 path is exercised and not just an ordinary small archive.
        if (arc == u"py64.zip"_s) {
            // The local zip64 field with both sizes.
            EXPECT_TRUE(Read(arc).contains(QByteArray("\x01\x00\x10\x00", 4)));
        }

        // One output folder per archive, so files left by an earlier round cannot hide an entry
        // that was not extracted.
        const QString out = P(u"out-"_s + arc);
        EXPECT_TRUE(ExtractAll(zip, out).isEmpty());
        EXPECT_EQ(Tree(out), Tree(src));
        // Runs the comparison over the same entries as the extraction. Folder entries are left
        // out, having no content to compare.
        for (int i = 0; i < zip.Directory().Count(); ++i) {
            if (!zip.Filename(i).endsWith(u'/')) {
                EXPECT_EQ(Code([&] { zip.CompareToFile(i, src + u'/' + zip.Filename(i)); }), 0)
                    << Str(zip.Filename(i));
            }
        }
    }

    // A comparison finds a changed byte and a changed length, and names both files.
    TZipRead zip(P(u"deflated.zip"_s));
    zip.ReadDirectory();
    const int text = zip.Directory().IndexOf(u"text.txt"_s);
    QByteArray changed = Text(4000);
    // Offset 5000 lies well inside the 153645 bytes and the length stays the same, so the content
    // alone differs. The longer file has all the right bytes and one more, and must give a
    // different code.
    changed[5000] = 'X';
    Write(u"changed.txt"_s, changed);
    Write(u"longer.txt"_s, Text(4000) + "!");
    QString message;
    EXPECT_EQ(Code([&] { zip.CompareToFile(text, P(u"changed.txt"_s)); }, &message), 286);
    // The message gives the archive with its full path but the compared file by its bare name.
    EXPECT_EQ(message,
              u"Error comparing file from \""_s + P(u"deflated.zip"_s)
                  + u"\" to \"changed.txt\""_s);
    EXPECT_EQ(Code([&] { zip.CompareToFile(text, P(u"longer.txt"_s)); }), 277);
    EXPECT_EQ(Code([&] { zip.CompareToFile(text, P(u"missing.txt"_s)); }), 270);
    // Three comparisons have failed by now, and none of them may leave the reader's error flag
    // set.
    EXPECT_FALSE(zip.ErrorFlag());
}

// Written to a pipe, the zip tool leaves CRC and sizes to a data descriptor: the reader takes
// them from the central entry.
TEST_F(ZipRead, StreamWrittenArchiveIsReadWithTheCentralSizes)
{
    const QByteArray data = Text(3000);
    // The first "-" sends the archive to standard output, the second reads the data from standard
    // input. The entry is then itself named "-".
    Write(u"piped.zip"_s, RunTool(u"zip"_s, {u"-q"_s, u"-"_s, u"-"_s}, data));
    TZipRead zip(P(u"piped.zip"_s));
    zip.ReadDirectory();
    ASSERT_EQ(Names(zip), QStringList {u"-"_s});
    // Guards the premise of the test: without this flag the sizes would stand in the local header
    // and the case would not be covered.
    EXPECT_TRUE(zip.Directory().Header(0).GpFlag & zfDataDescriptor);
    EXPECT_EQ(zip.Directory().Header(0).USize, data.size());
    ASSERT_EQ(Code([&] { zip.ExtractToFile(0, P(u"out.txt"_s), false); }), 0);
    EXPECT_TRUE(Read(u"out.txt"_s) == data);
    Write(u"ref.txt"_s, data);
    EXPECT_EQ(Code([&] { zip.CompareToFile(0, P(u"ref.txt"_s)); }), 0);
}

// Python writes the zip64 end records once there are 65535 entries or more.
TEST_F(ZipRead, Zip64EndRecordsOfPythonAreRead)
{
    // 65536 entries are one more than a 16-bit count can hold. Five digits cover the last index,
    // so the last entry is e65535 and its content is "65535".
    Py(u"import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1] + '/many.zip', 'w', zipfile.ZIP_STORED) as z:\n"
       "    for i in range(65536): z.writestr('e%05d' % i, b'%d' % i)\n"_s);
    TZipRead zip(P(u"many.zip"_s));
    int reported = 0;
    // The callback gets indexes from 0, so after the last call, with n = 65535, reported is 65536.
    zip.ReadDirectory([&](int n, const QString&) { reported = n + 1; });
    EXPECT_EQ(reported, 65536);
    ASSERT_EQ(zip.Directory().Count(), 65536);
    // The value is the number of the last part counted from 0, not a count of parts: an archive in
    // one file gives 0.
    EXPECT_EQ(zip.NumberOfSegments(), 0);
    EXPECT_EQ(zip.Filename(65535), u"e65535"_s);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(zip.ExtractToStream(u"e65535"_s, &out));
    EXPECT_EQ(out.data(), "65535");
    // The stream is handed back at its start, so a caller can read the content without seeking
    // first.
    EXPECT_EQ(out.pos(), 0);
}

// ---- AES ----

TEST_F(ZipRead, AesArchivesOf7zipAreReadInEveryKeyMode)
{
    MakeSource();
    const QString src = P(u"src"_s);
    // Pairs the name 7zz uses for a key length with the mode the reader must report in EncMode.
    const struct
    {
        const char* Method;
        int Mode;
    } cases[] = {{"AES128", 1}, {"AES192", 2}, {"AES256", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Method);
        const QString arc = P(QString::fromLatin1(c.Method) + u".zip"_s);
        RunIn(src, u"7zz"_s,
              {u"a"_s, u"-bd"_s, u"-tzip"_s, u"-mem="_s + QString::fromLatin1(c.Method),
               u"-p"_s + QString::fromLatin1(Password), arc, u"."_s});
        {
            // No key mode is passed here, in contrast to the archive with encrypted names. The
            // names are plain, and each entry's mode is checked from its header below.
            TZipRead zip(arc, Password);
            zip.ReadDirectory();
            EXPECT_EQ(Names(zip),
                      (QStringList {u"empty"_s, u"random.bin"_s, u"sub/"_s, u"sub/inner.txt"_s,
                                    u"text.txt"_s}));
            for (int i = 0; i < zip.Directory().Count(); ++i) {
                const TPkHeader& h = zip.Directory().Header(i);
                // Folders and empty files have no content to encrypt, so nothing is expected of
                // their method or mode.
                if (zip.Filename(i).endsWith(u'/') || h.USize == 0)
                    continue;
                EXPECT_TRUE(zip.IsEncrypted(i)) << Str(zip.Filename(i));
                EXPECT_EQ(h.CompMethod, zmAes);
                EXPECT_EQ(h.EncMode, c.Mode);
            }
            const QString out = P(u"out-"_s + QString::fromLatin1(c.Method));
            EXPECT_TRUE(ExtractAll(zip, out).isEmpty());
            EXPECT_EQ(Tree(out), Tree(src));
            const int text = zip.Directory().IndexOf(u"text.txt"_s);
            EXPECT_EQ(Code([&] { zip.CompareToFile(text, src + u"/text.txt"_s); }), 0);
        }
        // A wrong password and none: 267, and nothing is written.
        const int text = [&] {
            // Opened without a password on purpose: the listing works all the same, as only the
            // content is encrypted. The index found here is valid for the readers below because
            // they read the same archive.
            TZipRead zip(arc);
            zip.ReadDirectory();
            return zip.Directory().IndexOf(u"text.txt"_s);
        }();
        const QString target = P(u"wrong.txt"_s);
        TZipRead wrong(arc, "not the password");
        wrong.ReadDirectory();
        EXPECT_EQ(Code([&] { wrong.ExtractToFile(text, target, false); }), 267);
        EXPECT_EQ(Code([&] { wrong.CompareToFile(text, src + u"/text.txt"_s); }), 267);
        TZipRead none(arc);
        none.ReadDirectory();
        EXPECT_EQ(Code([&] { none.ExtractToFile(text, target, false); }), 267);
        EXPECT_EQ(Code([&] { none.CompareToFile(text, src + u"/text.txt"_s); }), 267);
        EXPECT_FALSE(QFileInfo::exists(target));
        // The password supplied later is used.
        none.InitEncryption(Password, 0);
        EXPECT_EQ(Code([&] { none.ExtractToFile(text, target, false); }), 0);
        EXPECT_TRUE(Read(u"wrong.txt"_s) == Text(4000));
        // The next round expects that this path does not exist after its failed attempts, so the
        // file just extracted has to go.
        QFile::remove(target);
    }
    // Lists what is left in the test folder itself: the three archives and no partial output of a
    // failed attempt.
    EXPECT_EQ(Files(), (QStringList {u"AES128.zip"_s, u"AES192.zip"_s, u"AES256.zip"_s}));
}

// Traditional zip encryption is not supported: a clear error, and nothing is written.
TEST_F(ZipRead, TraditionalEncryptionIsRefused)
{
    Write(u"text.txt"_s, Text(100));
    RunTool(u"zip"_s, {u"-qj"_s, u"-P"_s, u"pw"_s, P(u"classic.zip"_s), P(u"text.txt"_s)});
    // Run without a password and with the right one, because the refusal must come from the
    // encryption method and not from a password that does not fit.
    for (const QByteArray& password : {QByteArray(), QByteArray("pw")}) {
        TZipRead zip(P(u"classic.zip"_s), password);
        zip.ReadDirectory();
        EXPECT_TRUE(zip.IsEncrypted(0));
        EXPECT_EQ(Code([&] { zip.ExtractToFile(0, P(u"out.txt"_s), false); }), 267);
        EXPECT_FALSE(QFileInfo::exists(P(u"out.txt"_s)));
    }
}

// Encrypted names (built here record by record): the plain names with the password, the stored
// numbers without one, and with a wrong one 267 after the whole directory was read.
TEST_F(ZipRead, EncryptedNamesAreDecryptedWithThePassword)
{
    // The backslash in the second name must come back as a slash, "docs/a.txt", when the names are
    // read.
    const QList<QByteArray> names {"docs", "docs\\a.txt", "b.txt"};
    const QList<QByteArray> data {QByteArray(), Text(50), "short"};
    TEncryption crypt(Password, 3, 65536);
    TPKExtraEncField aes;
    aes.Mode = 3;
    QByteArray archive, directory;
    for (int i = 0; i < names.size(); ++i) {
        TZipEntryHeader e;
        e.Flags = zfEncryptedName;
        // The folder comes first and carries no data, yet its name is encrypted like the others.
        // The flag is set before this call and before the headers are built from the same
        // structure.
        SetZipEntryValues(e, i == 0 ? zkDirectory : zkFile, data[i].size(), true, &aes);
        ASSERT_TRUE(EncryptZipName(crypt, names[i], e.NameRecord));
        // The visible name is a running number, so "docs" becomes "00000001". The real name
        // travels only in the encrypted NameRecord.
        e.Name = ZipNumberName(quint32(i + 1));
        e.TimeStamp = 0x52CF528F;
        QByteArray stored;
        if (i > 0) {
            // Deflate comes before encryption, as encrypted bytes no longer compress. The CRC is
            // taken over the plain data, and where the entry does not store one the field is 0.
            stored = Encrypt(RawDeflate(data[i]), QString::fromLatin1(Password), 3);
            e.Crc = ZipStoresCrc(e) ? Crc(data[i]) : 0;
        }
        // CSize counts the bytes as they lie in the archive, after compression and encryption,
        // while USize is the length of the plain data.
        e.CSize = stored.size();
        e.USize = data[i].size();
        // Must be taken before the entry is appended: at this moment the archive's size is exactly
        // where the local header will start.
        e.Offset = archive.size();
        e.ExternalAttr = i == 0 ? faDirectory : faArchive;
        archive += BuildZipLocalHeader(e) + stored;
        directory += BuildZipCentralHeader(e);
    }
    // The directory follows the last entry directly and the end records follow the directory, so
    // the end offset is the sum of both lengths.
    TZipDirInfo info;
    info.EntryCount = info.DiskEntries = names.size();
    info.DirOffset = archive.size();
    info.DirSize = directory.size();
    info.EndOffset = archive.size() + directory.size();
    Write(u"names.zip"_s, archive + directory + BuildZipEndRecords(info));

    // Whoever opens such an archive learns its strength from the first entry.
    int keyMode = 0;
    ASSERT_TRUE(ZipHasEncryptedNames(P(u"names.zip"_s), keyMode));
    ASSERT_EQ(keyMode, 3);
    {
        TZipRead zip(P(u"names.zip"_s), Password, keyMode);
        ASSERT_EQ(Code([&] { zip.ReadDirectory(); }), 0);
        EXPECT_EQ(Names(zip), (QStringList {u"b.txt"_s, u"docs"_s, u"docs/a.txt"_s}));
        // The entry order is that of the names list, not the sorted one above: 0 is the folder, 1
        // is docs/a.txt and 2 is b.txt. The folder does not count as encrypted although its name
        // is.
        EXPECT_FALSE(zip.IsEncrypted(0));
        EXPECT_TRUE(zip.IsEncrypted(1));
        // The raw header keeps the stored number even after decryption; the plain name is what
        // Filename() gives.
        EXPECT_EQ(zip.Directory().Header(2).FName, "00000003");
        // The folder is made by hand and the two files are extracted one by one. "docs" has no
        // trailing slash, so ExtractAll would take it for a file.
        QDir().mkpath(P(u"out/docs"_s));
        for (int i : {1, 2})
            ASSERT_EQ(Code([&] { zip.ExtractToFile(i, P(u"out/"_s + zip.Filename(i)), false); }),
                      0);
        EXPECT_TRUE(Read(u"out/docs/a.txt"_s) == data[1]);
        EXPECT_TRUE(Read(u"out/b.txt"_s) == data[2]);
    }
    const QStringList stored {u"00000001"_s, u"00000002"_s, u"00000003"_s};
    {
        TZipRead zip(P(u"names.zip"_s));
        zip.ReadDirectory();
        EXPECT_EQ(Names(zip), stored);
    }
    TZipRead zip(P(u"names.zip"_s), "wrong password", keyMode);
    EXPECT_EQ(Code([&] { zip.ReadDirectory(); }), 267);
    // The exception does not empty the list: all three entries stay, under their stored numbers.
    EXPECT_EQ(Names(zip), stored);
}

// ---- Split archives ----

TEST_F(ZipRead, SplitArchiveOfTheZipToolIsExtracted)
{
    // 200000 random bytes do not compress and need more than three parts of 65536 bytes (196608),
    // so at least z01, z02, z03 and the final .zip arise.
    const QByteArray big = RandomBytes(200000, 11);
    Write(u"big.bin"_s, big);
    Write(u"small.txt"_s, Text(30));
    RunTool(u"zip"_s,
            {u"-qj"_s, u"-s"_s, u"64k"_s, P(u"split.zip"_s), P(u"small.txt"_s), P(u"big.bin"_s)});
    ASSERT_TRUE(QFileInfo::exists(P(u"split.z03"_s)));
    {
        TZipRead zip(P(u"split.zip"_s));
        zip.ReadDirectory();
        EXPECT_GE(zip.NumberOfSegments(), 3);
        const int index = zip.Directory().IndexOf(u"big.bin"_s);
        ASSERT_GE(index, 0);
        // Makes sure that the entry starts in a part before the final .zip file, which the refused
        // stream extraction below depends on.
        EXPECT_LT(zip.Directory().Header(index).Segment, zip.NumberOfSegments());
        QDir().mkpath(P(u"out"_s));
        EXPECT_TRUE(ExtractAll(zip, P(u"out"_s)).isEmpty());
        EXPECT_TRUE(Read(u"out/big.bin"_s) == big);
        EXPECT_TRUE(Read(u"out/small.txt"_s) == Text(30));
        EXPECT_EQ(Code([&] { zip.CompareToFile(index, P(u"big.bin"_s)); }), 0);
        // The archive file alone cannot give an entry of an earlier part.
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        EXPECT_EQ(Code([&] { zip.ExtractToStream(index, &stream); }), 260);
    }
    // A missing part: 292, and the file extracted before stays as it was.
    ASSERT_TRUE(QFile::rename(P(u"split.z02"_s), P(u"away.z02"_s)));
    TZipRead zip(P(u"split.zip"_s));
    zip.ReadDirectory();
    // The directory can still be read after the rename, so the error shows up only when the
    // entry's data are needed.
    const int index = zip.Directory().IndexOf(u"big.bin"_s);
    EXPECT_EQ(Code([&] { zip.ExtractToFile(index, P(u"out/big.bin"_s), false); }), 292);
    EXPECT_EQ(Code([&] { zip.CompareToFile(index, P(u"big.bin"_s)); }), 292);
    // The output folder holds the two files of the first extraction and nothing beside them, so
    // the failed attempt left no partial file.
    EXPECT_EQ(Files(u"out"_s), (QStringList {u"big.bin"_s, u"small.txt"_s}));
    EXPECT_TRUE(Read(u"out/big.bin"_s) == big);
}

// A directory too large for one part runs over part boundaries, its records too.
TEST_F(ZipRead, DirectoryOverSeveralPartsIsRead)
{
    QDir().mkpath(P(u"many"_s));
    QStringList names;
    for (int i = 0; i < 1500; ++i) {
        // Padding to four digits makes the order of creation the sorted order, so the list can be
        // compared with Names() as it is. Each name has 35 characters; with the 46 fixed bytes of
        // a central record, 1500 entries take at least 121500 bytes, more than one 64k part holds.
        names += u"a-file-name-of-some-length-%1.txt"_s.arg(i, 4, 10, QChar(u'0'));
        Write(u"many/"_s + names.last(), QByteArray::number(i));
    }
    RunIn(P(u"many"_s), u"zip"_s, {u"-q"_s, u"-s"_s, u"64k"_s, P(u"dir.zip"_s), u"-r"_s, u"."_s});
    {
        TExtFileStream last(P(u"dir.zip"_s), fmOpenRead);
        TZipDirInfo info;
        ASSERT_EQ(ReadZipDirInfo(&last, info), 0);
        // Guards the premise: the directory must start in an earlier part than the one that holds
        // the end record.
        ASSERT_LT(info.DirDisk, info.LastDisk);
    }
    TZipRead zip(P(u"dir.zip"_s));
    ASSERT_EQ(Code([&] { zip.ReadDirectory(); }), 0);
    EXPECT_EQ(Names(zip), names);
    // The first, a middle and the last entry, so that records from different stretches of the
    // directory are used to find data.
    for (int i : {0, 777, 1499}) {
        const int index = zip.Directory().IndexOf(names[i]);
        EXPECT_EQ(Code([&] { zip.CompareToFile(index, P(u"many/"_s + names[i])); }), 0);
    }
}

// An entry of more than 50 MiB that runs over part boundaries is gathered in a staging file,
// which goes afterwards.
TEST_F(ZipRead, LargeEntryOverPartsIsGatheredInAStagingFile)
{
    // Five bytes above 52 MiB, so just over the limit named above. Parts of 20 MiB give three
    // files, numbered 0 to 2, which is why NumberOfSegments is expected to be 2.
    const QByteArray big = RandomBytes(52 * 1024 * 1024 + 5, 3);
    Write(u"big.bin"_s, big);
    RunTool(u"zip"_s, {u"-qj0"_s, u"-s"_s, u"20m"_s, P(u"large.zip"_s), P(u"big.bin"_s)});
    // Taken before the extraction, as the temp folder may already hold files. The same list must
    // come back at the end.
    const QStringList before = Staged();
    TZipRead zip(P(u"large.zip"_s));
    zip.ReadDirectory();
    ASSERT_EQ(zip.NumberOfSegments(), 2);
    bool staged = false;
    // The staging file exists only while the extraction runs, so it is looked for from the
    // progress callback. Once it was seen the flag stays set, and the folder is not listed again.
    zip.SetOnProgress(
        [&](TFileAction, qint64, bool) { staged = staged || Staged().size() > before.size(); });
    ASSERT_EQ(Code([&] { zip.ExtractToFile(0, P(u"out.bin"_s), false); }), 0);
    EXPECT_TRUE(Read(u"out.bin"_s) == big);
    EXPECT_TRUE(staged);
    EXPECT_EQ(Staged(), before);
}

// ---- Names that leave the destination ----

// Names without the UTF-8 flag: OEM bytes without an ANSI form are characters of their own
// (they once all read as one and one extraction overwrote the other), UTF-8 names of the zip
// tool on Linux read as UTF-8, and entry and archive comments are read past.
TEST_F(ZipRead, NamesOfOtherWritersStayApart)
{
    // zipfile would flag non-ASCII names as UTF-8, so ASCII names are written first and replaced
    // in the finished file. Each replacement has the same length ("$AB" and E1 80 81 are three
    // bytes each), so offsets and name lengths still hold, and the CRC covers the data alone.
    // Replacing throughout changes the local and the central name alike.
    Py(uR"(
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + '/oem.zip', 'w') as z:
    for name, data, host in (('@.txt', b'first', 0), ('#.txt', b'second', 0),
                             ('$AB', b'third', 0), ('%AB', b'fourth', 3)):
        i = zipfile.ZipInfo(name)
        i.create_system = host
        i.comment = b'about the ' + data
        z.writestr(i, data)
    z.comment = b'an archive comment'
d = open(out + '/oem.zip', 'rb').read()
for old, new in ((b'@.txt', b'\xb0.txt'), (b'#.txt', b'\xb1.txt'), (b'$AB', b'\xe1\x80\x81'),
                 (b'%AB', b'\xe1\x80\x81')):
    d = d.replace(old, new)
open(out + '/oem.zip', 'wb').write(d)
)"_s);
    TZipRead oem(P(u"oem.zip"_s));
    oem.ReadDirectory();
    // The same bytes E1 80 81 are read in two ways: as three OEM characters for host 0 and as the
    // one UTF-8 character U+1001 for host 3. The two shaded blocks are B0 and B1, which must stay
    // distinct.
    EXPECT_EQ(Names(oem), (QStringList {S(u"ßÇü"), S(u"\u1001"), S(u"░.txt"), S(u"▒.txt")}));
    EXPECT_TRUE(ExtractAll(oem, P(u"oem"_s)).isEmpty());
    // Four files with four contents: had two names fallen together, one entry would have replaced
    // the other.
    EXPECT_EQ(Tree(P(u"oem"_s)),
              (QMap<QString, QByteArray> {{S(u"░.txt"), "first"},
                                          {S(u"▒.txt"), "second"},
                                          {S(u"ßÇü"), "third"},
                                          {S(u"\u1001"), "fourth"}}));

    QDir().mkpath(P(u"src/日本"_s));
    Write(u"src/café.txt"_s, "cafe");
    Write(u"src/日本/語.txt"_s, "nihongo");
    // Started directly and not through RunIn, because this run needs its own locale and text on
    // standard input.
    QProcess zip;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    zip.setProcessEnvironment(env);
    zip.setWorkingDirectory(P(u"src"_s));
    zip.start(u"zip"_s, {u"-qr"_s, u"-z"_s, P(u"tool.zip"_s), u"."_s});
    // With -z the tool reads the archive comment from standard input up to a line with a single
    // dot. Closing the channel then keeps it from waiting for more.
    zip.write("a comment from standard input\n.\n");
    zip.closeWriteChannel();
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    TZipRead tool(P(u"tool.zip"_s));
    tool.ReadDirectory();
    EXPECT_EQ(Names(tool), (QStringList {S(u"café.txt"), S(u"日本/"), S(u"日本/語.txt")}));
    EXPECT_TRUE(ExtractAll(tool, P(u"tool"_s)).isEmpty());
    EXPECT_EQ(Tree(P(u"tool"_s)),
              (QMap<QString, QByteArray> {{S(u"café.txt"), "cafe"},
                                          {S(u"日本/"), QByteArray()},
                                          {S(u"日本/語.txt"), "nihongo"}}));
}

TEST_F(ZipRead, HostileNamesAreRefusedAndNothingIsWrittenOutside)
{
    // Each payload repeats the name as it was written, so the content of an extracted file tells
    // which entry it came from, even where the reader has changed the name.
    Py(u"import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1] + '/evil.zip', 'w') as z:\n"
       "    for n in ('../x', '/abs/x', 'a/../../x', 'a\\\\..\\\\..\\\\y', 'C:\\\\z', '//two',"
       " 'ok/../ok.txt', 'good.txt'):\n"
       "        z.writestr(zipfile.ZipInfo(n), b'payload of ' + n.encode())\n"_s);
    // Two levels deep, so that "../x" would land in restore, still within the folder whose tree is
    // checked below.
    const QString target = P(u"restore/here"_s);
    QDir().mkpath(target);
    TZipRead zip(P(u"evil.zip"_s));
    zip.ReadDirectory();
    // Leading slashes and the drive are dropped and backslashes become slashes: "//two" is listed
    // as "two" and "C:\z" as "z". Parts that read ".." are kept, so they can be recognised and
    // refused.
    EXPECT_EQ(Names(zip),
              (QStringList {u"../x"_s, u"a/../../x"_s, u"a/../../y"_s, u"abs/x"_s, u"good.txt"_s,
                            u"ok/../ok.txt"_s, u"two"_s, u"z"_s}));
    const QMap<QString, int> failed = ExtractAll(zip, target);
    // "ok/../ok.txt" would end inside the target, but it is refused too: any ".." in the name is
    // enough.
    EXPECT_EQ(failed.keys(),
              (QStringList {u"../x"_s, u"a/../../x"_s, u"a/../../y"_s, u"ok/../ok.txt"_s}));
    // Only inside the target, and only the names without "..".
    const QMap<QString, QByteArray> tree = Tree(P(u"restore"_s));
    EXPECT_EQ(tree.keys(),
              (QStringList {u"here/"_s, u"here/abs/"_s, u"here/abs/x"_s, u"here/good.txt"_s,
                            u"here/two"_s, u"here/z"_s}));
    EXPECT_EQ(tree[u"here/abs/x"_s], "payload of /abs/x");
    EXPECT_EQ(Files(), QStringList {u"evil.zip"_s});
    EXPECT_FALSE(QFileInfo::exists(u"/abs/x"_s));

    // The mark is kept with the entry: extraction refuses it whatever path it is given.
    for (int i = 0; i < zip.Directory().Count(); ++i) {
        const bool unsafe = failed.contains(zip.Filename(i));
        EXPECT_EQ(zip.Directory().Header(i).ErrCode, unsafe ? ZipUnsafeNameError : 0u);
        if (unsafe) {
            // The path given is harmless in itself and no check of the target is involved, so the
            // refusal can come only from the mark on the entry.
            EXPECT_EQ(Code([&] { zip.ExtractToFile(i, P(u"forged"_s), false); }), 289);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(P(u"forged"_s)));
}

// ---- Damaged archives ----

TEST_F(ZipRead, DamagedArchivesFailClearlyAndWriteNothing)
{
    Py(u"import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1] + '/good.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    z.writestr('a.txt', b'first entry ' * 1000)\n"
       "    z.writestr('b.txt', b'second entry ' * 1000)\n"_s);
    const QByteArray good = Read(u"good.zip"_s);
    // The archive has no comment, so the end record is exactly its last ZipEndRecordSize bytes.
    const qsizetype end = good.size() - ZipEndRecordSize;
    const qsizetype central = good.indexOf("PK\x01\x02");
    // The first local header is at offset 0; searching from 4 skips its signature and finds that
    // of b.txt.
    const qsizetype second = good.indexOf("PK\x03\x04", 4);
    ASSERT_GT(central, 0);
    ASSERT_GT(second, 0);

    // The directory cannot be read: the error at once, no entries.
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        // In the end record, 10 is the entry count, 16 the directory offset and 20 the comment
        // length; in a central record, 10 is the method and 28 the name length. One case declares
        // a comment of 6 bytes and supplies the 5 of "hello"; another declares a name of 0x7FFF =
        // 32767 bytes, far more than the directory holds.
        int Code;
    } unreadable[] = {
        {"cut in half", good.left(good.size() / 2), 288},
        {"comment longer than the rest", good.left(end + 20) + QByteArray("\x06\x00hello", 7), 288},
        {"offset one on", QByteArray(good).replace(end + 16, 4, Le32(quint32(central + 1))), 296},
        {"more entries than records",
         QByteArray(good).replace(end + 10, 2, QByteArray("\x09\x00", 2)), 288},
        {"central signature", QByteArray(good).replace(central, 4, "PK\x01\x09"), 288},
        {"method 12", QByteArray(good).replace(central + 10, 2, QByteArray("\x0C\x00", 2)), 290},
        {"name past the directory", QByteArray(good).replace(central + 28, 2, "\xFF\x7F"), 260},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.Name);
        Write(u"bad.zip"_s, c.Bytes);
        TZipRead zip(P(u"bad.zip"_s));
        EXPECT_EQ(Code([&] { zip.ReadDirectory(); }), c.Code);
        // The case with the overlong name is the one with code 260, and nothing is claimed about
        // its list. After the other errors the list must be empty.
        if (c.Code != 260) {
            EXPECT_TRUE(zip.IsEmpty());
        }
    }

    // The directory reads, but an entry lies: the extraction fails and the file that was there
    // stays as it was, without a partial file beside it.
    const quint32 size = 12000; // of a.txt
    // The first local header is at 0, so its field offsets are file offsets: 8 is the method, 14
    // the CRC and 22 the uncompressed size. Central + 42 holds the offset of the local header. In
    // "data cut" the header and name take 30 + 5 = 35 bytes, so 5 bytes of real data remain before
    // the filler, which keeps the file's length. The directory's structure stays intact, so
    // ReadDirectory succeeds in all these cases.
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        // Most cases end with this code, so only those that differ state their own.
        int Code = 260;
    } lying[] = {
        {"local offset into data", QByteArray(good).replace(central + 42, 4, Le32(7))},
        {"local offset past the end", QByteArray(good).replace(central + 42, 4, Le32(1 << 30))},
        {"data cut", good.left(40) + QByteArray(second - 40, 'x') + good.mid(second)},
        {"crc", QByteArray(good).replace(14, 4, Le32(0x12345678))},
        // Stored data are as long as declared, which deflated data are not.
        {"method", QByteArray(good).replace(8, 2, QByteArray("\x00\x00", 2)), 277},
        // The CRC is right: only the size tells.
        {"declares a byte less", QByteArray(good).replace(22, 4, Le32(size - 1)), 277},
        {"declares a byte more", QByteArray(good).replace(22, 4, Le32(size + 1)), 277},
        {"declares 1000 bytes", QByteArray(good).replace(22, 4, Le32(1000)), 277},
    };
    QDir().mkpath(P(u"out"_s));
    for (const auto& c : lying) {
        SCOPED_TRACE(c.Name);
        Write(u"bad.zip"_s, c.Bytes);
        // Written anew each round, so a case that did damage the file cannot affect the next one.
        Write(u"out/a.txt"_s, "the good file");
        TZipRead zip(P(u"bad.zip"_s));
        ASSERT_EQ(Code([&] { zip.ReadDirectory(); }), 0);
        EXPECT_EQ(Code([&] { zip.ExtractToFile(0, P(u"out/a.txt"_s), false); }), c.Code);
        EXPECT_EQ(Files(u"out"_s), QStringList {u"a.txt"_s});
        EXPECT_TRUE(Read(u"out/a.txt"_s) == "the good file");
        // The same failure with no file at the target: here the name must not come into being at
        // all.
        EXPECT_EQ(Code([&] { zip.ExtractToFile(0, P(u"out/new.txt"_s), false); }), c.Code);
        EXPECT_FALSE(QFileInfo::exists(P(u"out/new.txt"_s)));
        // The reader stays usable.
        EXPECT_EQ(Code([&] { zip.ExtractToFile(1, P(u"out/b.txt"_s), false); }), 0);
        EXPECT_TRUE(Read(u"out/b.txt"_s) == QByteArray("second entry ").repeated(1000));
        // The check of the folder in the next round expects a.txt alone.
        QFile::remove(P(u"out/b.txt"_s));
    }
}

// A file that is to be replaced is not touched before the new one is complete: after a failed
// extraction a read-only file with stored attribute bits is as it was. A complete one replaces
// it, as an ordinary user too.
TEST_F(ZipRead, FailedExtractionLeavesTheOldFileAsItWas)
{
    // A result of true ends the body here. Root may write to a read-only file anyway, so such a
    // target says more when an ordinary user runs the test.
    if (RanAsNobody())
        return;
    Py(u"import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1] + '/good.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    z.writestr('a.txt', b'new content ' * 1000)\n"_s);
    const QByteArray good = Read(u"good.zip"_s);
    // Only the CRC in the local header is changed. The data still decompress, and the mismatch can
    // show only after all of them have been produced.
    Write(u"bad.zip"_s, QByteArray(good).replace(14, 4, Le32(0x12345678)));
    // Tries out on a file in the same folder whether user attributes can be set. If the tool
    // cannot be started or the file system refuses, the result is not 0, and the test then works
    // with the read-only bit alone.
    const bool xattrs
        = QProcess::execute(u"setfattr"_s,
                            {u"-n"_s, u"user.probe"_s, u"-v"_s, u"1"_s, P(u"bad.zip"_s)})
        == 0;
    const QString target = Write(u"target"_s, "the good file");
    const quint32 attr = faReadOnly | (xattrs ? faHidden | faSysFile : 0);
    ASSERT_EQ(XlFileSetAttr(target, attr, false), 0);
    // Builds a new QFileInfo on each call, so the permissions come from the disk and not from a
    // cached state.
    const auto mode = [&] { return QFileInfo(target).permissions(); };
    const auto before = mode();
    {
        TZipRead zip(P(u"bad.zip"_s));
        zip.ReadDirectory();
        EXPECT_EQ(Code([&] { zip.ExtractToFile(0, target, false); }), 260);
    }
    EXPECT_EQ(Read(u"target"_s), "the good file");
    EXPECT_EQ(mode(), before);
    EXPECT_EQ(quint32(XlFileGetAttr(target, false)), attr);

    TZipRead zip(P(u"good.zip"_s));
    zip.ReadDirectory();
    EXPECT_EQ(Code([&] { zip.ExtractToFile(0, target, false); }), 0);
    EXPECT_TRUE(Read(u"target"_s) == QByteArray("new content ").repeated(1000));
    // The new file does not inherit the bits of the one it replaces: the entry has none of the
    // three, so all of them are gone.
    EXPECT_EQ(XlFileGetAttr(target, false) & int(faReadOnly | faHidden | faSysFile), 0);
    EXPECT_EQ(Files(), (QStringList {u"bad.zip"_s, u"good.zip"_s, u"target"_s}));
}

// Some writers leave an entry's time 0; others write fields out of range. Such an entry is
// extracted without its time, its attributes are set, and nothing fails.
TEST_F(ZipRead, EntryWithoutValidTimeKeepsItsAttributes)
{
    Py(u"import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1] + '/t.zip', 'w') as z:\n"
       "    i = zipfile.ZipInfo('ro.txt', (2020, 5, 1, 12, 30, 10))\n"
       "    i.external_attr = 0x01\n"
       "    z.writestr(i, b'read-only')\n"_s);
    const QByteArray good = Read(u"t.zip"_s);
    const qsizetype central = good.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    // Time in the low half, date in the high half, as local and central headers hold them.
    const auto withTime = [&](quint32 dosTime) {
        return QByteArray(good)
            .replace(10, 4, Le32(dosTime))
            .replace(central + 12, 4, Le32(dosTime));
    };
    const QDateTime given(QDate(2020, 5, 1), QTime(12, 30, 10));
    // Five seconds of slack, so that a file time slightly behind the clock does not fail the
    // check.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-5);
    const struct
    {
        const char* Name;
        // Year since 1980 from bit 25, month from 21, day from 16, hour from 11, minute from 5,
        // and seconds halved in the lowest bits. The valid case has 40, 5, 1, 12, 30 and 5, which
        // is 2020-05-01 12:30:10, the value of given.
        quint32 DosTime;
        bool Kept;
    } cases[] = {
        {"zero", 0, false},
        {"month 13", (40u << 25) | (13u << 21) | (1u << 16), false},
        {"hour 25", (40u << 25) | (5u << 21) | (1u << 16) | (25u << 11), false},
        {"valid", (40u << 25) | (5u << 21) | (1u << 16) | (12u << 11) | (30u << 5) | 5u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(u"case.zip"_s, withTime(c.DosTime));
        const QString target = P(u"ro.txt"_s);
        // The previous round left a read-only file here, so it is made writable and then removed.
        // In the first round there is no such file and both calls fail without effect.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(target);
        TZipRead zip(P(u"case.zip"_s));
        zip.ReadDirectory();
        EXPECT_EQ(Code([&] { zip.ExtractToFile(0, target, false); }), 0);
        EXPECT_EQ(Read(u"ro.txt"_s), "read-only");
        EXPECT_TRUE(XlFileGetAttr(target, false) & faReadOnly);
        if (c.Kept) {
            EXPECT_EQ(QFileInfo(target).lastModified(), given);
        } else {
            // A time at or after the start of the test shows that the file kept the time of its
            // extraction, and that no date was made up from the bad fields.
            EXPECT_GE(QFileInfo(target).lastModified(), start);
        }
    }
}

// ---- The reader's contract ----

TEST_F(ZipRead, ContractOfTheListAndItsIndexes)
{
    Py(u"import sys, zipfile\n"
       "d = sys.argv[1]\n"
       "with zipfile.ZipFile(d + '/empty.zip', 'w') as z: pass\n"
       "with zipfile.ZipFile(d + '/attr.zip', 'w') as z:\n"
       "    for n, a in (('arch.txt', 0x20), ('ro.txt', 0x01), ('plain.txt', 0)):\n"
       "        i = zipfile.ZipInfo(n, (2020, 5, 1, 12, 30, 10))\n"
       "        i.external_attr = a\n"
       "        z.writestr(i, n.encode())\n"_s);
    // The constructor itself raises the error; a reader for a file that is not there never comes
    // to ReadDirectory.
    EXPECT_EQ(Code([&] { TZipRead missing(P(u"missing.zip"_s)); }), 258);
    {
        TZipRead zip(P(u"empty.zip"_s));
        EXPECT_EQ(Code([&] { zip.ReadDirectory(); }), 0);
        EXPECT_TRUE(zip.IsEmpty());
    }
    TZipRead zip(P(u"attr.zip"_s));
    QStringList calls;
    zip.SetOnReadDirStatus(
        [&](int n, const QString& s) { calls += u"status %1 %2"_s.arg(n).arg(s); });
    zip.ReadDirectory([&](int n, const QString& s) { calls += u"entry %1 %2"_s.arg(n).arg(s); });
    // Fixes the order as well as the content: for each entry the status handler is called before
    // the callback passed to ReadDirectory, both with the same index and name.
    EXPECT_EQ(calls,
              (QStringList {u"status 0 arch.txt"_s, u"entry 0 arch.txt"_s, u"status 1 ro.txt"_s,
                            u"entry 1 ro.txt"_s, u"status 2 plain.txt"_s, u"entry 2 plain.txt"_s}));
    EXPECT_EQ(zip.DirectoryOffset(), Read(u"attr.zip"_s).indexOf("PK\x01\x02"));
    EXPECT_EQ(zip.Filename(-1), QString());
    EXPECT_EQ(zip.Filename(3), QString());
    EXPECT_FALSE(zip.IsEncrypted(3));
    // The methods treat an index out of range differently: ExtractToFile raises an error,
    // CompareToFile returns without one, Filename gives an empty string, and ExtractToStream
    // returns false.
    EXPECT_EQ(Code([&] { zip.ExtractToFile(-1, P(u"x"_s), false); }), 260);
    EXPECT_EQ(Code([&] { zip.CompareToFile(-1, P(u"x"_s)); }), 0);
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    EXPECT_FALSE(zip.ExtractToStream(5, &stream));
    // The lookup by name is case-sensitive, so ARCH.TXT does not find arch.txt.
    EXPECT_FALSE(zip.ExtractToStream(u"ARCH.TXT"_s, &stream));
    EXPECT_TRUE(zip.ExtractToStream(u"ro.txt"_s, &stream));
    // Nothing but the last entry's content: the two calls that returned false wrote nothing to the
    // stream.
    EXPECT_EQ(stream.data(), "ro.txt");

    // Time and attributes of the entry; the archive bit dropped on request.
    const QDateTime time(QDate(2020, 5, 1), QTime(12, 30, 10));
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        for (int i = 0; i < 3; ++i) {
            const QString target = P(zip.Filename(i));
            // Removed first, so that time and attributes can come only from this round's
            // extraction.
            QFile::remove(target);
            ASSERT_EQ(Code([&] { zip.ExtractToFile(i, target, reset); }), 0);
            EXPECT_EQ(QFileInfo(target).lastModified(), time);
        }
        // arch.txt is the entry with the archive bit, 0x20. It keeps the bit when reset is false
        // and loses it when reset is true, while the read-only bit of ro.txt is unaffected.
        EXPECT_EQ(bool(XlFileGetAttr(P(u"arch.txt"_s), false) & faArchive), !reset);
        EXPECT_TRUE(XlFileGetAttr(P(u"ro.txt"_s), false) & faReadOnly);
        EXPECT_FALSE(XlFileGetAttr(P(u"plain.txt"_s), false) & faReadOnly);
    }
    // A read-only file is replaced.
    ASSERT_EQ(Code([&] { zip.ExtractToFile(0, P(u"ro.txt"_s), false); }), 0);
    // Each payload is the entry's own name, so this text shows that entry 0 has replaced the old
    // content.
    EXPECT_EQ(Read(u"ro.txt"_s), "arch.txt");
}

// The wait asks OnTimeout after each round, and Cancel reaches the worker: the operation ends
// with the time-out or as cancelled, and the file that was there stays.
TEST_F(ZipRead, TimeoutAndCancelEndTheWorker)
{
    const QByteArray data = RandomBytes(2 * 1024 * 1024, 5);
    Write(u"data.bin"_s, data);
    RunTool(u"zip"_s, {u"-qj0"_s, P(u"data.zip"_s), P(u"data.bin"_s)});
    Write(u"target.bin"_s, "kept");
    TZipRead zip(P(u"data.zip"_s), QByteArray(), 0, 4096);
    zip.ReadDirectory();

    // The worker holds still in its pause while the owner gives up waiting.
    bool timedOut = false;
    // The pointer is tested first because the worker exists only during an operation.
    zip.SetOnProgress([&](TFileAction, qint64, bool) {
        if (zip.ZipThread)
            zip.ZipThread->SetPaused(true);
    });
    // The assignment is intended: the handler both returns the answer and records it. It asks for
    // the time-out only once the worker is in its pause, so the test does not depend on how fast
    // the data are processed.
    zip.SetOnTimeout([&] { return timedOut = zip.ZipThread && zip.ZipThread->Paused(); });
    EXPECT_EQ(Code([&] { zip.ExtractToFile(0, P(u"target.bin"_s), false); }), 273);
    EXPECT_TRUE(timedOut);
    // The worker is gone when the operation returns, even though it was paused when the wait was
    // given up.
    EXPECT_EQ(zip.ZipThread, nullptr);
    EXPECT_EQ(Read(u"target.bin"_s), "kept");

    zip.SetOnTimeout({});
    // Called from within the operation, so the data are already being processed when the cancel
    // arrives.
    zip.SetOnProgress([&](TFileAction, qint64, bool) { zip.Cancel(); });
    EXPECT_EQ(Code([&] { zip.ExtractToFile(0, P(u"target.bin"_s), false); }), 384);
    EXPECT_EQ(Code([&] { zip.CompareToFile(0, P(u"data.bin"_s)); }), 384);
    EXPECT_EQ(Read(u"target.bin"_s), "kept");
    // Three aborted operations have left no partial file beside the target.
    EXPECT_EQ(Files(), (QStringList {u"data.bin"_s, u"data.zip"_s, u"target.bin"_s}));

    // Without the handler nothing cancels any more. The same reader then completes the same entry,
    // so neither the time-out nor the cancel carries over to a later operation.
    zip.SetOnProgress({});
    EXPECT_EQ(Code([&] { zip.ExtractToFile(0, P(u"target.bin"_s), false); }), 0);
    EXPECT_TRUE(Read(u"target.bin"_s) == data);
}

} // namespace
