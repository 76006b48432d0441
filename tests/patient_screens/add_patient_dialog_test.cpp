/*
 * Drives the patient registration dialog with key presses and clicks, then checks what the user is
 * shown and what reaches the clinic's database. A typical test opens the dialog over a host
 * window, types into its form, arms a handler for the credentials prompt and presses the save
 * button. Saving goes on in the background, so the test waits for the dialog to close or the
 * prompt to come before it reads the stored patient back. Arming has to come before the click. The
 * edition and the referral switch are global, so each test starts from and returns to the same
 * settings.
 */
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "patient_screens_clinic.h"
#include "platform/system/url_opener.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/patients/patient_form.h"
#include "services/patients/patient_account_service.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/patients/portal_credentials_prompt.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using screens::AddPatientDialog;
using widgets::PortalCredentialsPrompt;
namespace ts = testing_support;

// The clinic and the list of saved patients are shared by all tests here; init() and cleanup()
// renew them around each test and each data row, which is why patient counts can be compared with
// plain numbers.
class AddPatientDialogTest : public QObject {
    Q_OBJECT
    ts::PatientScreensClinic m_clinic;
    // Patients handed to the dialog's callback by makeDialog(). Its size tells whether the
    // callback ran once or not at all.
    QList<models::Patient> m_saved;

    // Shown with show() rather than exec(), so the call returns at once and the test can go on
    // pressing keys. The host is a local of the test and has to outlive the dialog's use.
    AddPatientDialog* makeDialog(QWidget* host)
    {
        auto* dialog = new AddPatientDialog(m_clinic.strings(), services::PatientService(m_clinic.db),
                                            [this](const models::Patient& p) { m_saved.append(p); }, host);
        dialog->show();
        return dialog;
    }
    // Types key by key into the inner line edits, so whatever the fields do with each key takes
    // part, such as dropping blanks from a phone.
    static void type(AddPatientDialog* dialog, const QString& name, const QString& phone)
    {
        QTest::keyClicks(dialog->form()->nameField()->edit(), name);
        QTest::keyClicks(dialog->form()->phoneField()->edit(), phone);
    }
    // Closes the credentials prompt when it comes and keeps its password line.
    static void closeNextPrompt(QString* passwordLine, QStringList* order = nullptr, QString* phoneLine = nullptr)
    {
        // The handler runs later, when the prompt opens, and writes through these pointers, so the
        // caller's variables must still exist then. Callers start with an empty passwordLine and
        // wait for it to fill, which is their sign that the prompt came.
        ts::onNextDialog<PortalCredentialsPrompt>([passwordLine, order, phoneLine](PortalCredentialsPrompt* prompt) {
            *passwordLine = prompt->findChild<QLabel*>(QStringLiteral("portalPasswordLine"))->text();
            if (phoneLine)
                *phoneLine = prompt->findChild<QLabel*>(QStringLiteral("portalPhoneLine"))->text();
            // Noted before the prompt is closed, so its place in the list is the moment it
            // appeared.
            if (order)
                order->append(QStringLiteral("prompt"));
            prompt->closeButton()->click();
        }, ts::kPromptAttempts);
    }
    // Gives an empty map unless exactly one patient is stored, so a missing or doubled patient
    // turns up as missing values in the comparisons.
    QVariantMap storedDoc()
    {
        const QList<cloud::DocumentSnapshot> docs = m_clinic.patientDocs();
        if (docs.size() != 1)
            return {};
        QVariantMap map;
        const cloud::ValueMap data = docs.first().data();
        // Values become text to make comparing simple, while a stored null stays an empty QVariant
        // and so differs from an empty string.
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            map.insert(it.key(), it.value().isNull() ? QVariant() : QVariant(it.value().toString()));
        // The price is kept a second time as a number under a key of its own, so a row can compare
        // it with 15000.0 instead of with its text form. No price gives an empty QVariant, as in
        // the rows that leave it blank.
        map.insert(QStringLiteral("visitPriceNumber"), data.value(QStringLiteral("visitPrice")).isNull()
                                                           ? QVariant()
                                                           : QVariant(data.value(QStringLiteral("visitPrice")).toDouble()));
        return map;
    }

private slots:
    void init()
    {
        m_clinic.open();
        m_saved.clear();
        // Takes the place of opening links for the length of the test: it answers true and does
        // nothing with the address.
        platform::UrlOpener::setHandlerForTesting([](const QUrl&) { return true; });
    }
    void cleanup()
    {
        // Runs after a failed check too. The edition and the referral switch are static, so a test
        // that changed them would otherwise pass them on to the next one.
        platform::UrlOpener::setHandlerForTesting({});
        Vertical::setCurrent(AppVertical::medical);
        ClinicFeatures::referralsEnabled = false;
        m_clinic.close();
    }

