/*
 * Checks how a change of language reaches the catalogues, open windows and the configuration file,
 * and how TLanguageList turns lines of the form "code=name" into a list and a checkable menu.
 * Where a test needs catalogues or list files, it writes them before it calls Start() or
 * constructs the list that reads them. Entry 0 of a loaded list is the system default, whose code
 * is empty. Menus are compared as strings made by MenuTexts().
 */
#include "controls/LangUtilsUi.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"

#include "LangTestFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSet>

using namespace qv;
using namespace qv::test;

namespace {

// A window that takes its text from the catalogue whenever the language changes.
class TTranslatedLabel : public QLabel
{
public:
    // Only the pointer is kept, so the domain text must outlive the label. The test passes a
    // literal, which does.
    explicit TTranslatedLabel(const char* domain)
        : FDomain(domain)
    {
    }
    int Changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        // The text is set here and not in the constructor, so a new label stays empty until the
        // first change of language reaches it.
        if (event->type() == QEvent::LanguageChange) {
            ++Changes;
            setText(TranslateIn(FDomain, "Hello"));
        }
        QLabel::changeEvent(event);
    }

private:
    const char* FDomain;
};

TEST_F(LangUtilsTest, CataloguesOfTheProgramFolderFollowTheLanguage)
{
    // What the window services of a program install.
    InstallLanguageChangeHandler();
    // Both catalogues exist before Start(), and "it" gets none, which the fallback to the original
    // text further down relies on.
    Catalogue(QStringLiteral("qvlangtest"), QStringLiteral("de"), "Hallo");
    Catalogue(QStringLiteral("qvlangtest"), QStringLiteral("fr"), "Bonjour");
    Start({QStringLiteral("/lang:de")}, {QStringLiteral("qvlangtest")});
    EXPECT_EQ(TranslateIn("qvlangtest", "Hello"), QStringLiteral("Hallo"));

    TTranslatedLabel window("qvlangtest");
    ChangeLanguage(QStringLiteral("fr"));
    EXPECT_EQ(TranslateIn("qvlangtest", "Hello"), QStringLiteral("Bonjour"));
    EXPECT_GE(window.Changes, 1);
    EXPECT_EQ(window.text(), QStringLiteral("Bonjour"));
    // "/lang:" chose the language: the configuration file is left alone.
    EXPECT_FALSE(QFileInfo::exists(CfgName));

    // A language without catalogue shows the original texts.
    ChangeLanguage(QStringLiteral("it"));
    EXPECT_EQ(TranslateIn("qvlangtest", "Hello"), QStringLiteral("Hello"));

    // Without "/lang:" the change that follows is stored: LangID becomes "de" in the configuration
    // file.
    Start({}, {QStringLiteral("qvlangtest")});
    ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(window.text(), QStringLiteral("Hallo"));
    EXPECT_EQ(ReadIniString(CfgName, QStringLiteral("Language"), QStringLiteral("LangID"), {}),
              QStringLiteral("de"));
    // The next start takes it from the file.
    ChangeLanguage(QString());
    // French holds for this start alone. The next one has no parameter and ends at the user's own
    // language, so neither "fr" nor the "de" stored earlier persists after the empty code set
    // above.
    Start({QStringLiteral("/lang:fr")}, {QStringLiteral("qvlangtest")});
    Start({}, {QStringLiteral("qvlangtest")});
    EXPECT_EQ(CurrentLangCode, GetUserLangCode());
}

// ---- Language list

const QByteArray ListFile = "# languages of the suite\n"
                            "de=Deutsch # German\n"
                            "  en = English\n"
                            "\n"
                            "xx=\n"
                            "=Nameless\n"
                            "# it=Italiano\n"
                            "fr=Fran\xc3\xa7"
                            "ais\n";

QStringList Names(const TLanguageList& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Name(i);
    return names;
}

// A separator becomes "-" and a checked entry gets a "*" at its end, so one comparison covers
// order, texts and check mark.
QStringList MenuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* a : menu.actions())
        texts << (a->isSeparator()
                      ? QStringLiteral("-")
                      : a->text() + (a->isChecked() ? QStringLiteral("*") : QString()));
    return texts;
}

