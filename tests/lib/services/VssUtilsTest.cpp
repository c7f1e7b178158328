// The shadow-copy requester and its thread over a recording service object: the error texts,
// the order of the steps with their status and side-log texts, failing writers, the service
// missing, and the side log switched on and off.
#include "services/VssUtils.h"

#include "base/ExtSysUtils.h"

#include "FakeMounts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// What the service objects of a test were asked and answer.
struct TServiceScript
{
    // Call names in order, with arguments joined by colons. Tests compare the whole list, so an
    // added or moved service call shows up.
    QStringList Calls;
    QList<TVssWriterModel> Writers;
    // Handed out at each GatherWriterStatus, so a failed writer is already seen at the first one,
    // before the snapshot is made.
    QList<TVssWriterStatus> Status;
    HRESULT FailDoSnapshot = S_OK;
    QString Device = u"/snap/device"_s;
    // Set by the service's destructor, which is how a test sees when the requester lets go of it.
    bool Released = false;
};

// Keeps nothing itself: what it is asked and what it answers are in the script, since the
// requester owns this object and it may be gone when the test looks at the calls.
class TRecordingService : public TVssBackupComponents
{
public:
    explicit TRecordingService(TServiceScript& s)
        : S(s)
    {
    }
    ~TRecordingService() override { S.Released = true; }
    HRESULT InitializeForBackup(const QString& xml) override
    {
        return Call(u"InitializeForBackup:"_s + xml);
    }
    HRESULT SetContext(quint32 c) override { return Call(u"SetContext:"_s + QString::number(c)); }
    HRESULT SetBackupState(bool select, bool boot, int type, bool partial) override
    {
        // The flags are turned into numbers, so the usual call is recorded as
        // SetBackupState:1:0:5:0.
        return Call(SafeArgs(u"SetBackupState"_s, {select, boot, type, partial}));
    }
    HRESULT GatherWriterMetadata(QList<TVssWriterModel>& w) override
    {
        w = S.Writers;
        return Call(u"GatherWriterMetadata"_s);
    }
    HRESULT GatherWriterStatus(QList<TVssWriterStatus>& st) override
    {
        st = S.Status;
        return Call(u"GatherWriterStatus"_s);
    }
    HRESULT AddComponent(const QString& inst, const QString&, _VSS_COMPONENT_TYPE,
                         const QString& path, const QString& name) override
    {
        // An empty path leaves two colons in a row, as in the "::Data" that the ordered test
        // expects.
        return Call(u"AddComponent:"_s + inst + u':' + path + u':' + name);
    }
    HRESULT StartSnapshotSet(QString& id) override
    {
        id = u"{11111111-2222-3333-4444-555555555555}"_s;
        return Call(u"StartSnapshotSet"_s);
    }
    HRESULT AddToSnapshotSet(const QString& volume, QString& id) override
    {
        id = u"{aaaaaaaa-2222-3333-4444-555555555555}"_s;
        return Call(u"AddToSnapshotSet:"_s + volume);
    }
    HRESULT PrepareForBackup() override { return Call(u"PrepareForBackup"_s); }
    HRESULT DoSnapshotSet() override
    {
        // Recorded even if the script makes it fail; the answer comes from the script, so Call's
        // own S_OK is dropped.
        Call(u"DoSnapshotSet"_s);
        return S.FailDoSnapshot;
    }
    HRESULT Query(QList<TVssSnapshotProp>& list) override
    {
        TVssSnapshotProp p;
        // Uses the id that AddToSnapshotSet gave out, so the requester finds its own snapshot in
        // the list.
        GetSnapshotProperties(u"{aaaaaaaa-2222-3333-4444-555555555555}"_s, p);
        list = {p};
        return Call(u"Query"_s);
    }
    // Does not record itself, so it is missing from the expected call lists although Query runs
    // through it.
    HRESULT GetSnapshotProperties(const QString& id, TVssSnapshotProp& p) override
    {
        p.SnapshotId = id;
        p.SnapshotSetId = u"{11111111-2222-3333-4444-555555555555}"_s;
        p.SnapshotDeviceObject = S.Device;
        return S_OK;
    }
    HRESULT SaveAsXML(QString& xml) override
    {
        // The ä lies outside ASCII, so a wrong encoding of the saved document cannot go unnoticed.
        xml = u"<doc>ä</doc>"_s;
        return Call(u"SaveAsXML"_s);
    }
    HRESULT GetWriterComponentsCount(int& count) override
    {
        count = int(S.Writers.size());
        return Call(u"GetWriterComponentsCount"_s);
    }
    HRESULT SetBackupSucceeded(const QString&, const QString&, _VSS_COMPONENT_TYPE, const QString&,
                               const QString& name, bool ok) override
    {
        return Call(u"SetBackupSucceeded:"_s + name + (ok ? u":1"_s : u":0"_s));
    }
    HRESULT BackupComplete() override { return Call(u"BackupComplete"_s); }

private:
    static QString SafeArgs(const QString& name, std::initializer_list<int> values)
    {
        QString s = name;
        for (int v : values)
            s += u':' + QString::number(v);
        return s;
    }
    HRESULT Call(const QString& what)
    {
        S.Calls << what;
        return S_OK;
    }
    TServiceScript& S;
};

class VssUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Vol = Mounts.Folder(u"vol"_s);
        // The test volume is mounted apart from the root, so a path below Vol belongs to Vol and
        // not to "/".
        Mounts.Mount(u"/"_s, u"ext4"_s, u"/dev/sda2"_s, 8, 2);
        Mounts.Mount(Vol, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        SetVssBackupComponentsFactory(
            [this] { return std::make_unique<TRecordingService>(Script); });
        LogName = FDir.path() + u"/QvVss.log"_s;
    }
    // The factory refers to this fixture and has to be taken out before the fixture is destroyed.
    void TearDown() override { SetVssBackupComponentsFactory(nullptr); }

    // One writer with one selectable component whose files lie below Vol, the volume that the
    // tests take a snapshot of.
    TVssWriterModel Writer(const QString& name, const QString& instance)
    {
        TVssWriterModel w;
        w.Name = name;
        w.InstanceId = instance;
        w.WriterId = u"{00000000-0000-0000-0000-000000000001}"_s;
        TVssComponentModel c;
        c.Name = u"Data"_s;
        c.Selectable = true;
        c.Files << TVssFileDescModel {Vol + u"/data"_s, u"*"_s, QString(), true};
        w.Components << c;
        return w;
    }
    QStringList LogLines() const
    {
        return QString::fromUtf8(test::ReadIfExists(LogName)).split(u'\n');
    }

    QTemporaryDir FDir;
    test::TFakeMounts Mounts;
    QString Vol, LogName;
    TServiceScript Script;
};

