/*
 * Drives the dictionary screen, the forms screen and the new-window dialog against real paper and
 * dictionary services and a clinic set up anew for each case. A case builds the services, then a
 * screen over them, arms the answer to the next dialog, calls the screen's command and reads the
 * result from the message bar, the picker or the service. File and folder pickers are replaced by
 * functions that return what the case has set. The role given to a screen and the account signed
 * in are set separately, so a case can tell what a screen hides from what a service refuses.
 */
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/local_places.h"
#include "screens/visits/dictionary_lines_view.h"
#include "screens/visits/dictionary_screen.h"
#include "screens/visits/forms_screen.h"
#include "services/local_owner.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "support/dialogs.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/workspace/new_window_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using screens::DictionaryScreen;
using screens::FormsScreen;
using services::DictionaryService;
using services::PaperService;

namespace {

// Sets only what a screen is told about its user. It signs nobody in: the account that the
// services see comes from signInAs().
models::AppUser userWithRole(const QString& role)
{
    models::AppUser user;
    user.id = role;
    user.role = role;
    return user;
}

// Gives an empty text while the screen has no message bar, so QTRY_COMPARE can poll it until a
// command that is still running reports its result.
QString barText(QWidget* screen)
{
    widgets::MessageBar* bar = widgets::MessageBar::current(screen);
    return bar ? bar->text() : QString();
}

bool barIsError(QWidget* screen)
{
    widgets::MessageBar* bar = widgets::MessageBar::current(screen);
    return bar && bar->kind() == widgets::MessageBar::Kind::Error;
}

QStringList pickerItems(const DictionaryScreen& screen)
{
    QStringList items;
    for (int i = 0; i < screen.picker()->count(); ++i)
        items << screen.picker()->itemText(i);
    return items;
}

QStringList shownLines(const DictionaryScreen& screen)
{
    QStringList lines;
    for (const models::DictionaryEntry& e : screen.lines()->entries())
        lines << e.text;
    return lines;
}

// Both values go into the JSON as they are, so they must hold no quote or backslash. The one text
// section is there because a form without a valid section is refused on import.
QString formJson(const QString& id, const QString& name)
{
    return QStringLiteral(R"({"id": "%1", "name": "%2", "sections": [{"kind": "text", "title": "Notes"}]})")
        .arg(id, name);
}

// Arms the answer for one dialog. Call it before the command that opens the dialog, and again for
// each further dialog.
void pressConfirm(bool yes)
{
    testing_support::onNextDialog<widgets::ConfirmDialog>(
        [yes](widgets::ConfirmDialog* d) { (yes ? d->confirmButton() : d->cancelButton())->click(); });
}

} // namespace

class PaperScreensTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    // Lives as long as the test object, not just for one case, so the files of earlier cases are
    // still there. That is why the cases keep their dictionaries under different names, d1.json to
    // d5.json.
    QTemporaryDir m_files;
    cloud::Database m_db;
    // Without a value the picker reports that no folder was chosen, and exports then go to the
    // signed-in person's own folder.
    std::optional<QString> m_pickedFolder;
    std::optional<QString> m_pickedFile;

    // The functions read the members when they are called, not when the screen is built. A case
    // may therefore change m_pickedFile or m_pickedFolder between two commands of the same screen.
    widgets::JsonFilePickers pickers()
    {
        widgets::JsonFilePickers p;
        p.folder = [this](QWidget*) { return m_pickedFolder; };
        p.jsonFile = [this](QWidget*) { return m_pickedFile; };
        return p;
    }

    // The role must be one of the three that init() made accounts for. Waiting for both steps
    // means the new account is in place before the next command runs.
    void signInAs(const QString& role)
    {
        cloud::UserDirectory directory = cloud::CloudApp::find()->directory();
        testing_support::waitFor(directory.signOut());
        testing_support::waitFor(directory.signInWithEmailAndPassword(role + "@screens.test", "screens-password"));
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(m_files.path()).filePath(name);
        QFile file(path);
        // Truncation matters for bad.json, which several rows write: one of them grows it past 32
        // MB, and the next must find only its own bytes.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }

private slots:
    void init()
    {
        // Runs before each case and each data row. With a project of its own, a case starts
        // without the forms that an earlier one stored, which the counts and the limit of twelve
        // forms depend on.
        cloud::CloudApp& app
            = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()));
        m_db = app.database();
        for (const QString role : { "admin", "doctor", "receptionist" })
            testing_support::addStaff(app, role + "@screens.test", "screens-password", role);
        signInAs("admin");
        m_pickedFolder.reset();
        m_pickedFile.reset();
    }
    void cleanup()
    {
        // Lets go of the test's own database handle before the apps it came from are deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    // Lines of a paper the clinic no longer has stay reachable under its id, until the dictionary is wiped.
    void linesOfARemovedPaperStayReachable()
    {
        PaperService papers(m_db);
        DictionaryService dictionary(QDir(m_files.path()).filePath("d1.json"));
        testing_support::waitFor(dictionary.learnLine("paper-gone", "first line"));
        testing_support::waitFor(dictionary.learnLine("paper-gone", "second line"));
        DictionaryScreen screen(userWithRole("doctor"), m_en, papers, dictionary, pickers());
        testing_support::waitFor(papers.load());
        // An entry reads as the paper's name, a middle dot and its number of lines. The clinic has
        // no paper with this id, so the id stands in for the name.
        QVERIFY(pickerItems(screen).contains(QStringLiteral("paper-gone  \u00B7  2")));
        QVERIFY(!pickerItems(screen).join(",").contains("handwriting", Qt::CaseInsensitive));

        screen.selectPaper("paper-gone");
        // The screen is not shown in this case, so isVisible() would be false for its buttons.
        // isVisibleTo() tells whether the button would appear if the screen did.
        QVERIFY(screen.removeButton()->isVisibleTo(&screen));
        // Confirming the removal does not take the entry away: the two learned lines are still in
        // the dictionary and keep it in the picker.
        pressConfirm(true);
        screen.removePaper();
        QVERIFY(pickerItems(screen).contains(QStringLiteral("paper-gone  \u00B7  2")));

        screen.selectPaper("paper-gone");
        // After the first deletion the second line moves up to row 0, so the same call twice
        // empties the paper. It stays listed with a count of 0 until clearAll().
        screen.deleteLine(0);
        screen.deleteLine(0);
        QVERIFY(pickerItems(screen).contains(QStringLiteral("paper-gone  \u00B7  0")));
        QVERIFY(screen.emptyLabel()->isVisibleTo(&screen));

        pressConfirm(true);
        screen.clearAll();
        QVERIFY(!pickerItems(screen).join(",").contains("paper-gone"));
    }

    void searchEditAndOrder()
    {
        PaperService papers(m_db);
        DictionaryService dictionary(QDir(m_files.path()).filePath("d2.json"));
        // Drink water is learned twice, which gives one line with two uses. The list therefore has
        // three lines, and this one comes before Rest at home although it was learned later.
        for (const QString line : { "Rest at home", "Drink water", "Drink water", "Return in a week" })
            testing_support::waitFor(dictionary.learnLine("note", line));
        DictionaryScreen screen(userWithRole("receptionist"), m_en, papers, dictionary, pickers());
        screen.selectPaper("note");
        QCOMPARE(shownLines(screen).first(), QStringLiteral("Drink water")); // most used first
        QCOMPARE(screen.lines()->data(screen.lines()->index(0), screens::DictionaryLinesModel::UsesTextRole).toString(),
            QStringLiteral("used 2×"));

        // The search ignores case and the spaces around the text.
        screen.searchField()->setText("  REST ");
        QCOMPARE(shownLines(screen), QStringList { "Rest at home" });
        screen.searchField()->setText("nothing like it");
        QVERIFY(screen.emptyLabel()->isVisibleTo(&screen));
        // Brings back all three lines, so that row 0 is Drink water again for the edit below.
        screen.searchField()->clear();

        // An edit saved with only spaces removes the line.
        testing_support::onNextDialog<QDialog>([](QDialog* d) {
            d->findChild<QPlainTextEdit*>("dictionaryEditField")->setPlainText("   ");
            d->findChild<QPushButton*>("dictionaryEditSave")->click();
        });
        screen.editLine(0);
        QCOMPARE(shownLines(screen).size(), 2);
        QVERIFY(!shownLines(screen).contains("Drink water"));

        // Anyone keeps the dictionary; only doctors and administrators see the paper commands.
        QVERIFY(!screen.renameButton()->isVisibleTo(&screen));
        QVERIFY(!screen.removeButton()->isVisibleTo(&screen));
        QVERIFY(!screen.resetButton()->isVisibleTo(&screen));
    }

    void renamingABuiltInPaperOffersItsReset()
    {
        // Account and screen user are both a doctor here, so the first rename is allowed. Later
        // only the account changes, which leaves the button usable and the decision to the
        // service.
        signInAs("doctor");
        PaperService papers(m_db);
        DictionaryService dictionary(QDir(m_files.path()).filePath("d3.json"));
        DictionaryScreen screen(userWithRole("doctor"), m_en, papers, dictionary, pickers());
        testing_support::waitFor(papers.load());
        screen.selectPaper("note");
        QVERIFY(screen.renameButton()->isVisibleTo(&screen));
        // A built-in paper under its own name has nothing to reset, and it cannot be removed even
        // after a rename.
        QVERIFY(!screen.resetButton()->isVisibleTo(&screen));
        QVERIFY(!screen.removeButton()->isVisibleTo(&screen));

        testing_support::onNextDialog<widgets::NewWindowDialog>([](widgets::NewWindowDialog* d) {
            d->field()->setText("  Clinical   note ");
            d->confirmButton()->click();
        });
        screen.renamePaper();
        // The rename finishes later, so the picker is polled. The typed name loses its outer
        // spaces and its inner run shrinks to one space; startsWith is used because the entry also
        // carries the number of lines.
        QTRY_VERIFY(screen.picker()->currentText().startsWith("Clinical note"));
        QVERIFY(screen.resetButton()->isVisibleTo(&screen));
        QVERIFY(!screen.removeButton()->isVisibleTo(&screen));

        // The same press by a receptionist (a screen that let it through) is refused by the service.
        signInAs("receptionist");
        testing_support::onNextDialog<widgets::NewWindowDialog>([](widgets::NewWindowDialog* d) {
            d->field()->setText("Other");
            d->confirmButton()->click();
        });
        screen.renamePaper();
        QTRY_COMPARE(barText(&screen), m_en.noPermission());
        // The refused rename leaves the earlier name in place.
        QVERIFY(screen.picker()->currentText().startsWith("Clinical note"));
    }

    // Lines every account once shared are not listed: the signed-in person may only take them as their own.
    void theSharedDictionaryIsOnlyOfferedToBeTaken()
    {
        PaperService papers(m_db);
        const QString shared = QDir(platform::AppFolders::applicationSupport()).filePath("dictionary.json");
        QFile file(shared);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":1,"entries":{"note":[{"text":"Headache, BP check requested.","uses":2}]}})");
        // Closing writes out the buffered bytes before the dictionary and the screen look for the
        // file.
        file.close();
        // Built from a function that names the owner instead of from a file path. The owner is
        // fixed here, so this dictionary does not depend on the account signed in by init().
        DictionaryService dictionary([] { return std::optional(platform::LocalOwner{"screen-clinic", "doctor"}); });
        DictionaryScreen screen(userWithRole("doctor"), m_en, papers, dictionary, pickers());
        testing_support::waitFor(papers.load());
        QVERIFY(screen.sharedCard()->isVisibleTo(&screen));
        QVERIFY(dictionary.entriesFor("note").isEmpty());

        screen.takeSharedButton()->click();
        // The message counts lines, not uses: the file holds one line with two uses, so the number
        // is 1.
        QTRY_COMPARE(barText(&screen), m_en.dictionaryRestored(1));
        QVERIFY(!screen.sharedCard()->isVisibleTo(&screen));
        // Taking the lines also deletes the shared file, so they cannot be offered a second time.
        QVERIFY(!QFile::exists(shared));
        QCOMPARE(dictionary.entriesFor("note").size(), 1);
    }

    void backupAndRestoreRoundTrip()
    {
        PaperService papers(m_db);
        DictionaryService dictionary(QDir(m_files.path()).filePath("d4.json"));
        testing_support::waitFor(dictionary.learnLine("note", "Drink water"));
        testing_support::waitFor(dictionary.learnLine("rx", "Paracetamol 500"));
        DictionaryScreen screen(userWithRole("doctor"), m_en, papers, dictionary, pickers());

        // No folder chosen: the backup goes to the signed-in person's own folder, and a second one replaces the first.
        const QString name = "orvane-dictionary-" + QDate::currentDate().toString("yyyy-MM-dd") + ".json";
        // ownFolder() is not told the screen's user: the folder is that of the administrator
        // signed in by init(), although the screen was built for a doctor.
        const QString path = QDir(services::ownFolder()).absoluteFilePath(name);
        screen.backup();
        screen.backup();
        QCOMPARE(barText(&screen), m_en.backupSavedTo() + " " + path);
        QVERIFY(QFileInfo::exists(path));

        // The dictionary is emptied first, so the lines counted after the restore can only have
        // come from the backup file.
        pressConfirm(true);
        screen.clearAll();
        QVERIFY(dictionary.paperIds().isEmpty());

        m_pickedFile = path;
        testing_support::onNextDialog<QDialog>(
            [](QDialog* d) { d->findChild<QPushButton*>("dictionaryRestoreReplace")->click(); });
        screen.restore();
        // One line of note and one of rx make two.
        QTRY_COMPARE(barText(&screen), m_en.dictionaryRestored(2));
        QCOMPARE(dictionary.entriesFor("note").size(), 1);
        QCOMPARE(dictionary.entriesFor("rx").size(), 1);
    }

    void restoreRefusesFilesThatAreNoBackup_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("size"); // grown to this size when given
        // Tells whether the screen asks how to restore before it refuses the file.
        QTest::addColumn<bool>("asked");
        // Well-formed JSON gets as far as the question and is refused only after the answer. The
        // other two rows are turned away before anything is asked.
        QTest::newRow("json, no backup") << QByteArray(R"({"hello": 1})") << qint64(0) << true;
        // The bytes ff and fe do not occur in UTF-8 text.
        QTest::newRow("not utf-8") << QByteArray("{\"note\": [\"\xff\xfe\"]}") << qint64(0) << false;
        QTest::newRow("over 32 MB") << QByteArray("{}") << DictionaryScreen::kMaxBackupBytes + 1 << false;
    }
    void restoreRefusesFilesThatAreNoBackup()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        QFETCH(bool, asked);
        PaperService papers(m_db);
        DictionaryService dictionary(QDir(m_files.path()).filePath("d5.json"));
        // The rows share d5.json. Learning a line again raises its uses instead of adding a line,
        // so the size checked at the end is 1 for every row.
        testing_support::waitFor(dictionary.learnLine("note", "Drink water"));
        DictionaryScreen screen(userWithRole("doctor"), m_en, papers, dictionary, pickers());
        m_pickedFile = writeFile("bad.json", content);
        // The file is grown on disk, so the row need not carry 32 MB: its two bytes become one
        // byte more than the limit.
        if (size > 0)
            QFile::resize(*m_pickedFile, size);
        bool questionShown = false;
        QObject asking; // the watch for the question ends with this case
        // Two rows show no dialog, so the watch may still be pending when the row ends. It is tied
        // to asking because the handler holds a reference to questionShown, which ends with the
        // row as well.
        testing_support::onNextDialog<QDialog>(
            [&questionShown](QDialog* d) {
                questionShown = true;
                d->findChild<QPushButton*>("dictionaryRestoreReplace")->click();
            },
            500, &asking);
        screen.restore(); // where it asks, the question is over when it returns
        QCOMPARE(questionShown, asked);
        QTRY_COMPARE(barText(&screen), m_en.dictionaryBadFile());
        QVERIFY(barIsError(&screen));
        // The learned line survives even where Replace was pressed: a refused file must not empty
        // the dictionary first.
        QCOMPARE(dictionary.entriesFor("note").size(), 1);
    }

    void exportedFormImportsBackInPlace()
    {
        PaperService papers(m_db);
        FormsScreen screen(userWithRole("admin"), m_en, papers, pickers());
        QVERIFY(screen.emptyLabel()->isVisibleTo(&screen));
        m_pickedFile = writeFile("eye.json", formJson("form-eye", "Eye exam").toUtf8());
        screen.importForm();
        QTRY_COMPARE(barText(&screen), m_en.formsImported());
        QCOMPARE(screen.cards().size(), 1);

        // The form is exported under its id, as form-eye.json. Importing that file finds the same
        // id and replaces the form, so the count stays at 1 instead of growing to 2.
        m_pickedFolder = m_files.path();
        screen.exportForm(papers.forms().at(0));
        const QString exported = QDir(m_files.path()).absoluteFilePath("form-eye.json");
        QCOMPARE(barText(&screen), m_en.backupSavedTo() + " " + exported);
        m_pickedFile = exported;
        screen.importForm();
        QTRY_COMPARE(barText(&screen), m_en.formsImported());
        QCOMPARE(papers.forms().size(), 1);

        // No folder chosen: the signed-in person's own folder in the clinic.
        m_pickedFolder.reset();
        screen.exportForm(papers.forms().at(0));
        QVERIFY(QFileInfo::exists(QDir(services::ownFolder()).filePath("form-eye.json")));

        // An id that is not a form id gives way to one made from the name.
        m_pickedFile = writeFile("odd.json", formJson("../../evil", "Skin chart").toUtf8());
        screen.importForm();
        QTRY_COMPARE(papers.forms().size(), 2);
        // The name Skin chart gives form-skin-chart. Since an id also becomes the name of the
        // exported file, one with path parts in it must not be kept.
        QCOMPARE(papers.forms().at(1).id, QStringLiteral("form-skin-chart"));

        pressConfirm(true);
        screen.deleteForm("form-eye");
        QTRY_COMPARE(screen.cards().size(), 1);
    }

    void importsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("size");
        QTest::newRow("no name") << formJson("form-x", "  ").toUtf8() << qint64(0);
        // The only section has an unknown kind, so the form is left with none that can be used.
        QTest::newRow("no valid section")
            << QByteArray(R"({"id": "form-x", "name": "X", "sections": [{"kind": "nope"}]})") << qint64(0);
        QTest::newRow("not json") << QByteArray("name: X") << qint64(0);
        // c3 opens a two-byte UTF-8 character, but 28 is a plain bracket and cannot be its second
        // byte.
        QTest::newRow("not utf-8") << QByteArray("{\"name\": \"\xc3\x28\"}") << qint64(0);
        QTest::newRow("over 1 MB") << formJson("form-x", "X").toUtf8() << FormsScreen::kMaxFormBytes + 1;
    }
    void importsAreRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        PaperService papers(m_db);
        FormsScreen screen(userWithRole("admin"), m_en, papers, pickers());
        m_pickedFile = writeFile("bad.json", content);
        if (size > 0)
            QFile::resize(*m_pickedFile, size);
        screen.importForm();
        QTRY_COMPARE(barText(&screen), m_en.formsBadFile());
        QVERIFY(barIsError(&screen));
        // A refused import must store nothing, not even a part of the form.
        QVERIFY(papers.forms().isEmpty());
    }

    void theThirteenthFormIsRefusedAndRolesHold()
    {
        PaperService papers(m_db);
        FormsScreen screen(userWithRole("admin"), m_en, papers, pickers());
        for (int i = 1; i <= 12; ++i) {
            const auto form
                = models::ClinicForm::fromJson(formJson(QString("form-f%1").arg(i), QString("F %1").arg(i)));
            // addForm() answers with an error or, when the form was stored, with no value.
            QCOMPARE(testing_support::waitFor(papers.addForm(*form)), std::nullopt);
        }
        m_pickedFile = writeFile("f13.json", formJson("form-f13", "F 13").toUtf8());
        screen.importForm();
        QTRY_COMPARE(barText(&screen), m_en.formsFull());
        // The clinic is full at twelve, but form-f2 is already there: the import replaces it at
        // its place, index 1, and needs no free one.
        m_pickedFile = writeFile("f2.json", formJson("form-f2", "F two").toUtf8());
        screen.importForm();
        QTRY_COMPARE(barText(&screen), m_en.formsImported());
        QCOMPARE(papers.forms().at(1).name, QStringLiteral("F two"));
        // The id form-f3 is known, so the limit does not apply. The import is refused because f 1
        // equals, but for case, the name of form-f1.
        m_pickedFile = writeFile("f3.json", formJson("form-f3", "f 1").toUtf8());
        screen.importForm();
        QTRY_COMPARE(barText(&screen), m_en.formsNameTaken());

        // A receptionist gets no import or delete command, and the service refuses the import too.
        signInAs("receptionist");
        FormsScreen desk(userWithRole("receptionist"), m_en, papers, pickers());
        QVERIFY(!desk.importButton()->isVisibleTo(&desk));
        // The button exists on the card and is only hidden, so it can be looked up by its object
        // name.
        QVERIFY(!desk.cards().at(0)->findChild<QToolButton*>("formDelete")->isVisibleTo(&desk));
        m_pickedFile = writeFile("f4.json", formJson("form-f4", "F four").toUtf8());
        // Called directly, past the hidden button, to reach the check in the service. The form
        // with this id sits at index 3 and must keep its name, F 4.
        desk.importForm();
        QTRY_COMPARE(barText(&desk), m_en.noPermission());
        QCOMPARE(papers.forms().at(3).name, QStringLiteral("F 4"));
    }

    // For looking at, in both directions: the two screens with content.
    void screenshots()
    {
        // Compares nothing. It saves three pictures for each language beside the test program, six
        // in all, and the language in the file name keeps the two sets apart.
        l10n::AppStringsAr ar;
        PaperService papers(m_db);
        DictionaryService dictionary(QDir(m_files.path()).filePath("shots.json"));
        for (const QString line : { "Drink water", "Rest at home", "راجع بعد أسبوع", "Drink water" })
            testing_support::waitFor(dictionary.learnLine("note", line));
        const auto form = models::ClinicForm::fromJson(formJson("form-eye", "فحص العين"));
        testing_support::waitFor(papers.addForm(*form));
        const auto second = models::ClinicForm::fromJson(formJson("form-skin", "Skin chart"));
        testing_support::waitFor(papers.addForm(*second));
        // The casts give both pointers one type, which the braced list of the loop needs.
        for (const l10n::AppStrings* s :
            { static_cast<const l10n::AppStrings*>(&m_en), static_cast<const l10n::AppStrings*>(&ar) }) {
            const QString lang = s == &ar ? "ar" : "en";
            DictionaryScreen words(userWithRole("admin"), *s, papers, dictionary, pickers());
            words.resize(900, 600);
            words.selectPaper("note");
            words.show();
            words.grab().save(QCoreApplication::applicationDirPath() + "/dictionary-screen-" + lang + ".png");
            FormsScreen forms(userWithRole("admin"), *s, papers, pickers());
            forms.resize(900, 600);
            forms.show();
            forms.grab().save(QCoreApplication::applicationDirPath() + "/forms-screen-" + lang + ".png");
            widgets::NewWindowDialog dialog(*s, "Diet plan", s->wsRenameWindow());
            dialog.setLayoutDirection(s->direction());
            dialog.show();
            dialog.grab().save(QCoreApplication::applicationDirPath() + "/new-window-" + lang + ".png");
        }
    }

    // A name is trimmed and its inner runs of spaces shrink to one. If nothing is left, the press
    // is refused.
    void newWindowNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("answer"); // empty: the dialog stays open
        QTest::newRow("spaces only") << "    " << false << "";
        QTest::newRow("empty by enter") << "" << true << "";
        QTest::newRow("inner runs") << "  Diet    plan  " << true << "Diet plan";
        // 39 letters and a space make 40 typed characters; the space is dropped, which leaves 39.
        QTest::newRow("at the limit") << QString(39, 'a') + " " << false << QString(39, 'a');
    }
    void newWindowNamesAreCleaned()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(QString, answer);
        widgets::NewWindowDialog dialog(m_en, QString(), QString());
        dialog.show();
        dialog.field()->setText(typed);
        // Enter and the button are separate ways to confirm, and both must clean the name in the
        // same way.
        if (byEnter)
            QTest::keyClick(dialog.field(), Qt::Key_Return);
        else
            dialog.confirmButton()->click();
        // An accepted name closes the dialog; a refused one leaves it open and name() without a
        // value, which value_or() turns into the empty answer of the row.
        QCOMPARE(dialog.isVisible(), answer.isEmpty());
        QCOMPARE(dialog.name().value_or(QString()), answer);
    }
};

ORVANE_TEST(PaperScreensTest)
#include "paper_screens_test.moc"
