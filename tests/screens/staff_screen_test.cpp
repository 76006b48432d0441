/*
 * Drives the staff screen and its dialogs against a clinic served over loopback, and checks the
 * outcome in the list model, in the cards' action areas and in the cloud records. The screen tests
 * make a signed-in administrator, open the screen and wait for loading to end before they look at
 * a card. Dialog steps are queued with onNextDialog ahead of the click that opens the dialog, so
 * the order of those two calls matters. Cards are found by user id, because a creation, a removal
 * or a new login reloads the list under the test.
 */
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/set_options.h"
#include "screens/staff/create_staff_dialog.h"
#include "screens/staff/give_login_dialog.h"
#include "screens/staff/staff_card_delegate.h"
#include "screens/staff/staff_list_model.h"
#include "screens/staff/staff_password_dialog.h"
#include "screens/staff/staff_screen.h"
#include "screens/staff_clinic.h"
#include "services/auth_service.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <memory>

using screens::StaffCardDelegate;
using screens::StaffListModel;
using testing_support::onNextDialog;

namespace {

// Where a card's action is on screen; empty when the card does not offer it.
QRect actionRect(const screens::StaffScreen& staff, const QString& uid, StaffCardDelegate::Action action)
{
    const int row = staff.model()->rowOf(uid);
    // An absent person and an action that is not offered both give an empty rectangle, so an
    // emptiness check proves something only for someone known to be listed.
    if (row < 0)
        return {};
    // visualRect() answers in viewport coordinates, which is why clickAction sends its click to
    // the viewport and not to the list view itself.
    const QModelIndex index = staff.model()->index(row);
    return StaffCardDelegate::actionRect(staff.listView()->visualRect(index), staff.listView()->layoutDirection(), index,
                                         action);
}

// Clicks the middle of the action's area. QVERIFY leaves only this helper when the area is empty:
// the failure is recorded, but the calling test carries on with its next line.
void clickAction(const screens::StaffScreen& staff, const QString& uid, StaffCardDelegate::Action action)
{
    const QRect rect = actionRect(staff, uid, action);
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(staff.listView()->viewport(), Qt::LeftButton, {}, rect.center());
}

// How far a label's drawn text stands from its left and right edges.
std::pair<int, int> inkMargins(QLabel* label)
{
    const QImage image = label->grab().toImage();
    // The top left pixel stands for the background, so the measurement needs a label whose text
    // does not reach that corner.
    const int ground = qGray(image.pixel(0, 0));
    // These starting values make a label without any ink report its full width on both sides: at
    // 100 pixels wide, first stays 100 and the right margin is 100 - 1 + 1 = 100.
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The absolute difference works for dark text on light and light on dark alike; the
            // threshold of 60 grey levels passes over faint smoothed edges.
            if (std::abs(qGray(image.pixel(x, y)) - ground) > 60) {
                first = std::min(first, x);
                last = x;
                // One inked pixel settles the column. Columns are visited left to right, so the
                // final write to last is the rightmost one with ink.
                break;
            }
        }
    }
    // With a 200 pixel image and ink from column 120 to 195, this gives 120 on the left and 200 -
    // 1 - 195 = 4 on the right.
    return { first, image.width() - 1 - last };
}

// The administrator's staff screen, loaded, with a record restored from a backup (without a login) in the clinic.
std::unique_ptr<screens::StaffScreen> staffBesideRestored(
    const models::AppUser& admin, const models::AppUser& restored, const l10n::LocaleProvider& locale)
{
    cloud::Database db = cloud::CloudApp::find()->database();
    // The record is written straight to the collection, with no login made for it, and before the
    // screen exists, so that the screen's first load already finds it.
    testing_support::waitFor(db.doc(QStringLiteral("users/") + restored.id).set(restored.toMap()));
    auto staff = std::make_unique<screens::StaffScreen>(admin, locale);
    staff->resize(800, 600);
    staff->show();
    // The QTRY macros return without a value on failure, which a function returning a pointer
    // cannot do. The result is dropped here and callers check isLoading() themselves.
    [[maybe_unused]] const bool loaded = QTest::qWaitFor([&staff] { return !staff->isLoading(); });
    return staff;
}

models::AppUser listedUser(const QString& id, const QString& role)
{
    models::AppUser user;
    user.id = id;
    user.role = role;
    user.displayName = id;
    user.email = id + QStringLiteral("@clinic.test");
    return user;
}

} // namespace