TEST(HResultTextTest, Table)
{
    // Codes are kept unsigned because failure codes have the top bit set and do not fit a signed
    // literal. 0x80070005 carries system error 5 in its low word and gets that error's text, while
    // 0x8007000E has the same form but a text of its own, so fixed texts come before the system's.
    struct Case
    {
        quint32 Code;
        QString Text;
    } cases[] = {
        {0x00000000u, u"Operation succeeded"_s},
        {0x00000001u, u"Operation succeeded but returned \"FALSE\""_s},
        {0x8000FFFFu, u"Catastrophic failure"_s},
        {0x8004230Fu, u"VSS:  unexpected provider error"_s},
        {0x80042310u, u"VSS: XML document is invalid"_s},
        {0x80042311u, u"VSS: XML document is invalid"_s},
        {0x80042416u, u"active system partition is hidden"_s},
        {0x8007000Eu, u"Ran out of memory"_s},
        {0x80070005u, SystemErrorText(5)},
        {0x80041234u, u"<Unknown error code>"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(HResultText(HRESULT(c.Code))), Str(c.Text)) << std::hex << c.Code;
    // Otherwise the 0x80070005 case would also pass if both sides were empty.
    EXPECT_FALSE(SystemErrorText(5).isEmpty());
}

TEST(HResultTextTest, CheckHResultLogsAndRaises)
{
    QStringList log;
    const TOutputString sink = [&log](const QString& s) { log << s; };
    // S_FALSE is a success code, so it neither raises nor logs.
    EXPECT_NO_THROW(CheckHResult(S_FALSE, sink, u"Call"_s));
    EXPECT_TRUE(log.isEmpty());
    try {
        // An empty call name is replaced by "<unknown>", both in the log and in the exception. The
        // log lines are there by the time the exception arrives.
        CheckHResult(E_UNEXPECTED, sink, QString());
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
        EXPECT_EQ(Str(e.Message()), "<unknown> (Catastrophic failure)");
    }
    EXPECT_EQ(log,
              (QStringList {u"ERROR : COM call \"<unknown>\" failed."_s,
                            u"- Returned HRESULT = $8000FFFF"_s,
                            u"- Error text: Catastrophic failure"_s}));
}

TEST_F(VssUtilsTest, SnapshotSetStepsInOrder)
{
    Script.Writers << Writer(u"Db"_s, u"{bbbbbbbb-0000-0000-0000-000000000001}"_s);
    QStringList shown;
    {
        TVolumeShadowCopy vss;
        vss.SetLogFileName(LogName);
        vss.SetWriteLog(true);
        vss.SetOnStatusMessage([&shown](const QString& s) { shown << s; });
        vss.Initialize(0, QString(), false);
        vss.CreateSnapshotSet(Vol + u'/');
        EXPECT_EQ(Str(vss.GetLastShadowDeviceName()), "/snap/device");
        // The second attempt must fail, but may leave calls behind. They are looked at once and
        // then discarded by restoring this copy, so the final list shows only the successful run.
        const QStringList calls = Script.Calls;
        EXPECT_THROW(vss.CreateSnapshotSet(Vol + u'/'), EVssError)
            << "one requester makes one snapshot set";
        EXPECT_FALSE(Script.Calls.mid(calls.size()).contains(u"AddToSnapshotSet:"_s + Vol + u'/'));
        Script.Calls = calls;
        vss.SaveBackupComponentsDocument(FDir.path() + u"/doc.xml"_s);
        // The true comes back as the ":1" of SetBackupSucceeded for the Data component.
        vss.BackupComplete(true);
        // Completing the backup does not release the service; only the end of the requester's
        // scope does.
        EXPECT_FALSE(Script.Released);
    }
    EXPECT_TRUE(Script.Released) << "the snapshot goes with the requester";
    // Writer status is gathered three times: after the preparation, after the snapshot and after
    // the completion, as a writer can fail at any of these steps.
    EXPECT_EQ(Script.Calls,
              (QStringList {
                  u"InitializeForBackup:"_s, u"SetBackupState:1:0:5:0"_s, u"GatherWriterMetadata"_s,
                  u"AddComponent:{bbbbbbbb-0000-0000-0000-000000000001}::Data"_s,
                  u"StartSnapshotSet"_s, u"AddToSnapshotSet:"_s + Vol + u'/', u"PrepareForBackup"_s,
                  u"GatherWriterStatus"_s, u"DoSnapshotSet"_s, u"GatherWriterStatus"_s, u"Query"_s,
                  u"SaveAsXML"_s, u"GetWriterComponentsCount"_s, u"SetBackupSucceeded:Data:1"_s,
                  u"BackupComplete"_s, u"GatherWriterStatus"_s}));
    EXPECT_EQ(shown.first(), u"Initializing IVssBackupComponents Interface ..."_s);
    // Status text and side-log text of this step differ: "writers" here, "writes" in the log
    // below. Both are fixed by the test, so changing one must not change the other.
    EXPECT_TRUE(shown.contains(u"Discover excluded writers ..."_s));
    EXPECT_TRUE(shown.contains(u"Creating shadow set {11111111-2222-3333-4444-555555555555} ..."_s))
        << Str(shown.join(u'\n'));
    EXPECT_TRUE(shown.contains(u"Completing the backup ..."_s));
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains(u"Discover excluded writes ..."_s)) << "the side log's own text";
    EXPECT_TRUE(
        log.contains(u"- Adding volume "_s + Vol + u"/ ["_s + Vol + u"/] to the shadow set..."_s))
        << Str(log.join(u'\n'));
    EXPECT_TRUE(log.contains(u"* SNAPSHOT ID = {aaaaaaaa-2222-3333-4444-555555555555} ..."_s));
    // The document is the service's text as UTF-16LE without a byte-order mark.
    const QByteArray doc = test::ReadAll(FDir.path() + u"/doc.xml"_s);
    // The twelve characters take two bytes each, hence 24. The length is given explicitly because
    // the literal contains zero bytes, and the first of them would otherwise end it.
    EXPECT_EQ(doc, QByteArray("<\0d\0o\0c\0>\0\xe4\0<\0/\0d\0o\0c\0>\0", 24));
}

