/*
 * Tests a file transfer list by running calls on it and comparing text. A table of cases drives
 * the first test: for each case a new list goes through a function, whose returned string is
 * checked first, and then the list is dumped to one text row per item and checked against the
 * expected rows. The dump spells out type, flags, paths, time and sizes, so a call that changes a
 * field it should leave alone also shows up. The second test fills a list with many items, clears
 * it and fills it again.
 */
#include "restore/FileTransferList.h"

#include "TestUtils.h"

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

QString Row(const QString& name, const TFileTransferInfo& e)
{
    // Each arg call fills the lowest-numbered placeholder still left, so the calls must stay in
    // the order of the numbers. After the name come the type number, "*" if selected and "z" if
    // from a zip: "x.txt:3*z" is a selected file out of a zip. The three digits after cze are the
    // compressed, zip-compressed and encrypted flags.
    return u"%1:%2%3%4 src=%5 dst=%6 fn=%7 t=%8 ix=%9 at=%10 us=%11 fs=%12 cze=%13%14%15"_s
        .arg(name)
        .arg(int(e.FType))
        .arg(e.IsSelected ? u"*"_s : QString())
        .arg(e.FromZip ? u"z"_s : QString())
        .arg(e.FSource, e.FDest, e.FName)
        .arg(e.FTimeStamp)
        .arg(e.DirIndex)
        .arg(e.FAttr)
        .arg(e.USize)
        .arg(e.FSize)
        .arg(int(e.Compressed))
        .arg(int(e.ZipCompressed))
        .arg(int(e.Encrypted));
}

QStringList Dump(TFileTransferList& list)
{
    QStringList rows;
    for (int i = 0; i < list.Count(); ++i)
        rows << Row(list.Strings(i), list.GetFileTransferInfo(i));
    return rows;
}

// Three plain files, the second selected, each restored to a destination of its own.
void AddThree(TFileTransferList& list)
{
    // After the time come attributes, directory index, USize, FSize, the three cze flags and the
    // selection. Times 3, 1, 2 and sizes 30, 10, 20 are both out of order, so each sort has to
    // move something: by date gives b, c, a and by size a, c, b.
    list.AddItem(u"a"_s, ftFile, u"/b/a"_s, u"/r/a"_s, 3.0, 0, 0, 0, 30, false, false, false,
                 false);
    list.AddItem(u"b"_s, ftFile, u"/b/b"_s, u"/r/b"_s, 1.0, 0, 0, 0, 10, false, false, false, true);
    list.AddItem(u"c"_s, ftFile, u"/b/c"_s, u"/r/c"_s, 2.0, 0, 0, 0, 20, false, false, false,
                 false);
}

// Flattens several look-up answers into one string such as "0 2 0", so that a single comparison
// checks them all in call order.
QString Ints(std::initializer_list<int> values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(u' ');
}

