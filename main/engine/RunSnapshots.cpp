/*
 * Runs a volume shadow copy on its own thread while the caller's event loop keeps the display
 * alive. CreateSnapshot first releases any earlier snapshot, then returns the device name and the
 * path of the saved components document through its output arguments. The successful thread stays
 * in FThread, because DeleteSnapshot, also called by the destructor, needs it to complete the
 * backup.
 */
#include "engine/RunSnapshots.h"

#include "base/QvUtils.h"
#include "services/VssUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>

namespace qv {

using namespace Qt::StringLiterals;

TVssRunSnapshots::TVssRunSnapshots(const TQvSettings& settings)
    : FSettings(settings)
{
}

TVssRunSnapshots::~TVssRunSnapshots()
{
    try {
        DeleteSnapshot();
    } catch (...) {
        // The thread is gone with its snapshot; what the completion said cannot be shown here.
    }
}

bool TVssRunSnapshots::CreateSnapshot(const QString& drive, const QStringList& folders,
                                      const std::function<void(const QString&)>& status,
                                      QString& device, QString& docFile)
{
    device.clear();
    docFile.clear();
    DeleteSnapshot();
    std::unique_ptr<TVssThread> thread = CreateVssThread(VssIncludeTrailingDelimiter(drive), true);
    thread->SetLogFileName(GetLogDir() + u"QvVss.log"_s);
    thread->SetWriteLog(FSettings.OtherSettings.VssLog);
    thread->SetSourceFolders(folders);
    // The worker never touches the display: each text is handed to this thread's event loop.
    QObject receiver;
    // The kept thread still holds this callback after the function returns; the guard is null by
    // then, so later texts are dropped.
    QPointer<QObject> guard(&receiver);
    thread->SetOnStatusMessage([guard, status](const QString& text) {
        if (guard && status)
            QMetaObject::invokeMethod(
                guard, [status, text] { status(text); }, Qt::QueuedConnection);
    });
    thread->WriteLineToLog(
        u"Quillon is creating a Volume Shadow Copy: "_s
        + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    // The queued quit is delivered inside exec, so a thread that ends just before the loop starts
    // cannot leave it waiting.
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    thread->start();
    while (!thread->Done() || thread->isRunning())
        loop.exec();
    thread->wait();
    // The last status texts reach the display before the result does.
    QCoreApplication::processEvents();

    if (!thread->Success()) {
        thread->WriteLineToLog(QString());
        thread->WriteLineToLog(u"Snapshot creation failed"_s);
        return false;
    }
    device = thread->ShadowDeviceName();
    const QString doc = GetProgramTempDir() + u"VssBackupDoc.xml"_s;
    // A document that cannot be saved is only logged: docFile stays empty and the snapshot still
    // counts as created.
    try {
        thread->SaveBackupComponentsDocument(doc);
        docFile = doc;
    } catch (const EQvError& e) {
        thread->WriteLineToLog(u"ERROR : "_s + e.Message());
    }
    FThread = std::move(thread);
    return true;
}

void TVssRunSnapshots::DeleteSnapshot()
{
    if (!FThread)
        return;
    // Emptying FThread first means a throwing completion still frees the thread, and a second call
    // does nothing.
    std::unique_ptr<TVssThread> thread = std::move(FThread);
    thread->DeleteShadowCopy();
}

} // namespace qv