TEST_F(VssUtilsTest, FailedWriterStopsTheSnapshot)
{
    const QString instance = u"{bbbbbbbb-0000-0000-0000-000000000001}"_s;
    Script.Writers << Writer(u"Db"_s, instance);
    // The status names the instance in upper case while the writer has it in lower case, so the
    // match must ignore case. The log then shows it as the status wrote it.
    Script.Status << TVssWriterStatus {instance.toUpper(),
                                       u"{00000000-0000-0000-0000-000000000001}"_s, u"Db"_s, 9,
                                       HRESULT(0x800423F4u)};
    TVolumeShadowCopy vss;
    vss.SetLogFileName(LogName);
    vss.SetWriteLog(true);
    vss.Initialize(0, QString(), false);
    try {
        vss.CreateSnapshotSet(Vol + u'/');
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        // The exception carries the writer's state, 9, and not its failure code, which is found
        // only in the log.
        EXPECT_EQ(e.ErrorCode(), 9);
    }
    EXPECT_FALSE(Script.Calls.contains(u"DoSnapshotSet"_s)) << "stopped after the preparation";
    const QStringList log = LogLines();
    const qsizetype at = log.indexOf(u"ERROR : Selected writer \"Db\" is in failed state!"_s);
    // indexOf gives -1 for a missing line; stopping here keeps the next check from comparing lines
    // at the wrong place.
    ASSERT_GE(at, 0) << Str(log.join(u'\n'));
    EXPECT_EQ(log.mid(at + 1, 4),
              (QStringList {u"Status: 9 (Writer state : failed at freeze)"_s,
                            u"Writer Failure code : $800423F4"_s,
                            u"Writer ID : {00000000-0000-0000-0000-000000000001}"_s,
                            u"Instance ID : {BBBBBBBB-0000-0000-0000-000000000001}"_s}));
}

TEST_F(VssUtilsTest, ThreadWithoutTheServiceEndsWithoutSuccess)
{
    // The factory is still set, but false marks the service as unavailable, and then creation must
    // fail and leave the pointer empty.
    SetVssBackupComponentsFactory([this] { return std::make_unique<TRecordingService>(Script); },
                                  false);
    EXPECT_FALSE(IsVssAvailable());
    std::unique_ptr<TVssBackupComponents> object;
    EXPECT_EQ(CreateVssBackupComponents(object), E_UNEXPECTED);
    EXPECT_FALSE(object);

    std::unique_ptr<TVssThread> thread = CreateVssThread(Vol + u'/', true);
    thread->SetLogFileName(LogName);
    thread->SetWriteLog(true);
    EXPECT_FALSE(thread->Done());
    thread->start();
    // The thread has ended when this returns, so its results can be read without a race.
    thread->wait();
    // Done says only that the thread has run to its end, also after a failure; whether there is a
    // snapshot is told by Success.
    EXPECT_TRUE(thread->Done());
    EXPECT_FALSE(thread->Success());
    EXPECT_TRUE(thread->ShadowDeviceName().isEmpty());
    EXPECT_TRUE(LogLines().contains(
        u"ERROR : Volume Shadow Copy could not be initialized on this system!"_s))
        << Str(LogLines().join(u'\n'));
}

TEST_F(VssUtilsTest, ThreadReportsTheDevice)
{
    // A folder below the mount point is given, but the snapshot is taken of the whole volume, so
    // the service must be asked for Vol with its trailing slash.
    std::unique_ptr<TVssThread> thread = CreateVssThread(Vol + u"/sub/"_s, true);
    QStringList shown;
    thread->SetOnStatusMessage([&shown](const QString& s) { shown << s; });
    thread->start();
    thread->wait();
    ASSERT_TRUE(thread->Done());
    EXPECT_TRUE(thread->Success());
    EXPECT_EQ(Str(thread->ShadowDeviceName()), "/snap/device");
    EXPECT_TRUE(Script.Calls.contains(u"AddToSnapshotSet:"_s + Vol + u'/'))
        << "the volume that holds the drive's folder";
    EXPECT_FALSE(shown.isEmpty()) << "status texts without a side log";
}

TEST_F(VssUtilsTest, SideLog)
{
    {
        TVolumeShadowCopy vss;
        vss.SetLogFileName(LogName);
        // A log name alone opens nothing; writing starts with SetWriteLog(true).
        vss.WriteLineToLog(u"closed"_s);
        EXPECT_FALSE(QFileInfo::exists(LogName)) << "nothing is written while the log is closed";
        vss.SetWriteLog(true);
        vss.WriteLineToLog(u"one"_s);
        vss.SetWriteLog(false);
        vss.WriteLineToLog(u"off"_s);
        // Opening the log again appends after an empty line: "one" and its line break, the empty
        // line, then "two". The line written while it was off is lost, not kept for later.
        vss.SetWriteLog(true);
        vss.WriteLineToLog(u"two"_s);
        const QString other = FDir.path() + u"/other.log"_s;
        // Changing the name while the log is on moves on to the new file without another
        // SetWriteLog. That file did not exist, so it gets no leading empty line.
        vss.SetLogFileName(other);
        vss.WriteLineToLog(u"three"_s);
        EXPECT_EQ(test::ReadAll(other), QByteArray("three\n"));
    }
    EXPECT_EQ(test::ReadAll(LogName), QByteArray("one\n\ntwo\n"))
        << "an existing log gains one empty line when it is opened";
}

} // namespace
} // namespace qv