// Of the lines in ListFile three survive, after the system default that the list puts in front.
// "xx=" has no name, "=Nameless" has no code, and "# it=Italiano" is a comment. The blanks around
// "en = English" and the remark after "Deutsch" are cut off.
TEST_F(LangUtilsTest, ListFileInEveryEncoding)
{
    const QString french = S(u"Français");
    // The bytes ff fe mark little-endian UTF-16, while utf16() gives the byte order of the
    // machine, so this presumes a little-endian one. The one two-byte letter of ListFile makes the
    // text one character shorter than its n UTF-8 bytes, hence (n - 1) * 2 = n * 2 - 2 bytes.
    const QByteArray utf16 = QByteArray("\xff\xfe")
        + QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(ListFile).utf16()),
                     ListFile.size() * 2 - 2);
    const struct
    {
        const char* what;
        QByteArray bytes;
    } files[] = {
        {"UTF-8", ListFile},
        {"UTF-8 with mark", "\xef\xbb\xbf" + ListFile},
        {"UTF-16", utf16},
        {"Windows-1252", EncodeCp1252(QString::fromUtf8(ListFile))},
    };
    // The Windows-1252 bytes carry no mark. Their single byte for the "ç" is not valid UTF-8
    // before an "a", so reading them as UTF-8 would not give the expected name.
    for (const auto& f : files) {
        WriteFile(PrgPath + QStringLiteral("Language.cfg"), f.bytes);
        TLanguageList list(PrgPath, QStringLiteral("Language.cfg"));
        EXPECT_EQ(Names(list),
                  QStringList({QStringLiteral("&System default"), QStringLiteral("Deutsch"),
                               QStringLiteral("English"), french}))
            << f.what;
        EXPECT_EQ(list.GetLangCode(0), QString()) << f.what;
        EXPECT_EQ(list.GetLangCode(1), QStringLiteral("de")) << f.what;
        EXPECT_EQ(list.GetLangCode(3), QStringLiteral("fr")) << f.what;
    }
}

TEST_F(LangUtilsTest, MenuSelectionAndClicks)
{
    WriteFile(PrgPath + QStringLiteral("Language.cfg"), ListFile);
    // PrgPath ends with a separator; cutting it off checks that the list finds its file with or
    // without one.
    TLanguageList list(PrgPath.chopped(1), QStringLiteral("Language.cfg"));
    QMenu menu;
    menu.addAction(QStringLiteral("Own 1"));
    menu.addAction(QStringLiteral("Own 2"));
    // The menu keeps its own two entries, and a separator sets ours apart. This gives the indexes
    // used below: 2 is the separator, 3 the system default, 4 German, 5 English and 6 French.
    list.SetMenu(&menu);
    EXPECT_EQ(MenuTexts(menu),
              QStringList({"Own 1", "Own 2", "-", "&System default*", "Deutsch", "English",
                           S(u"Français")}));

    list.SetSelectedLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(MenuTexts(menu).mid(3),
              QStringList({"&System default", "Deutsch*", "English", S(u"Français")}));
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));
    // A code the list does not have changes nothing.
    list.SetSelectedLanguageCode(QStringLiteral("it"));
    EXPECT_EQ(list.SelectedLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(MenuTexts(menu)[4], QStringLiteral("Deutsch*"));

    // Without a handler a click does not move the check.
    menu.actions()[5]->trigger();
    EXPECT_EQ(MenuTexts(menu)[4], QStringLiteral("Deutsch*"));

    QObject* sender = nullptr;
    // The start value differs from the empty code of the system default, so a handler that was not
    // called cannot pass for one that got an empty code.
    QString picked = QStringLiteral("none");
    list.OnLanguageItemClick = [&](QObject* s, const TLangCodeString& code) {
        sender = s;
        picked = code;
    };
    menu.actions()[5]->trigger();
    EXPECT_EQ(sender, &menu);
    EXPECT_EQ(picked, QStringLiteral("en"));
    EXPECT_EQ(MenuTexts(menu)[5], QStringLiteral("English*"));
    // The system default reports an empty code.
    menu.actions()[3]->trigger();
    EXPECT_EQ(picked, QString());

    // Moving to another menu takes our items away from the first.
    QMenu other;
    list.SetMenu(&other);
    // The separator has to go as well. The other menu was empty and gets none, so it holds just
    // the four languages.
    EXPECT_EQ(MenuTexts(menu), QStringList({"Own 1", "Own 2"}));
    EXPECT_EQ(other.actions().size(), 4);
}