    void phoneAndPriceAreCheckedAndStored_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("storedPhone"); // empty: refused with the invalid-phone text
        QTest::addColumn<QVariant>("storedPrice");
        // The blanks go first, leaving 07501234567, then the leading 0, leaving the ten digits
        // that are stored.
        QTest::newRow("11 digits with 0, blanks dropped") << "0750 123 4567" << "15000" << "7501234567" << QVariant(15000.0);
        // A price that is no number is refused before saving (the input audit types them); empty is none.
        QTest::newRow("10 digits without 0") << "7701234567" << "" << "7701234567" << QVariant();
        QTest::newRow("a plain price") << "07801234567" << "250" << "7801234567" << QVariant(250.0);
        // From here on the phone is refused. Without its 0 this one has nine digits, one too few.
        QTest::newRow("10 digits with 0") << "0750123456" << "" << "" << QVariant();
        QTest::newRow("9 digits") << "750123456" << "" << "" << QVariant();
        // Eleven digits, as many as a good number with its 0, but only nine follow the two zeros:
        // length alone does not decide.
        QTest::newRow("00 and nine digits") << "00750123456" << "" << "" << QVariant();
        // Ten digits, as many as a good number without its 0, yet only seven are left after 964.
        QTest::newRow("country code and seven digits") << "9647501234" << "" << "" << QVariant();
    }
    void phoneAndPriceAreCheckedAndStored()
    {
        QFETCH(QString, phone);
        QFETCH(QString, price);
        QFETCH(QString, storedPhone);
        QFETCH(QVariant, storedPrice);
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        type(dialog, QStringLiteral("Sara Ahmed"), phone);
        // Checked before saving: the blanks are already gone from the field itself, not only from
        // what is stored.
        QVERIFY(!dialog->form()->phoneField()->text().contains(QLatin1Char(' ')));
        QTest::keyClicks(dialog->form()->priceField()->edit(), price);
        QString passwordLine;
        QString phoneLine;
        // Armed only for rows that should be saved, and before the click that leads to the prompt.
        if (!storedPhone.isEmpty())
            closeNextPrompt(&passwordLine, nullptr, &phoneLine);
        dialog->actionButton()->click();
        // The refusal is there as soon as the click returns, so nothing is awaited in this branch.
        if (storedPhone.isEmpty()) {
            QCOMPARE(dialog->form()->phoneError(), m_clinic.strings().invalidPhone());
            QVERIFY(dialog->isVisible());
            QCOMPARE(m_clinic.patientCount(), 0);
            // Editing the phone takes the error away.
            QTest::keyClick(dialog->form()->phoneField()->edit(), Qt::Key_Backspace);
            QVERIFY(dialog->form()->phoneError().isEmpty());
            return;
        }
        // The dialog closes only once the login is made, and hashing its password is slow, hence
        // the longer limit. The prompt follows the closing and is awaited on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), ts::kPasswordHashWaitMs);
        QTRY_VERIFY(!passwordLine.isEmpty());
        QCOMPARE(m_saved.size(), 1);
        const QVariantMap doc = storedDoc();
        QCOMPARE(doc.value(QStringLiteral("phone")).toString(), storedPhone);
        // Stored as the national number, shown as people write it.
        QCOMPARE(phoneLine, m_clinic.strings().phone() + QStringLiteral(": 0") + storedPhone);
        QCOMPARE(doc.value(QStringLiteral("visitPriceNumber")), storedPrice);
        // The login's name is built from the national number, so the 0 a user may type in front
        // makes no difference to it.
        QCOMPARE(doc.value(QStringLiteral("portalEmail")).toString(), storedPhone + QStringLiteral("@portal.test"));
        QVERIFY(doc.value(QStringLiteral("patientNumber")).toString().startsWith(QStringLiteral("P-")));
    }

    // The form is taller than a short window: the dialog opens over its window, title included, and the form
    // scrolls inside it. Tab from the buttons round to the name scrolls the form back up to it.
    void opensInsideAShortWindow()
    {
        QWidget host;
        // Only 480 high, which is less than the form needs.
        host.setGeometry(40, 40, 900, 480);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        AddPatientDialog* dialog = makeDialog(&host);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Both are windows, so their geometry is in screen coordinates and can be compared
        // directly. The message prints both rectangles when the dialog sticks out.
        QVERIFY2(host.geometry().contains(dialog->geometry()),
                 qPrintable(QStringLiteral("dialog %1,%2 %3x%4 over a window %5,%6 %7x%8")
                                .arg(dialog->x()).arg(dialog->y()).arg(dialog->width()).arg(dialog->height())
                                .arg(host.x()).arg(host.y()).arg(host.width()).arg(host.height())));
        // Keyboard focus is given only in the active window, so the focus checks have to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QLineEdit* name = dialog->form()->nameField()->edit();
        QTRY_VERIFY(name->hasFocus());
        auto* area = dialog->findChild<QScrollArea*>();
        // A maximum above 0 means the form really is taller than its viewport; without that the
        // scrolling checks below would prove nothing.
        QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
        // Moves the widget's rectangle into the viewport's coordinates and asks for all of it: a
        // field cut off at the edge counts as out of sight.
        const auto inSight = [area](QWidget* w) {
            const QRect shown(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            return area->viewport()->rect().contains(shown);
        };
        // Tabs on until the save button has the focus. The limit of 40 keeps a focus order that
        // never reaches it from hanging the test; the comparison after the loop then fails.
        for (int i = 0; i < 40 && QApplication::focusWidget() != dialog->actionButton(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->actionButton()));
        // The name must have scrolled away by now, or finding it in sight after the next Tab would
        // say nothing.
        QVERIFY(!inSight(name));
        QTest::keyClick(dialog->actionButton(), Qt::Key_Tab);
        QTRY_VERIFY(name->hasFocus());
        QVERIFY(inSight(name));
        delete dialog;
    }

    // From the keys alone: the dialog opens in the name field, Tab walks the fields row by row as they read,
    // a typed date of birth is read (Arabic-Indic digits too) or refused aloud, and Enter saves.
    void registersFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("stored"); // empty: refused with its message
        QTest::newRow("shown form") << "15/03/1988"
                                    << "1988-03-15";
        // The same day as the row above in other digits, and stored in the same form.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٥/٠٣/١٩٨٨") << "1988-03-15";
        // Refused rather than guessed, since 88 does not say which century.
        QTest::newRow("two-digit year") << "15/03/88"
                                        << "";
        QTest::newRow("no such day") << "31/02/1988"
                                     << "";
    }
    void registersFromTheKeyboard()
    {
        QFETCH(QString, birth);
        QFETCH(QString, stored);
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // In a text field the focus sits on the inner line edit while the name is on the TextField
        // around it, so the parent's name is given there. Other widgets give their own, and no
        // focus gives an empty string.
        const auto focusedField = [] {
            QWidget* focus = QApplication::focusWidget();
            return focus && qobject_cast<widgets::TextField*>(focus->parentWidget())
                ? focus->parentWidget()->objectName()
                : focus ? focus->objectName()
                        : QString();
        };
        QTRY_COMPARE(focusedField(), QStringLiteral("patientName"));
        QStringList walked { focusedField() };
        // Six Tabs after the starting field make the seven names compared below.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << focusedField();
        }
        QCOMPARE(walked,
            (QStringList { "patientName", "patientPhone", "patientBirthDate", "patientGender", "patientBloodType",
                "patientLocation", "patientMarital" }));
        QTest::keyClicks(dialog->form()->nameField()->edit(), QStringLiteral("Sara Ahmed"));
        QTest::keyClicks(dialog->form()->phoneField()->edit(), QStringLiteral("07501234567"));
        for (const QChar c : birth) // key events that carry their text, Arabic-Indic digits too
            QTest::sendKeyEvent(
                QTest::Click, dialog->form()->birthDateField()->edit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QString passwordLine;
        if (!stored.isEmpty())
            closeNextPrompt(&passwordLine);
        // Return is pressed in the date field itself, so the typed date has to be read although
        // the focus never left the field.
        QTest::keyClick(dialog->form()->birthDateField()->edit(), Qt::Key_Return);
        if (stored.isEmpty()) {
            QCOMPARE(dialog->form()->birthDateField()->errorText(), m_clinic.strings().dateNotRead());
            QVERIFY(dialog->isVisible());
            // Counted after the refusal: a write it had let through would have been asked for before.
            QCOMPARE(m_clinic.patientCount(), 0);
            return;
        }
        // Enter alone must lead all the way to the prompt; no button is clicked in this test.
        QTRY_VERIFY_WITH_TIMEOUT(!passwordLine.isEmpty(), ts::kPasswordHashWaitMs);
        QCOMPARE(storedDoc().value(QStringLiteral("dateOfBirth")).toString(), stored);
    }

    // Tab goes once round every stop of the form in reading order and Shift+Tab goes back the same way, in
    // each shape of the form: a field whose line was moved in the order used to send Tab back to it for ever.
    void tabGoesRoundTheWholeForm_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QStringList>("stops");
        // These stops open and close the order in each shape of the form; the rows differ only in
        // what lies between.
        const QStringList start { "patientName", "patientPhone", "patientBirthDate", "patientGender" };
        const QStringList end { "patientVisitPrice", "patientPortalPassword", "patientPortalPasswordEye",
            "patientGeneratePassword" };
        QTest::newRow("registration") << false << false
                                      << start
                + QStringList { "patientBloodType", "patientLocation", "patientMarital", "patientAllergies",
                      "patientNotes" }
                + end;
        // In the dental form the allergies come before the toggle for the other information, and
        // the fields it unfolds come after it.
        QTest::newRow("dental registration") << true << false
                                             << start
                + QStringList { "patientAllergies", "patientOtherInformation", "patientBloodType", "patientLocation",
                      "patientMarital", "patientNotes" }
                + end;
        QTest::newRow("edit with lists and referral") << false << true
                                                      << start
                + QStringList { "patientBloodType", "patientLocation", "patientMarital", "patientAllergies",
                      "patientMedications", "patientConditions", "patientNotes", "patientReferral" }
                + end;
    }
    void tabGoesRoundTheWholeForm()
    {
        QFETCH(bool, dental);
        QFETCH(bool, editing);
        QFETCH(QStringList, stops);
        // The form stands alone in a plain window, without the dialog's buttons, so Tab wraps from
        // its last stop straight to its first.
        screens::PatientForm::Options options;
        options.collapsibleOtherInformation = dental;
        options.medicationLists = editing;
        options.referral = editing;
        QWidget window;
        auto* form = new screens::PatientForm(m_clinic.strings(), options, &window);
        // Folded fields take no focus, so they are unfolded before the walk to have them all as
        // stops.
        if (dental)
            form->setOtherInformationShown(true);
        window.resize(480, 1400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto focused = [] {
            QWidget* focus = QApplication::focusWidget();
            if (focus && qobject_cast<widgets::TextField*>(focus->parentWidget()))
                return focus->parentWidget()->objectName();
            return focus ? focus->objectName() : QString();
        };
        form->nameField()->edit()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), stops.first());
        // Forward first, then back. The forward walk ends on the first stop, which is where the
        // backward walk has to begin.
        for (const Qt::KeyboardModifier way : { Qt::NoModifier, Qt::ShiftModifier }) {
            QStringList walked { focused() };
            // One press for each stop gives one name more than there are stops: the 13 of the
            // plain registration give 14, with the first name at both ends.
            for (qsizetype i = 0; i < stops.size(); ++i) {
                // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still held.
                QTest::keyClick(
                    QApplication::focusWidget(), way == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab, way);
                walked << focused();
            }
            // Going back keeps the first stop and turns the rest round: A B C D becomes A D C B,
            // and A is added again at the end.
            QStringList expected = stops;
            if (way == Qt::ShiftModifier)
                std::reverse(expected.begin() + 1, expected.end());
            expected << stops.first();
            QCOMPARE(walked, expected);
        }
    }

    void blankNameDoesNothing()
    {
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        QTest::keyClicks(dialog->form()->nameField()->edit(), QStringLiteral("   "));
        // This phone is too short to be accepted, yet no phone error may appear: the blank name
        // stops the save before the phone is looked at.
        QTest::keyClicks(dialog->form()->phoneField()->edit(), QStringLiteral("123"));
        dialog->actionButton()->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isSaving());
        QVERIFY(dialog->form()->phoneError().isEmpty());
    }

    void failedPortalStepIsRetriedForTheSamePatient()
    {
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        type(dialog, QStringLiteral("Rawa Kamal"), QStringLiteral("07501112222"));
        // The user directory refuses a three-letter password: the patient is stored, the login is not.
        dialog->form()->setPassword(QStringLiteral("abc"));
        dialog->actionButton()->click();
        // The dialog stays open after this kind of failure, so the end of saving is awaited rather
        // than the closing.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSaving(), ts::kPasswordHashWaitMs);
        QVERIFY(dialog->isVisible());
        QVERIFY(widgets::MessageBar::current(dialog));
        // Saved, with the login still to make: not a failure that invites registering the patient again.
        QCOMPARE(widgets::MessageBar::current(dialog)->text(), m_clinic.strings().patientSavedPortalPending());
        QCOMPARE(dialog->form()->name(), QStringLiteral("Rawa Kamal"));
        // The dialog remembers the patient it has stored, which lets the next save finish that one
        // instead of adding another.
        QVERIFY(dialog->storedPatient());
        QCOMPARE(m_clinic.patientCount(), 1);
        // The callback has to wait until the login is made too.
        QVERIFY(m_saved.isEmpty());

        // Fixed and saved again: the same patient, with the location typed meanwhile, and a login.
        dialog->form()->setPassword(QStringLiteral("kind-river-7"));
        // Typed after the patient was first stored, so finding it in the document shows that the
        // second save also writes the changed fields.
        QTest::keyClicks(dialog->form()->locationField()->edit(), QStringLiteral("Duhok"));
        QStringList order;
        // Connected before the second save, so the list holds the real order of closing and
        // prompt.
        connect(dialog, &QDialog::finished, this, [&order] { order.append(QStringLiteral("closed")); });
        QString passwordLine;
        closeNextPrompt(&passwordLine, &order);
        dialog->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!passwordLine.isEmpty(), ts::kPasswordHashWaitMs);
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_clinic.patientCount(), 1);
        // The patient handed to the callback must carry the id of the single stored document, not
        // one of its own.
        QCOMPARE(m_saved.first().id, m_clinic.patientDocs().first().id());
        const QVariantMap doc = storedDoc();
        QCOMPARE(doc.value(QStringLiteral("location")).toString(), QStringLiteral("Duhok"));
        QCOMPARE(doc.value(QStringLiteral("portalEmail")).toString(), QStringLiteral("7501112222@portal.test"));
        // The prompt shows the corrected password, not the one refused earlier.
        QVERIFY(passwordLine.endsWith(QStringLiteral(": kind-river-7")));
        QCOMPARE(order, (QStringList{QStringLiteral("closed"), QStringLiteral("prompt")}));
        // The password does not outlive the dialog.
        QVERIFY(dialog->form()->password().isEmpty());
    }

    void patientNotStoredIsAPlainFailure()
    {
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        type(dialog, QStringLiteral("Rawa Kamal"), QStringLiteral("07501112222"));
        m_clinic.db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        dialog->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSaving(), ts::kPasswordHashWaitMs);
        // Lifted before the first check, because a failed check leaves the function at once and
        // the clinic object is shared with the tests that follow.
        m_clinic.db.setSimulatedWriteFailure(std::nullopt);
        QVERIFY(dialog->isVisible());
        QCOMPARE(widgets::MessageBar::current(dialog)->text(), m_clinic.strings().serverUnreachable());
        // Nothing was stored, so the dialog has no patient to go on with, unlike when only the
        // login fails.
        QVERIFY(!dialog->storedPatient());
        QCOMPARE(m_clinic.patientCount(), 0);
    }

    void callbackRunsAfterClosingAndBeforeThePrompt()
    {
        QWidget host;
        host.show();
        QStringList order;
        // Built here instead of through makeDialog(), because the callback has to write into the
        // same list as the closing and the prompt.
        auto* dialog = new AddPatientDialog(m_clinic.strings(), services::PatientService(m_clinic.db),
                                            [&order](const models::Patient&) { order.append(QStringLiteral("saved")); },
                                            &host);
        connect(dialog, &QDialog::finished, this, [&order] { order.append(QStringLiteral("closed")); });
        dialog->show();
        type(dialog, QStringLiteral("Hana Ali"), QStringLiteral("7505556666"));
        QString passwordLine;
        closeNextPrompt(&passwordLine, &order);
        dialog->actionButton()->click();
        // Asked straight after the click, before any events are handled, so the save cannot have
        // finished yet.
        QVERIFY(dialog->isSaving()); // the login's password hash takes a while
        dialog->actionButton()->click(); // ignored while saving
        QTRY_VERIFY_WITH_TIMEOUT(!passwordLine.isEmpty(), ts::kPasswordHashWaitMs);
        QCOMPARE(order, (QStringList{QStringLiteral("closed"), QStringLiteral("saved"), QStringLiteral("prompt")}));
        // One patient only, so the second click did not start another registration.
        QCOMPARE(m_clinic.patientCount(), 1);
    }

    void phoneWithALoginIsLinkedAndToldSo()
    {
        m_clinic.add(QStringLiteral("First Holder"), QStringLiteral("7503334444"));
        QWidget host;
        host.show();
        // The phone's login exists already.
        {
            // The login is made for the first patient under the number without its 0, while the
            // dialog below is given the number with it. Both must come to the same login.
            const services::PatientAccountService accounts(m_clinic.db);
            ts::waitFor(accounts.createOrLinkAccount(QStringLiteral("first-pass"),
                                                     m_clinic.patientDocs().first().id(), QStringLiteral("7503334444")));
        }
        AddPatientDialog* dialog = makeDialog(&host);
        type(dialog, QStringLiteral("Second Holder"), QStringLiteral("07503334444"));
        dialog->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), ts::kPasswordHashWaitMs);
        QCOMPARE(m_saved.size(), 1);
        // The dialog has closed by now, so the message stands on the window it was opened over.
        QVERIFY(widgets::MessageBar::current(&host));
        QCOMPARE(widgets::MessageBar::current(&host)->text(), m_clinic.strings().portalAccountExists());
        // Two patients may share a phone and its login; the second is still stored as a patient of
        // its own.
        QCOMPARE(m_clinic.patientCount(), 2);
    }

    void dentalEditionSavesWithoutOpeningTheRest()
    {
        // Switched before the dialog is made, since the checks that follow look at the form as it
        // was built.
        Vertical::setCurrent(AppVertical::dental);
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        QVERIFY(dialog->form()->otherInformationToggle());
        QVERIFY(!dialog->form()->otherInformationShown());
        QVERIFY(!dialog->form()->referralField());
        // The form opens with a password already made up. It is kept here to compare with the one
        // the prompt shows.
        const QString generated = dialog->form()->password();
        QCOMPARE(generated.size(), 8);
        type(dialog, QStringLiteral("Dilan Sami"), QStringLiteral("7508889999"));
        QString passwordLine;
        closeNextPrompt(&passwordLine);
        dialog->actionButton()->click();
        // Checked right after the click, while the save is still running: the toggle is locked for
        // that time.
        QVERIFY(!dialog->form()->otherInformationToggle()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!passwordLine.isEmpty(), ts::kPasswordHashWaitMs);
        QVERIFY(passwordLine.endsWith(QStringLiteral(": ") + generated));
        const QVariantMap doc = storedDoc();
        QVERIFY(doc.value(QStringLiteral("referral")).isNull());
    }

    void referralIsStoredWhileSwitchedOn()
    {
        // Has to be on before the dialog is made for the form to have a referral field.
        ClinicFeatures::referralsEnabled = true;
        QWidget host;
        host.show();
        AddPatientDialog* dialog = makeDialog(&host);
        QVERIFY(dialog->form()->referralField());
        type(dialog, QStringLiteral("Lana Aziz"), QStringLiteral("7506667777"));
        // Split at the commas, trimmed and with empty parts dropped, this leaves two names, which
        // are stored as one text with a bullet between them. The allergies below go the same way.
        QTest::keyClicks(dialog->form()->referralField()->edit(), QStringLiteral("Dr Kawa, , Dr Shilan "));
        QTest::keyClicks(dialog->form()->allergiesField()->edit(), QStringLiteral(" penicillin,,latex"));
        QString passwordLine;
        closeNextPrompt(&passwordLine);
        dialog->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!passwordLine.isEmpty(), ts::kPasswordHashWaitMs);
        const QVariantMap doc = storedDoc();
        QCOMPARE(doc.value(QStringLiteral("referral")).toString(), QStringLiteral("Dr Kawa • Dr Shilan"));
        QCOMPARE(doc.value(QStringLiteral("allergies")).toString(), QStringLiteral("penicillin • latex"));
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so its generated code is included below, after
// the class it refers to.
ORVANE_TEST(AddPatientDialogTest)
#include "add_patient_dialog_test.moc"
