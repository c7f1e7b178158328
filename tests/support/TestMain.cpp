#include "EventLogSink.h"
#include "PrivateHome.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// Every test program runs offscreen, in the C locale, and with HOME and the XDG folders in a
// private temporary folder, so no test touches the desktop or settings of the machine; its
// event-log entries go to a file there, never to the machine's syslog.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qv::test::TPrivateHome home;
    if (!home.IsValid())
        return 2;
    qv::SetEventLogFile(qv::test::DefaultEventLogFile());

    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