TEST(FileTransferListTest, OperationsLeaveTheListAsExpected)
{
    // Each case works on a new list; Act returns what its look-ups answered, Rows is the list
    // afterwards.
    struct Case
    {
        const char* what;
        std::function<QString(TFileTransferList&)> act;
        QString result;
        QStringList rows;
    };
    // The rows that AddThree gives when nothing changes them; cases reuse them for the items that
    // must stay untouched.
    const QString a = u"a:3 src=/b/a dst=/r/a fn=a t=3 ix=0 at=0 us=0 fs=30 cze=000"_s;
    const QString b = u"b:3* src=/b/b dst=/r/b fn=b t=1 ix=0 at=0 us=0 fs=10 cze=000"_s;
    const QString c = u"c:3 src=/b/c dst=/r/c fn=c t=2 ix=0 at=0 us=0 fs=20 cze=000"_s;
    const Case cases[] = {
        {"full add stores every field; a zip entry is a file from the zip",
         [](TFileTransferList& l) {
             // The item goes in as ftZipFile but is stored with type 3, the same as ftFile; only
             // the z mark in the row still tells that it came from a zip.
             l.AddItem(u"x.txt"_s, ftZipFile, u"d/x.txt"_s, u"/r/d/x.txt"_s, 2.5, 32, 7, 100, 40,
                       true, false, true, true);
             l.AddItem(u"y"_s, ftLink, u"/b/y"_s, u"/r/y"_s, 1.0, 1, 2, 3, 4, false, true, false,
                       false);
             return Ints({int(l.GetFileType(0))});
         },
         u"3"_s,
         {u"x.txt:3*z src=d/x.txt dst=/r/d/x.txt fn=x.txt t=2.5 ix=7 at=32 us=100 fs=40 cze=101"_s,
          u"y:8 src=/b/y dst=/r/y fn=y t=1 ix=2 at=1 us=3 fs=4 cze=010"_s}},
        {"short adds: not selected, zeros; without destination no file name",
         [](TFileTransferList& l) {
             l.AddItem(u"d"_s, ftDir, u"/b/d"_s, u"/r/d"_s, 1.0, 16);
             // This overload has no destination and takes the size before the attributes: 99 lands
             // in fs and 32 in at.
             l.AddItem(u"n"_s, ftZipFile, u"n.txt"_s, 4.0, 99, 32);
             l.AddAndSelectItem(u"s"_s, ftFile, u"/b/s.gz"_s, u"/r/s"_s, 5.0, 32, true);
             l.AddAndSelectItem(u"t"_s, ftFile, u"/b/t"_s, u"/r/t"_s, 6.0, 0);
             return QString();
         },
         {},
         {u"d:2 src=/b/d dst=/r/d fn=d t=1 ix=0 at=16 us=0 fs=0 cze=000"_s,
          u"n:3z src=n.txt dst= fn= t=4 ix=0 at=32 us=0 fs=99 cze=000"_s,
          u"s:3* src=/b/s.gz dst=/r/s fn=s t=5 ix=0 at=32 us=0 fs=0 cze=100"_s,
          u"t:3* src=/b/t dst=/r/t fn=t t=6 ix=0 at=0 us=0 fs=0 cze=000"_s}},
        {"the entry constructors alone",
         [](TFileTransferList&) {
             const TFileTransferInfo plain(ftZipFile, u"z/q"_s, u"/r/q"_s, 2.0, 55, 1);
             const auto selected = TFileTransferInfo::CreateAndSelect(ftLink, u"/b/l"_s,
                                                                      u"/r/dir/l"_s, 3.0, 2, true);
             // The file name is the last part of the destination, so /r/dir/l gives fn=l.
             return Row(u"p"_s, plain) + u'|' + Row(u"s"_s, *selected);
         },
         u"p:3z src=z/q dst=/r/q fn=q t=2 ix=0 at=1 us=0 fs=55 cze=000|"
         u"s:8* src=/b/l dst=/r/dir/l fn=l t=3 ix=0 at=2 us=0 fs=0 cze=100"_s,
         {}},
        {"an error line",
         [](TFileTransferList& l) { return Ints({l.AddError(u"Cannot read /b"_s)}); },
         u"0"_s,
         {u"Cannot read /b:10 src= dst= fn= t=0 ix=0 at=0 us=0 fs=0 cze=000"_s}},
        {"an update with an equal or earlier time changes nothing",
         [](TFileTransferList& l) {
             AddThree(l);
             // Item 1 already has time 1.0, so an equal time must be refused as well as the
             // earlier 0.5 below. The nines and the true flags would show in row b if either call
             // wrote anything.
             l.UpdateItem(1, u"/b/new"_s, 1.0, 9, 9, 9, 9, true, true, true);
             l.UpdateItem(1, u"/b/old"_s, 0.5, 9, 9, 9, 9, true, true, true);
             return QString();
         },
         {},
         {a, b, c}},
        {"a later update takes the backup side only",
         [](TFileTransferList& l) {
             l.AddItem(u"z"_s, ftZipFile, u"v1/z"_s, u"/r/z"_s, 1.0, 0, 1, 0, 0, false, false,
                       false, true);
             // Time 1.5 is later than 1.0, so source, time, attributes, index, sizes and flags are
             // replaced, while destination, file name, selection and the zip mark stay.
             l.UpdateItem(0, u"v2/z"_s, 1.5, 32, 4, 70, 50, true, true, true);
             return QString();
         },
         {},
         {u"z:3*z src=v2/z dst=/r/z fn=z t=1.5 ix=4 at=32 us=70 fs=50 cze=111"_s}},
        {"an error replaces kind and name, keeps selection and fields",
         [](TFileTransferList& l) {
             AddThree(l);
             l.SetError(1, u"bad"_s);
             l.UpdateIndex(2, 12);
             return QString();
         },
         {},
         {a, u"bad:10* src=/b/b dst=/r/b fn=b t=1 ix=0 at=0 us=0 fs=10 cze=000"_s,
          u"c:3 src=/b/c dst=/r/c fn=c t=2 ix=12 at=0 us=0 fs=20 cze=000"_s}},
        {"source look-up within MaxCount items",
         [](TFileTransferList& l) {
             AddThree(l);
             // The second argument limits how many items are searched: 0 searches none, -1
             // searches them all, and 99 is more than the list holds yet does no harm. /b/c sits
             // at index 2, so a limit of 2 misses it and 3 finds it.
             return Ints({l.IndexOfSourceFile(u"/b/a"_s, 0), l.IndexOfSourceFile(u"/b/c"_s, -1),
                          l.IndexOfSourceFile(u"/b/c"_s, 2), l.IndexOfSourceFile(u"/b/c"_s, 3),
                          l.IndexOfSourceFile(u"/b/c"_s, 99), l.IndexOfSourceFile(u"/B/c"_s, -1)});
         },
         u"-1 2 -1 2 2 -1"_s,
         {a, b, c}},
        {"paths compare exactly, display names ignoring case",
         [](TFileTransferList& l) {
             AddThree(l);
             return Ints({l.IndexOfDestFile(u"/r/b"_s), l.IndexOfDestFile(u"/R/b"_s),
                          l.IndexOfDestFile(u"/r/b/"_s), l.IndexOf(u"C"_s), l.IndexOf(u"x"_s)});
         },
         u"1 -1 -1 2 -1"_s,
         {a, b, c}},
        {"sort by date: oldest first; look-ups follow the new order",
         [](TFileTransferList& l) {
             AddThree(l);
             // Looking up before the sort matters: a position remembered from the old order would
             // still answer 0 for /r/a, which has moved to 2.
             const int before = l.IndexOfDestFile(u"/r/a"_s);
             l.SortByDate();
             return Ints({before, l.IndexOfDestFile(u"/r/a"_s), l.IndexOfDestFile(u"/r/b"_s)});
         },
         u"0 2 0"_s,
         {b, c, a}},
        {"sort by size: largest first",
         [](TFileTransferList& l) {
             AddThree(l);
             // The answer is dropped; the call is here so that a look-up has already taken place
             // when the order changes.
             l.IndexOfDestFile(u"/r/a"_s);
             l.SortBySize();
             return Ints({l.IndexOfDestFile(u"/r/c"_s)});
         },
         u"1"_s,
         {a, c, b}},
        {"a changed destination moves the look-up",
         [](TFileTransferList& l) {
             AddThree(l);
             const int before = l.IndexOfDestFile(u"/r/c"_s);
             // Items 0 and 2 get new destinations, and item 2 takes the one item 0 just gave up.
             // So /r/c must no longer be found, /r/a must move from 0 to 2, and the file names
             // must follow the new paths.
             l.SetDest(0, u"/r/sub/c"_s);
             l.SetDest(2, u"/r/a"_s);
             return Ints({before, l.IndexOfDestFile(u"/r/c"_s), l.IndexOfDestFile(u"/r/a"_s),
                          l.IndexOfDestFile(u"/r/sub/c"_s)});
         },
         u"2 -1 2 0"_s,
         {u"a:3 src=/b/a dst=/r/sub/c fn=c t=3 ix=0 at=0 us=0 fs=30 cze=000"_s, b,
          u"c:3 src=/b/c dst=/r/a fn=a t=2 ix=0 at=0 us=0 fs=20 cze=000"_s}},
        {"duplicates: the first match wins, also after a removal and later additions",
         [](TFileTransferList& l) {
             AddThree(l);
             l.SetDest(1, u"/r/a"_s);
             l.SetDest(2, u"/r/a"_s);
             const int first = l.IndexOfDestFile(u"/r/a"_s);
             // Removing the first of three equal destinations shifts the others down, so the item
             // that was at 1 must now be found at 0.
             l.RemoveEntry(0);
             const int afterRemove = l.IndexOfDestFile(u"/r/a"_s);
             // /r/n is looked up before it exists, so a miss must not be remembered once the item
             // is added at index 2. The later m also goes to /r/a but must not displace the first
             // match at 0.
             const int missing = l.IndexOfDestFile(u"/r/n"_s);
             l.AddItem(u"n"_s, ftFile, u"/b/n"_s, u"/r/n"_s, 4.0, 0);
             l.AddItem(u"m"_s, ftFile, u"/b/m"_s, u"/r/a"_s, 4.0, 0);
             return Ints({first, afterRemove, missing, l.IndexOfDestFile(u"/r/n"_s),
                          l.IndexOfDestFile(u"/r/a"_s), l.Count()});
         },
         u"0 0 -1 2 0 4"_s,
         {u"b:3* src=/b/b dst=/r/a fn=a t=1 ix=0 at=0 us=0 fs=10 cze=000"_s,
          u"c:3 src=/b/c dst=/r/a fn=a t=2 ix=0 at=0 us=0 fs=20 cze=000"_s,
          u"n:3 src=/b/n dst=/r/n fn=n t=4 ix=0 at=0 us=0 fs=0 cze=000"_s,
          u"m:3 src=/b/m dst=/r/a fn=a t=4 ix=0 at=0 us=0 fs=0 cze=000"_s}},
        {"bad indexes read the placeholder and write nothing",
         [](TFileTransferList& l) {
             AddThree(l);
             TFileTransferInfo& none = l.GetFileTransferInfo(-1);
             const bool isPlaceholder = &none == &l.NoItem() && &l.GetFileTransferInfo(3) == &none;
             // The reference is the shared placeholder itself, so these writes reach it. The
             // results below still expect GetSelected(-1) to answer 0 and /r/a to be found at item
             // 0.
             none.IsSelected = true;
             none.FDest = u"/r/a"_s;
             // With three items the valid indexes are 0 to 2, so this covers one below, the first
             // one past the end and one far beyond.
             for (int bad : {-1, 3, 1000}) {
                 l.SetFileType(bad, ftDir);
                 l.SetSelected(bad, true);
                 l.UpdateItem(bad, u"/x"_s, 99.0, 1, 1, 1, 1, true, true, true);
                 l.SetError(bad, u"x"_s);
                 l.UpdateIndex(bad, 5);
                 l.SetDest(bad, u"/x"_s);
                 l.SetStrings(bad, u"x"_s);
                 l.RemoveEntry(bad);
             }
             return Ints({isPlaceholder, int(none.FType), int(l.GetFileType(-1)),
                          int(l.GetFileType(3)), l.GetSelected(-1), l.GetSelected(0),
                          l.GetSelected(2), l.IndexOfDestFile(u"/r/a"_s),
                          l.IndexOfDestFile(u"/x"_s), int(l.Strings(3).isNull())});
         },
         u"1 11 11 11 0 0 0 0 -1 1"_s,
         {a, b, c}},
        {"classifications",
         [](TFileTransferList&) {
             QStringList out;
             // Each type gives three digits: file entry, directory entry with false, and directory
             // entry with true. ftDir gives 011, ftFile and ftLink 100, and ftEmpty 001, as it
             // counts as a directory only when the second argument is true.
             for (TFileType t : {ftRoot, ftZipName, ftDir, ftFile, ftDirUp, ftEmpty, ftTarget,
                                 ftLink, ftSubRoot, ftError, ftNone})
                 out << u"%1%2%3"_s.arg(int(IsFileEntry(t)))
                            .arg(int(IsDirEntry(t, false)))
                            .arg(int(IsDirEntry(t, true)));
             return out.join(u' ');
         },
         u"000 000 011 100 000 001 000 100 000 000 000"_s,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFileTransferList list;
        // This must run before the dump, because calling act is what fills and changes the list.
        EXPECT_EQ(c.act(list), c.result);
        EXPECT_EQ(Dump(list), c.rows);
    }
}

TEST(FileTransferListTest, ClearFreesEveryEntryAndKeepsThePlaceholder)
{
    // The leak checker of the sanitizer build fails the run on an entry not freed.
    TFileTransferList list;
    TFileTransferInfo* placeholder = &list.NoItem();
    for (int i = 0; i < 10000; ++i)
        list.AddItem(QString::number(i), ftFile, u"/b/"_s + QString::number(i),
                     u"/r/"_s + QString::number(i), i, 0);
    // Checks the last item and makes sure a look-up has been done before the clear, so that
    // positions left over from the old items would be noticed below.
    ASSERT_EQ(list.IndexOfDestFile(u"/r/9999"_s), 9999);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfDestFile(u"/r/5"_s), -1);
    // On an empty list index 0 is out of range too, so it must give the same placeholder object as
    // before the clear.
    EXPECT_EQ(&list.GetFileTransferInfo(0), placeholder);
    EXPECT_EQ(placeholder->FType, ftNone);
    // Filled again after the clear, the look-up sees only the new items.
    list.AddItem(u"n"_s, ftFile, u"/b/n"_s, u"/r/5"_s, 1.0, 0);
    // /r/5 was at index 5 before the clear; an answer of 5 here would come from the old contents.
    EXPECT_EQ(list.IndexOfDestFile(u"/r/5"_s), 0);
    for (int i = 0; i < 10000; ++i)
        list.AddItem(QString::number(i), ftFile, QString(), QString(), 0, 0);
    // The destructor frees what is left.
}

} // namespace
} // namespace qv
