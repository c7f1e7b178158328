/*
 * Gives each test its own program and settings folders below one temporary folder, lets it compile
 * translation catalogues into the program folder, then runs InitTranslation on them. PrgPath is
 * the shared state: SetUp redirects it, and Catalogue writes below it. A test therefore calls
 * Catalogue before the Start that should find the texts.
 */
#pragma once

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"

#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <utility>

#include <gtest/gtest.h>

namespace qv::test {

// Program folder, settings folder and command line of one start, restored afterwards.
class LangUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedPath = PrgPath;
        // The trailing slash matters, because Catalogue appends "locale/" directly to PrgPath.
        PrgPath = Tmp.filePath(QStringLiteral("prog")) + u'/';
        Settings = Tmp.filePath(QStringLiteral("settings"));
        QDir().mkpath(PrgPath);
        QDir().mkpath(Settings);
    }
    void TearDown() override
    {
        // PrgPath alone gets its earlier value back; the other globals are reset to empty or
        // false.
        PrgPath = FSavedPath;
        SetProgramArguments({});
        CfgName.clear();
        LangFromCommandLine = false;
    }
    void Start(const QStringList& args, const QStringList& domains = {})
    {
        SetProgramArguments(args);
        InitTranslation(Settings, QStringLiteral("Qarvon.cfg"), domains);
    }
    // A catalogue of Domain for Lang, built by msgfmt in the program's locale folder.
    void Catalogue(const QString& domain, const QString& lang, const QByteArray& hello)
    {
        Catalogue(domain, lang, {{"Hello", hello}});
    }
    void Catalogue(const QString& domain, const QString& lang,
                   const QList<std::pair<QByteArray, QByteArray>>& texts)
    {
        const QString po = Tmp.filePath(domain + lang + QStringLiteral(".po"));
        // The entry with the empty msgid is the catalogue header, which declares the charset.
        // Texts go in unescaped, so callers must escape quotes and backslashes themselves.
        QByteArray content = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
        for (const auto& [id, text] : texts)
            content += "\nmsgid \"" + id + "\"\nmsgstr \"" + text + "\"\n";
        WriteFile(po, content);
        const QString mo = PrgPath + QStringLiteral("locale/") + lang
            + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo");
        QDir().mkpath(QFileInfo(mo).path());
        RunTool(QStringLiteral("msgfmt"), {QStringLiteral("-o"), mo, po});
        ASSERT_TRUE(QFileInfo::exists(mo));
    }

    QTemporaryDir Tmp;
    QString Settings;

private:
    QString FSavedPath;
};

} // namespace qv::test