TEST_F(LangUtilsTest, TranslatedLanguageNames)
{
    WriteFile(PrgPath + QStringLiteral("Language.cfg"), ListFile);
    // The line with an empty code renames the system default. German has no line here and keeps
    // its name from the list, and "es", which the list does not contain, adds nothing.
    WriteFile(PrgPath + QStringLiteral("locale/de/LC_MESSAGES/Language.cfg"),
              "en=Englisch\nfr=Franz\xc3\xb6sisch # French\n=&Systemstandard\nes=Spanisch\n");
    TLanguageList list(PrgPath, QStringLiteral("Language.cfg"));
    QMenu menu;
    list.SetMenu(&menu);
    // An empty code has no file of names: the call reports false and the four entries stay.
    EXPECT_FALSE(list.LoadLanguageNames(QString()));
    EXPECT_EQ(list.Count(), 4);

    // Loading the names of a language also selects it, so the check mark moves to German without a
    // call of SetSelectedLanguageCode().
    EXPECT_TRUE(list.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(Names(list),
              QStringList({"&Systemstandard", "Deutsch", "Englisch", S(u"Französisch")}));
    EXPECT_EQ(MenuTexts(menu),
              QStringList({"&Systemstandard", "Deutsch*", "Englisch", S(u"Französisch")}));
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));

    // No file of names for French: the names of the list, French selected.
    EXPECT_FALSE(list.LoadLanguageNames(QStringLiteral("fr")));
    EXPECT_EQ(MenuTexts(menu),
              QStringList({"&System default", "Deutsch", "English", S(u"Français*")}));
}

TEST_F(LangUtilsTest, MissingListLeavesListAndMenu)
{
    TLanguageList list(PrgPath, QStringLiteral("Language.cfg"));
    // Without a file not even the system default is entered.
    EXPECT_EQ(list.Count(), 0);
    WriteFile(PrgPath + QStringLiteral("Language.cfg"), ListFile);
    TLanguageList loaded(PrgPath, QStringLiteral("Language.cfg"));
    QMenu menu;
    loaded.SetMenu(&menu);
    // The list is read into memory first and its file removed afterwards, so the failing load must
    // keep the entries it already has and those of the menu.
    QFile::remove(PrgPath + QStringLiteral("Language.cfg"));
    EXPECT_FALSE(loaded.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(loaded.Count(), 4);
    EXPECT_EQ(menu.actions().size(), 4);
}

// The list the programs carry: every line a language, named in English and shown in the
// language in use through the domain "languages".
TEST_F(LangUtilsTest, TheSuitesOwnListIsTranslatedThroughTheLanguagesDomain)
{
    // An empty file name selects the list the programs bring along, so no Language.cfg is written
    // here.
    TLanguageList list(PrgPath, QString());
    ASSERT_GT(list.Count(), 2);
    QStringList codes;
    for (int i = 0; i < list.Count(); ++i) {
        const QString code = list.GetLangCode(i);
        EXPECT_FALSE(list.Name(i).isEmpty());
        // Each code must already be in the form LocaleLangCode() returns.
        EXPECT_TRUE(code.isEmpty() || LocaleLangCode(code) == code) << Str(code);
        codes << code;
    }
    EXPECT_EQ(codes.count(QString()), 1) << "one system-default entry";
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size()) << "codes repeat";
    // The list is captured by reference, so the same helper gives the English names now and the
    // translated ones after LoadLanguageNames(). An unknown code gives an empty string.
    const auto nameOf = [&list](const char* code) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetLangCode(i) == QLatin1StringView(code))
                return list.Name(i);
        return QString();
    };
    EXPECT_EQ(nameOf("de"), QStringLiteral("German"));
    EXPECT_EQ(nameOf("en"), QStringLiteral("English"));
    const QString untranslated = nameOf("fr");
    EXPECT_EQ(untranslated, QStringLiteral("French"));

    // French is left out on purpose of the checks below: a name without a translation must stay as
    // it is. Start() is not told of the domain "languages", which has to be found all the same.
    Catalogue(QStringLiteral("languages"), QStringLiteral("de"),
              {{"German", "Deutsch"}, {"English", "Englisch"}});
    Start({QStringLiteral("/lang:de")});
    QMenu menu;
    list.SetMenu(&menu);
    EXPECT_TRUE(list.LoadLanguageNames(QStringLiteral("de")));
    EXPECT_EQ(nameOf("de"), QStringLiteral("Deutsch"));
    EXPECT_EQ(nameOf("en"), QStringLiteral("Englisch"));
    EXPECT_EQ(nameOf("fr"), untranslated);
    EXPECT_EQ(list.CurrentLanguage(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(MenuTexts(menu).contains(QStringLiteral("Deutsch*")));
}

} // namespace
