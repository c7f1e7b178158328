/*
 * Runs the file search functions against real temporary folders and compares names, attributes,
 * sizes and result codes. A search starts with a first call that returns 0 and fills a record,
 * goes on with FindNext until that returns 18, and is ended by FindClose. List packs this sequence
 * for tests that need just the names or the first code. Other tests drive the record themselves to
 * see fields that List drops.
 */
#include "files/FindFiles.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// The code handed back is that of FindFirst, taken before the loop overwrites rc, so a caller can
// tell why a search found nothing.
QStringList List(const QString& path, quint32 attr, int* code = nullptr)
{
    QStringList names;
    TSearchRec sr;
    int rc = FindFirst(path, attr, sr);
    if (code)
        *code = rc;
    while (rc == 0) {
        names.append(sr.Name);
        rc = FindNext(sr);
    }
    // A search that yielded names must end with 18. If the first call fails, its code is left to
    // the caller to check.
    EXPECT_TRUE(rc == 18 || names.isEmpty()) << rc;
    FindClose(sr);
    // Folders are read in no fixed order. Sorting goes by code unit, so capitals come before small
    // letters, and expected lists must be written that way.
    names.sort();
    return names;
}

} // namespace

TEST(FindFiles, MasksAttributesAndExactNames)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    for (const char* name : {"a.txt", "B.TXT", "c.doc", ".hidden.txt", "noext", "x[1].txt"})
        QFile(root + QString::fromLatin1(name)).open(QIODevice::WriteOnly);
    QDir(root).mkdir(QStringLiteral("sub.txt"));

    const quint32 files = faAnyFile & ~faDirectory;
    const auto L = [](std::initializer_list<const char*> names) {
        QStringList l;
        for (const char* n : names)
            l.append(QString::fromLatin1(n));
        return l;
    };
    // Masks ignore case and take brackets literally, and *.* also fits names without a dot.
    // Attributes add to the result instead of narrowing it: with 0 the plain files come,
    // faDirectory adds sub.txt, and .hidden.txt needs more bits than that.
    const struct
    {
        const char* pattern;
        quint32 attr;
        QStringList names;
    } cases[] = {
        {"*.*", faAnyFile,
         L({".", "..", ".hidden.txt", "B.TXT", "a.txt", "c.doc", "noext", "sub.txt", "x[1].txt"})},
        {"*.txt", files, L({".hidden.txt", "B.TXT", "a.txt", "x[1].txt"})},
        {"*.txt", 0, L({"B.TXT", "a.txt", "x[1].txt"})},
        {"*.txt", faDirectory, L({"B.TXT", "a.txt", "sub.txt", "x[1].txt"})},
        {"?.txt", faAnyFile, L({"B.TXT", "a.txt"})},
        {"x[1].*", faAnyFile, L({"x[1].txt"})},
        {"noext.*", faAnyFile, L({"noext"})},
        {"a.txt", faAnyFile, L({"a.txt"})},
        {"A.txt", faAnyFile, L({})}, // exact names are case-sensitive
        {"sub.txt", files, L({})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(List(root + QString::fromLatin1(c.pattern), c.attr), c.names) << c.pattern;

    int code = 0;
    List(root + QStringLiteral("*.xls"), faAnyFile, &code);
    EXPECT_EQ(code, 2);
    List(root + QStringLiteral("missing/*.*"), faAnyFile, &code);
    EXPECT_EQ(code, 3);
    // Without a mask the last part is the entry sought. Its parent exists, so the code is 2 and
    // not 3.
    List(root + QStringLiteral("missing"), faAnyFile, &code);
    EXPECT_EQ(code, 2);
    List(root + QStringLiteral("a.txt/*.*"), faAnyFile, &code);
    EXPECT_EQ(code, 267);
}

TEST(FindFiles, NamesThatAreNotUtf8AreSetAside)
{
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    // The byte 0xff occurs in no valid UTF-8 text, so the file is made with the system call and
    // not through a QString.
    const QByteArray bad("bad\xff.txt");
    const int fd = ::open((dir + '/' + bad).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    QFile(tmp.path() + QStringLiteral("/good.txt")).open(QIODevice::WriteOnly);

    TSearchRec sr;
    ASSERT_EQ(FindFirst(tmp.path() + QStringLiteral("/*.txt"), faAnyFile, sr), 0);
    QStringList names;
    do
        names.append(sr.Name);
    while (FindNext(sr) == 0);
    EXPECT_EQ(names, QStringList {QStringLiteral("good.txt")});
    // The rejected entry may be met at any point, so it is looked for after the search has run to
    // its end.
    ASSERT_EQ(sr.InvalidEntries.size(), 1);
    EXPECT_EQ(sr.InvalidEntries[0].Name, bad);
    EXPECT_EQ(sr.InvalidEntries[0].Attr, faArchive);
    FindClose(sr);
    // QTemporaryDir cannot name it either.
    EXPECT_EQ(::unlink((dir + '/' + bad).constData()), 0);
}

TEST(FindFiles, NamedEntriesAreNeverSearchedAsMasks)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    QFile(root + QStringLiteral("whatx.txt")).open(QIODevice::WriteOnly);
    QFile wild(root + QStringLiteral("what?.txt"));
    wild.open(QIODevice::WriteOnly);
    wild.write("12");
    wild.close();

    EXPECT_EQ(List(root + QStringLiteral("what?.txt"), faAnyFile).size(), 2);
    TSearchRec sr;
    // Read as a mask, the name would also fit whatx.txt. That file is empty, so the size of 2
    // proves which one was found.
    ASSERT_EQ(FindEntry(root + QStringLiteral("what?.txt"), faAnyFile, sr), 0);
    EXPECT_EQ(sr.Name, QStringLiteral("what?.txt"));
    EXPECT_EQ(sr.Size, 2);
    EXPECT_EQ(FindNext(sr), 18);
    EXPECT_EQ(FindEntry(root + QStringLiteral("what*.txt"), faAnyFile, sr), 2);
    EXPECT_EQ(FindEntry(tmp.path(), faAnyFile & ~faDirectory, sr), 2);
}

// A walk for folders gets every folder and every link to one, links that lead nowhere as what
// they are, and no file, which it does not even read.
TEST(FindFiles, FolderSearchPassesOverFiles)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    for (const char* name : {"a.txt", "b", ".hidden"})
        QFile(root + QString::fromLatin1(name)).open(QIODevice::WriteOnly);
    QDir(root).mkdir(QStringLiteral("sub"));
    QDir(root).mkdir(QStringLiteral(".dotdir"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("sub"), root + QStringLiteral("dirlink")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("a.txt"), root + QStringLiteral("filelink")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("gone"), root + QStringLiteral("dangling")));

    QStringList dirs, others;
    TSearchRec sr;
    int rc = FindFirstDirs(root + QStringLiteral("*.*"), faAnyFile, sr);
    while (rc == 0) {
        (sr.Attr & faDirectory ? dirs : others).append(sr.Name);
        rc = FindNext(sr);
    }
    FindClose(sr);
    EXPECT_EQ(rc, 18);
    dirs.sort();
    others.sort();
    EXPECT_EQ(dirs,
              QStringList({QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".dotdir"),
                           QStringLiteral("dirlink"), QStringLiteral("sub")}));
    // Links are read to tell where they lead; plain files never.
    EXPECT_EQ(others, QStringList({QStringLiteral("dangling"), QStringLiteral("filelink")}));

    // Nothing but files: as empty as a search that matches nothing.
    QTemporaryDir flat;
    QFile(flat.path() + QStringLiteral("/f")).open(QIODevice::WriteOnly);
    // The mask f* fits the file but neither . nor .., which *.* would have returned as folders.
    EXPECT_EQ(FindFirstDirs(flat.path() + QStringLiteral("/f*"), faAnyFile, sr), 2);
    FindClose(sr);
    EXPECT_EQ(FindFirstDirs(root + QStringLiteral("missing/*.*"), faAnyFile, sr), 3);
    FindClose(sr);
}