class StaffScreenTest : public QObject {
    Q_OBJECT
private:
    // The screens are built on this clinic's locale, which close() destroys, so a test must let go
    // of its screens before cleanup() runs. Keeping them as locals of the test does that.
    testing_support::StaffClinic m_clinic;

private slots:
    // Qt Test calls this before each data row as well as each plain test, so every row of a table
    // starts with a new project.
    void init() { m_clinic.open(); }
    void cleanup()
    {
        m_clinic.close();
        // The switch is global and a failed comparison returns from the test early, so it is put
        // back here, where it also happens after a failure.
        ClinicFeatures::receptionFullAccess = false;
    }

    // What each card offers, by the listed user's role, the reception full-access switch and whether it is
    // the signed-in user's own card.
    void cardByRoleAndSwitch_data()
    {
        // The values in each row below follow the order of these columns, and QFETCH finds them by
        // these names.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("adminTint");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("remove");
        QTest::newRow("own admin card") << "admin" << false << true << "Admin" << "admin_panel_settings" << true << false << false;
        QTest::newRow("doctor") << "doctor" << false << false << "Doctor" << "medical_services" << false << true << true;
        QTest::newRow("lab") << "lab" << false << false << "Lab Technician" << "science" << false << true << true;
        QTest::newRow("receptionist") << "receptionist" << false << false << "Receptionist" << "badge" << false << true << true;
        // With the switch on, a receptionist's card takes the administrator's tint and loses the
        // remove action, while the password action stays.
        QTest::newRow("receptionist, full access")
            << "receptionist" << true << false << "Receptionist" << "badge" << true << true << false;
        // A role the application does not know is shown as a receptionist, whereas "none" has a
        // label of its own and shares only the icon.
        QTest::newRow("unknown role") << "nurse" << false << false << "Receptionist" << "badge" << false << true << true;
        QTest::newRow("no role") << "none" << false << false << "No role"
                                 << "badge" << false << true << true;
    }
    void cardByRoleAndSwitch()
    {
        QFETCH(QString, role);
        QFETCH(bool, fullAccess);
        QFETCH(bool, own);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(bool, adminTint);
        QFETCH(bool, password);
        QFETCH(bool, remove);
        // Set before the model is made and read, so that the card is worked out under this row's
        // setting.
        ClinicFeatures::receptionFullAccess = fullAccess;
        // The first argument is the signed-in user's id. Passing the listed id "u1" makes the card
        // the user's own; another id makes it a colleague's.
        StaffListModel model(own ? QStringLiteral("u1") : QStringLiteral("someone-else"), *m_clinic.locale);
        model.setUsers({listedUser(QStringLiteral("u1"), role)});
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(StaffListModel::RoleLabelRole).toString(), label);
        QCOMPARE(index.data(StaffListModel::RoleIconRole).toString(), icon);
        QCOMPARE(index.data(StaffListModel::AdminTintRole).toBool(), adminTint);
        QCOMPARE(index.data(StaffListModel::CanChangePasswordRole).toBool(), password);
        QCOMPARE(index.data(StaffListModel::CanRemoveRole).toBool(), remove);
        // The painted card offers exactly those actions, in both directions.
        for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
            // actionRect needs only a card rectangle, so no view is shown. At 600 wide the middle
            // is at x = 300, the line that tells the two sides apart below.
            const QRect card(0, 0, 600, StaffCardDelegate::kCardHeight);
            const QRect passwordRect = StaffCardDelegate::actionRect(card, dir, index, StaffCardDelegate::Action::ChangePassword);
            const QRect removeRect = StaffCardDelegate::actionRect(card, dir, index, StaffCardDelegate::Action::RemoveAccess);
            QCOMPARE(!passwordRect.isEmpty(), password);
            QCOMPARE(!removeRect.isEmpty(), remove);
            if (remove) // remove access sits at the end side: right in left-to-right, left in right-to-left
                QVERIFY(dir == Qt::LeftToRight ? removeRect.center().x() > 300 : removeRect.center().x() < 300);
        }
    }

    void staffCreationPasswordAndRemoval()
    {
        const auto admin = m_clinic.makeAdmin(true);
        screens::StaffScreen staff(admin, *m_clinic.locale);
        staff.resize(800, 600);
        staff.show();
        QTRY_VERIFY(!staff.isLoading());
        QCOMPARE(staff.users().size(), 1);
        // The administrator's own card has neither action.
        QVERIFY(actionRect(staff, admin.id, StaffCardDelegate::Action::ChangePassword).isEmpty());
        QVERIFY(actionRect(staff, admin.id, StaffCardDelegate::Action::RemoveAccess).isEmpty());

        // Connected after the first load, so the administrator's row is not counted. Two creations
        // must then give exactly two insertions; a reload that inserted the new person again would
        // raise the count.
        int rowsInserted = 0;
        connect(staff.model(), &QAbstractItemModel::rowsInserted, this, [&] { ++rowsInserted; });
        const QString tooShort = m_clinic.strings().passwordTooShort();
        const auto create = [&](const QString& name, const QString& email, int roleIndex) {
            // Captured by value, so the callback does not depend on the parameters of create()
            // still being alive when the dialog opens.
            onNextDialog<screens::CreateStaffDialog>([=](screens::CreateStaffDialog* d) {
                QVERIFY(d->nameField()->text().isEmpty()); // empty at every opening
                QCOMPARE(d->roleBox()->currentData().toString(), QStringLiteral("doctor"));
                d->nameField()->setText(name);
                d->emailField()->setText(email);
                d->passwordField()->setText(QStringLiteral("12345"));
                d->create(); // too short: sends nothing and says so
                QVERIFY(!d->createButton()->isBusy());
                QCOMPARE(d->passwordField()->errorText(), tooShort);
                d->passwordField()->setText(QStringLiteral("123456"));
                // The role is changed after the refused attempt, in the same dialog, so the second
                // create() also shows that a refusal leaves the form usable.
                d->roleBox()->setCurrentIndex(roleIndex);
                d->create();
            });
            staff.createButton()->click();
        };
        create(QStringLiteral("Dr Doctor"), QStringLiteral("doctor@clinic.test"), 0);
        // Nothing waits between the click and this check, so the new entry has to be in the list
        // by the time the click returns.
        QCOMPARE(staff.users().size(), 2); // listed at once, before the reload ends
        QTRY_VERIFY(!staff.isLoading());
        create(QStringLiteral("Rana Reception"), QStringLiteral("desk@clinic.test"), 1);
        QTRY_VERIFY(!staff.isLoading());
        QCOMPARE(staff.users().size(), 3); // listed once, also after the reload
        QCOMPARE(rowsInserted, 2);
        // Relies on the newest person being third, after the administrator and the doctor; the
        // role check that follows would fail on another order.
        const models::AppUser desk = staff.users().at(2);
        QCOMPARE(desk.role, QStringLiteral("receptionist"));

        // Password change: too short shows the text and sends nothing; typing clears it.
        int calls = 0;
        // Stands in for the password service and counts the requests that reach it. save() runs
        // twice below, but the five-character attempt stops in the dialog, so the count ends at 1.
        m_clinic.fx.medical.setHandler(QStringLiteral("/setStaffPassword"), [&](const auto&) {
            ++calls;
            return testing_support::LoopbackServer::Response{200, {}, "ok"};
        });
        const l10n::AppStrings& s = m_clinic.strings();
        onNextDialog<screens::StaffPasswordDialog>([&](screens::StaffPasswordDialog* d) {
            d->field()->setText(QStringLiteral("12345"));
            d->save();
            QCOMPARE(d->field()->errorText(), s.passwordTooShort());
            // A real key press, not setText(), takes the field from 12345 to 123456, so the error
            // is cleared by the path a typing user takes.
            QTest::keyClick(d->field()->edit(), Qt::Key_6);
            QVERIFY(d->field()->errorText().isEmpty());
            d->save();
        });
        clickAction(staff, desk.id, StaffCardDelegate::Action::ChangePassword);
        // Read without waiting: the dialog's steps, the request included, have to be over when the
        // click returns.
        QCOMPARE(calls, 1);

        // Removing access: the card goes after the reload, and that person can no longer sign in.
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        clickAction(staff, desk.id, StaffCardDelegate::Action::RemoveAccess);
        QTRY_VERIFY(!staff.isLoading());
        QCOMPARE(staff.users().size(), 2);
        QCOMPARE(staff.model()->rowOf(desk.id), -1);
        const services::AuthService auth;
        // The handler above only counts and answers, so the password is still the one given at
        // creation. The refused sign-in therefore comes from the removal and not from a changed
        // password.
        QVERIFY(!testing_support::waitFor(auth.signIn(QStringLiteral("desk@clinic.test"), QStringLiteral("123456"))));
    }

    // A record that came back from a backup has no login: its card offers one instead of a password; an
    // address another login holds is refused in the dialog, which keeps what was typed; the login given signs
    // in as that record.
    // In a right-to-left dialog the staff member it is about stands at the right, also when their name is
    // written in Latin letters.
    void theMemberNamedStandsAtTheReadingSide_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        // Chooses the dialog under test: true opens the password dialog, false the one that gives
        // a login.
        QTest::addColumn<bool>("password");
        QTest::newRow("login, Latin name, Arabic") << QStringLiteral("ar") << QStringLiteral("Layla Doctor") << false;
        QTest::newRow("password, Latin name, Sorani")
            << QStringLiteral("ckb") << QStringLiteral("Layla Doctor") << true;
    }
    void theMemberNamedStandsAtTheReadingSide()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(bool, password);
        // The dialog gets its strings straight from the catalogue while the clinic's own locale
        // stays English. The test sets no layout direction, so the dialog has to arrive at
        // right-to-left by itself.
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(language);
        models::AppUser member = listedUser(QStringLiteral("member"), QStringLiteral("doctor"));
        member.displayName = name;
        std::unique_ptr<QDialog> dialog;
        if (password)
            dialog = std::make_unique<screens::StaffPasswordDialog>(s, member);
        else
            dialog = std::make_unique<screens::GiveLoginDialog>(s, member);
        // The width is fixed so that the hint has room to spare: the side on which the text stands
        // shows only when the two margins differ.
        dialog->resize(520, dialog->sizeHint().height());
        dialog->show();
        // Margins are measured on the rendered label, so the window must be on screen and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Found by the name in its text; with several matches the last one is kept, and with none
        // the pointer stays null and the check below stops the test.
        QLabel* hint = nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            hint = label->text().contains(name) ? label : hint;
        QVERIFY(hint);
        const auto [left, right] = inkMargins(hint);
        QVERIFY2(
            right < left, qPrintable(QStringLiteral("%1 px from the right, %2 from the left").arg(right).arg(left)));
    }

    void aRestoredRecordIsGivenALogin()
    {
        const auto admin = m_clinic.makeAdmin(true);
        models::AppUser restored = listedUser(QStringLiteral("restored-doctor"), QStringLiteral("doctor"));
        // Differs from the address listedUser() derives from the id, so the dialog can prefill it
        // only from the record.
        restored.email = QStringLiteral("old@clinic.test");
        const std::unique_ptr<screens::StaffScreen> shown = staffBesideRestored(admin, restored, *m_clinic.locale);
        screens::StaffScreen& staff = *shown;
        QVERIFY(!staff.isLoading());
        const QModelIndex card = staff.model()->index(staff.model()->rowOf(restored.id));
        QVERIFY(card.data(StaffListModel::NoLoginRole).toBool());
        QVERIFY(actionRect(staff, restored.id, StaffCardDelegate::Action::ChangePassword).isEmpty());
        QVERIFY(actionRect(staff, admin.id, StaffCardDelegate::Action::GiveLogin).isEmpty());

        const l10n::AppStrings& s = m_clinic.strings();
        // Both attempts happen in one dialog: first the administrator's address, which is refused,
        // then the record's own.
        onNextDialog<screens::GiveLoginDialog>([&](screens::GiveLoginDialog* d) {
            QCOMPARE(d->emailField()->text(), restored.email);
            d->emailField()->setText(admin.email);
            d->passwordField()->setText(QStringLiteral("azad-pass"));
            d->give();
            // The refusal arrives after give() has returned, so the message is waited for while
            // the dialog is still open.
            QTRY_VERIFY(widgets::MessageBar::current(d));
            QCOMPARE(widgets::MessageBar::current(d)->text(), s.loginEmailInUse());
            // The first attempt must be over before give() is called again.
            QTRY_VERIFY(!d->actionButton()->isBusy());
            QCOMPARE(d->passwordField()->text(), QStringLiteral("azad-pass"));
            d->emailField()->setText(restored.email);
            d->give();
        });
        clickAction(staff, restored.id, StaffCardDelegate::Action::GiveLogin);
        QTRY_VERIFY(!staff.isLoading());
        // The same card has now swapped its actions: a password can be changed and a login is no
        // longer offered.
        QVERIFY(!actionRect(staff, restored.id, StaffCardDelegate::Action::ChangePassword).isEmpty());
        QVERIFY(actionRect(staff, restored.id, StaffCardDelegate::Action::GiveLogin).isEmpty());

        const services::AuthService auth;
        // Signing out first ends the administrator's session, so the user checked below can come
        // only from the new login.
        testing_support::waitFor(auth.signOut());
        const auto signedIn = testing_support::waitFor(auth.signIn(restored.email, QStringLiteral("azad-pass")));
        QVERIFY(signedIn);
        // Matching ids show that the login was tied to the restored record and that no second
        // record was made for the same person.
        QCOMPARE(signedIn->id, restored.id);
    }

    // Her own restored record (an administrator's, kept under her address in other letter case) is offered to
    // the signed-in administrator to take, with a confirmation, where a login for it would collide with hers. A
    // refusal is said with the list kept; once taken she is the record and the record she was set up with goes.
    void herOwnRestoredRecordIsTakenAsHers()
    {
        const auto admin = m_clinic.makeAdmin(true);
        models::AppUser restored = listedUser(QStringLiteral("restored-admin"), QStringLiteral("admin"));
        restored.email = admin.email.toUpper();
        cloud::Database db = cloud::CloudApp::find()->database();
        const std::unique_ptr<screens::StaffScreen> shown = staffBesideRestored(admin, restored, *m_clinic.locale);
        screens::StaffScreen& staff = *shown;
        QVERIFY(!staff.isLoading());
        const l10n::AppStrings& s = m_clinic.strings();
        // Answers one dialog per call, so it is called again before each click. Removal asks
        // through the same dialog class; the title and button text prove that this is the question
        // about taking the record.
        const auto confirmTake = [&s] {
            onNextDialog<widgets::ConfirmDialog>([&s](widgets::ConfirmDialog* d) {
                QCOMPARE(d->windowTitle(), s.takeRecordTitle());
                QCOMPARE(d->confirmButton()->text(), s.takeRecordConfirm());
                d->confirmButton()->click();
            });
        };

        // The clinic out of reach: the take fails, the screen says why and keeps its list.
        db.setSimulatedFailure(QStringLiteral("unavailable"));
        confirmTake();
        // The same card action leads to a confirmation here, where another person's record would
        // open the dialog for an address and password.
        clickAction(staff, restored.id, StaffCardDelegate::Action::GiveLogin);
        QTRY_VERIFY(widgets::MessageBar::current(&staff));
        QCOMPARE(widgets::MessageBar::current(&staff)->text(), s.serverUnreachable());
        db.setSimulatedFailure(std::nullopt);
        // The failed take must not leave her half switched: she is still signed in under her first
        // id, and the restored card still has no login.
        QCOMPARE(cloud::CloudApp::find()->directory().currentUser()->uid, admin.id);
        QVERIFY(staff.listView()->isVisible());
        QVERIFY(staff.model()->index(staff.model()->rowOf(restored.id)).data(StaffListModel::NoLoginRole).toBool());

        // Addressed by the id she had before the take. admin is a local copy and keeps that id
        // after the signed-in user has changed.
        const cloud::DocumentRef own = db.doc(QStringLiteral("users/") + admin.id);
        confirmTake();
        clickAction(staff, restored.id, StaffCardDelegate::Action::GiveLogin);
        QTRY_COMPARE(cloud::CloudApp::find()->directory().currentUser()->uid, restored.id);
        // The identity changes before the list is certain to have been reloaded, so the old card's
        // disappearance is waited for separately.
        QTRY_VERIFY(staff.model()->rowOf(admin.id) < 0);
        QVERIFY(!testing_support::waitFor(own.get()).exists());
        QVERIFY(!staff.model()->index(staff.model()->rowOf(restored.id)).data(StaffListModel::NoLoginRole).toBool());
        const services::AuthService auth;
        testing_support::waitFor(auth.signOut());
        // The address and password are those she was set up with; only the record behind them has
        // changed.
        const auto signedIn = testing_support::waitFor(auth.signIn(admin.email, QStringLiteral("secret1")));
        QVERIFY(signedIn);
        QCOMPARE(signedIn->id, restored.id);
    }

    void passwordRefusalShowsTheServiceText()
    {
        const auto admin = m_clinic.makeAdmin(true);
        const services::AuthService auth;
        const auto doctor = testing_support::waitFor(auth.createUser(
            QStringLiteral("Doc"), QStringLiteral("doc@clinic.test"), QStringLiteral("123456"), QStringLiteral("doctor")));
        // Set before the dialog saves. The status and the body are both looked for in the field's
        // error text at the end.
        m_clinic.fx.medical.setResponse(QStringLiteral("/setStaffPassword"), {403, {}, "not an administrator"});
        screens::StaffScreen staff(admin, *m_clinic.locale);
        staff.resize(800, 600);
        staff.show();
        QTRY_VERIFY(!staff.isLoading());
        // Copied out of the dialog because the check comes after the click has returned, when the
        // dialog is closed.
        QString shown;
        onNextDialog<screens::StaffPasswordDialog>([&](screens::StaffPasswordDialog* d) {
            d->field()->setText(QStringLiteral("654321"));
            d->save();
            QTRY_VERIFY(!d->saveButton()->isBusy());
            shown = d->field()->errorText();
            QVERIFY(d->isVisible()); // keeps what was typed
            QCOMPARE(d->field()->text(), QStringLiteral("654321"));
            // A refused save keeps the dialog open, so the test closes it itself.
            d->reject();
        });
        clickAction(staff, doctor->id, StaffCardDelegate::Action::ChangePassword);
        // Looks for the two parts and not for a whole sentence, so the wording around them may
        // change.
        QVERIFY2(shown.contains(QStringLiteral("403")) && shown.contains(QStringLiteral("not an administrator")),
                 qPrintable(shown));
    }

    // An action refused for the signed-in role says so, not that something went wrong, and changes nothing:
    // here the administrator's own record was turned into a doctor's behind the open screen.
    void refusedRemovalSaysNoPermission()
    {
        const auto admin = m_clinic.makeAdmin(true);
        const services::AuthService auth;
        const auto doctor = testing_support::waitFor(auth.createUser(
            QStringLiteral("Doc"), QStringLiteral("doc@clinic.test"), QStringLiteral("123456"), QStringLiteral("doctor")));
        // The screen is loaded before the role changes, so its cards still offer removal and the
        // refusal has to come from the attempt itself.
        screens::StaffScreen staff(admin, *m_clinic.locale);
        staff.resize(800, 600);
        staff.show();
        QTRY_VERIFY(!staff.isLoading());
        cloud::Database db = cloud::CloudApp::find()->database();
        const cloud::ValueMap demoted {{QStringLiteral("role"), QStringLiteral("doctor")}};
        // Merging changes only the role; a plain set would replace the whole record and drop its
        // other fields.
        testing_support::waitFor(db.doc(QStringLiteral("users/") + admin.id).set(demoted, cloud::SetOptions::merge()));

        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->confirmButton()->click(); });
        clickAction(staff, doctor->id, StaffCardDelegate::Action::RemoveAccess);
        QTRY_VERIFY(widgets::MessageBar::current(&staff));
        QCOMPARE(widgets::MessageBar::current(&staff)->text(), m_clinic.strings().noPermission());
        // The message alone would not prove that nothing happened, so the doctor's record is read
        // back from the database.
        QVERIFY(testing_support::waitFor(db.doc(QStringLiteral("users/") + doctor->id).get()).exists());
    }

    void failedLoadShowsTheFailureText()
    {
        const auto admin = m_clinic.makeAdmin(true);
        // Turned on only after the administrator exists, because creating and signing in that
        // account need the database.
        cloud::CloudApp::find()->database().setSimulatedFailure(QStringLiteral("unavailable"));
        screens::StaffScreen staff(admin, *m_clinic.locale);
        staff.show();
        QTRY_VERIFY(!staff.isLoading());
        // Loading also ends when it fails, so isLoading() alone cannot tell the two outcomes
        // apart.
        QVERIFY(staff.loadFailed());
        // Found by object name: the label must keep the name "staffFailure" for this lookup to
        // work.
        QVERIFY(staff.findChild<QLabel*>(QStringLiteral("staffFailure"))->isVisible());
        QVERIFY(!staff.listView()->isVisible());
        // A failed load takes away the list but not the means to add staff.
        QVERIFY(staff.createButton()->isEnabled());
        cloud::CloudApp::find()->database().setSimulatedFailure(std::nullopt);
    }
};

// The moc file is included after this line because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit; Qt Test finds the private slots through it.
ORVANE_TEST(StaffScreenTest)
#include "staff_screen_test.moc"
