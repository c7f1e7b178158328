/*
 * Checks how packed error codes become readable text. The first test runs a table of codes through
 * FileErrorText with a fixed system message, then tries code 0 and calls that leave the system
 * text out. The second passes two different paths to CopyFileErrorText and looks at which of them
 * the text names.
 */
#include "files/FileErrors.h"

#include "platform/WinError.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(FileErrors, TextOfCode)
{
    const QString sys = QStringLiteral("System error: Access denied (0x00000005)");
    struct Case
    {
        qint32 code;
        const char* file;
        const char* text;
    };
    // A code splits into hex digits: the top one picks the action suffix, the next the severity
    // prefix, the low byte the message. So 0x6204 is action 6 (Decrypt), severity 2 (Warning) and
    // message 4 (could not read).
    const Case table[] = {
        {0x1105, "", "Error - Could not write to file (-> Copy)"},
        // The file name is inserted literally, whatever characters it holds.
        {0x1105, "/d/a %s.txt",
         "Error - Could not write to file: \"/d/a %s.txt\" (System error: Access denied "
         "(0x00000005)) (-> Copy)"},
        {0x6204, "x",
         "Warning - Could not read from file: \"x\" (System error: Access denied (0x00000005)) "
         "(-> Decrypt)"},
        {0x031E, "b",
         "Error(2) - Different content: \"b\" (System error: Access denied (0x00000005))"},
        {128, "", "Terminated by user"},
        {0x180, "", "Error - Terminated by user"},
        {0x4128, "", "Error - Invalid zip format (-> Zip)"},
        {0x7207, "", "Warning - Low disk space (-> Unzip)"},
        {0x127, "", "Error - Unknown error code ($00000127)"},
        {0x5081, "", "Unknown error code ($00005081) (-> Encrypt)"},
        // Severities 4 to 15 have no prefix, actions 8 to 15 no name.
        {0xF4C9, "", "Unknown error code ($0000F4C9)"},
        {0x8405, "", "Could not write to file"},
    };
    for (const Case& c : table)
        EXPECT_EQ(FileErrorText(c.code, QString::fromUtf8(c.file), sys), QString::fromUtf8(c.text))
            << std::hex << c.code;

    // Code 0 is the system's text for success alone; no system text without a file name.
    EXPECT_EQ(FileErrorText(0, QString(), sys), WinErrorMessage(0));
    EXPECT_EQ(FileErrorText(0, QStringLiteral("f")),
              WinErrorMessage(0) + QStringLiteral(": \"f\""));
    EXPECT_EQ(FileErrorText(0x104, QStringLiteral("f")),
              QStringLiteral("Error - Could not read from file: \"f\""));
}

TEST(FileErrors, CopyErrorNamesTheFileConcerned)
{
    const QString src = QStringLiteral("/src/a"), dst = QStringLiteral("/dst/a");
    // The two paths share no full text, so finding one proves which side was chosen. These indexes
    // must name the destination.
    for (int index : {1, 5, 6, 13, 15, 20, 23, 25, 35})
        EXPECT_TRUE(CopyFileErrorText(src, dst, 0x1100 | index).contains(dst)) << index;
    for (int index : {2, 4, 14, 30, 128})
        EXPECT_TRUE(CopyFileErrorText(src, dst, 0x1100 | index).contains(src)) << index;
    // 4101 is 0x1005: message 5 with severity 0, hence no prefix, and the destination. 4356 below
    // is 0x1104: message 4 with severity 1, and the source.
    EXPECT_EQ(CopyFileErrorText(src, dst, 4101),
              QStringLiteral("Could not write to file: \"/dst/a\" (-> Copy)"));
    EXPECT_EQ(CopyFileErrorText(src, dst, 4356),
              QStringLiteral("Error - Could not read from file: \"/src/a\" (-> Copy)"));
}
