/*
 * Tests that an open screen picks up a write made elsewhere in the clinic without being told to
 * reload. A table of named rows pairs a screen with a write and a condition that holds once the
 * write is visible. For each row a fresh clinic is filled, the screen is opened and its first
 * reads are awaited; only then is the write made, through a second app on the same project or by a
 * separate process, and the condition polled. A last test covers the settings page while it holds
 * unsaved typing.
 */
#include "config/clinic_features.h"
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/booking.h"
#include "models/dental_procedure.h"
#include "models/lab_test.h"
#include "models/sale.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/set_options.h"
#include "platform/storage/app_folders.h"
#include "screens/appointments/calendar_screen.h"
#include "screens/appointments/recall_screen.h"
#include "screens/lab/lab_dashboard_screen.h"
#include "screens/money/purchases_screen.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/patient_record/visit_timeline.h"
#include "screens/patients/patients_screen.h"
#include "screens/procedures/procedure_catalog_screen.h"
#include "screens/procedures/procedures_screen.h"
#include "screens/queue/current_patient_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/staff/staff_screen.h"
#include "services/money/sale_service.h"
#include "services/patients/patient_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/visit_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_list_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// Takes the day from the application's own clock, so the records written here fall on the same
// today that code using that clock sees.
QString todayKey()
{
    return utils::Clock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// One screen open on the clinic, with what the rows look at.
struct OpenScreens {
    // open() fills just the one pointer that belongs to the chosen Screen and leaves the others
    // null. A row's shown function may therefore dereference only the screen its row names. The
    // pointers own the widgets, which go away with this struct at the end of the test.
    std::unique_ptr<screens::PatientDetailScreen> record;
    std::unique_ptr<screens::CurrentPatientScreen> doctor;
    std::unique_ptr<screens::PurchasesScreen> money;
    std::unique_ptr<screens::StaffScreen> staff;
    std::unique_ptr<screens::CalendarScreen> calendar;
    std::unique_ptr<screens::RecallScreen> recall;
    std::unique_ptr<screens::LabDashboardScreen> lab;
    std::unique_ptr<screens::PatientsScreen> patients;
    std::unique_ptr<screens::ProcedureCatalogScreen> catalog;
    std::unique_ptr<screens::SettingsScreen> settings;
    std::unique_ptr<screens::ProceduresScreen> procedures;
};

// A new value needs a case in both open() and loaded(): without the first there is no widget to
// show, without the second the wait for loading can only time out.
enum class Screen { record, doctor, money, staff, calendar, recall, lab, patients, catalog, settings, procedures };

// Where the change comes from: a second client of the clinic in this process (a second window, or a
// computer on the clinic's server), or another program writing into the clinic's embedded file.
enum class Writer { client, process };

// Both databases belong to one project: the screens and the starting data use here, the client
// writes use elsewhere. The ids are filled in by openClinic(), except entryId, which is fixed in
// advance because the queue entry is stored under a name chosen here.
struct Clinic {
    cloud::Database here;
    cloud::Database elsewhere;
    QString projectId;
    QString patientId;
    QString visitId;
    QString entryId = QStringLiteral("entry-1");
};

// Only one of fields and write is set in a row, matching its writer. The other is an empty
// std::function, and calling it would throw std::bad_function_call.
struct Row {
    Screen screen;
    Writer writer;
    // For a process: the document and the text fields merged into it; for a client: the write itself.
    std::function<std::pair<QString, QJsonObject>(const Clinic&)> fields;
    std::function<void(const Clinic&)> write;
    // Polled again and again until it is true or time runs out, so it must have no side effects
    // and must cope with a screen that is still between two states.
    std::function<bool(const Clinic&, const OpenScreens&)> shown;
};

// One item at 40000, sold on loan, so the whole 40000 stays owed. The record row expects exactly
// that sum as the outstanding sales.
models::Sale loanSale(const Clinic& c)
{
    models::Sale s;
    s.patientId = c.patientId;
    s.patientName = QStringLiteral("Layla Hassan");
    s.method = models::SaleMethods::loan;
    s.date = todayKey();
    models::SaleItem item;
    item.name = QStringLiteral("Retainer");
    item.quantity = 1;
    item.unitPrice = 40000;
    s.items = {item};
    return s;
}

// A follow-up is stored without a time slot, an ordinary booking at 10:00. The document name is
// fixed, so a second call within one clinic would overwrite the first booking instead of adding
// one.
void putBooking(const Clinic& c, bool followUp)
{
    models::Booking b;
    b.title = QStringLiteral("Check-up");
    b.date = todayKey();
    b.timeSlot = followUp ? QString() : QStringLiteral("10:00");
    b.isFollowUp = followUp;
    b.patientId = c.patientId;
    b.patientName = QStringLiteral("Layla Hassan");
    cloudtest::await(c.elsewhere.collection(QStringLiteral("bookings")).doc(QStringLiteral("booking-1")).set(b.toMap()));
}

// The visit price field as the settings page shows it (a page built again replaces the field).
QList<QLineEdit*> visitPriceFields(const screens::SettingsScreen& page)
{
    // The search goes through all descendants and returns a list, because an old field and its
    // replacement may both be found while the page is being rebuilt.
    return page.findChildren<QLineEdit*>(QStringLiteral("settings-visit-price"));
}

// Every field found must show the text, so a leftover old value keeps the answer false. The test
// for an empty list is needed because all_of is true for no elements, which would pass a page with
// no price field at all.
bool showsVisitPrice(const screens::SettingsScreen& page, const QString& text)
{
    const QList<QLineEdit*> fields = visitPriceFields(page);
    return !fields.isEmpty() && std::all_of(fields.cbegin(), fields.cend(), [&text](QLineEdit* f) { return f->text() == text; });
}

// Merging changes these two fields and leaves whatever else the pricing document holds.
void storeVisitPrice(const Clinic& c, double price)
{
    cloudtest::await(c.elsewhere.doc(QStringLiteral("clinic_settings/pricing"))
                         .set({{QStringLiteral("visitPrice"), price}, {QStringLiteral("currency"), QStringLiteral("IQD")}},
                              cloud::SetOptions::merge()));
}

// Built on the first call and kept for the whole run. The key is both the name QTest prints and
// the way back to the row, so names must be unique: a later entry with the same name would replace
// the earlier one.
const QHash<QString, Row>& rows()
{
    using C = const Clinic&;
    using S = const OpenScreens&;
    // Each row reads in the order of the struct: screen, writer, fields, write, shown. The empty
    // braces stand for the function that the row's writer does not use.
    static const QHash<QString, Row> all{
        {QStringLiteral("record: a visit's note edited"),
         {Screen::record, Writer::client, {},
          [](C c) {
              // Changes the visit that openClinic() left with "Old note", so the new text cannot
              // have been on the screen before this write.
              cloudtest::await(services::VisitService(c.elsewhere)
                              .updateVisit(c.patientId, c.visitId, {{QStringLiteral("diagnosis"), QStringLiteral("New note")}}));
          },
          [](C, S s) { return s.record->todayVisit() && s.record->todayVisit()->diagnosis == QStringLiteral("New note"); }}},
        {QStringLiteral("record: a visit's note edited by another program"),
         {Screen::record, Writer::process,
          [](C c) {
              // The other program knows no services or models, so the row hands it a plain
              // document path and the one field to merge into it.
              return std::pair(QStringLiteral("patients/%1/visits/%2").arg(c.patientId, c.visitId),
                               QJsonObject{{QStringLiteral("diagnosis"), QStringLiteral("New note")}});
          },
          {},
          [](C, S s) { return s.record->todayVisit() && s.record->todayVisit()->diagnosis == QStringLiteral("New note"); }}},
        {QStringLiteral("record: an old visit added"),
         {Screen::record, Writer::client, {},
          [](C c) {
              // Dated 30 days back, so that it joins the timeline without taking the place of
              // today's visit. The expected total of 2 is this visit and the one from
              // openClinic().
              cloudtest::await(services::VisitService(c.elsewhere)
                              .createVisit(QStringLiteral("dr"), c.patientId, {}, std::nullopt,
                                           utils::Clock::now().addDays(-30)));
          },
          [](C, S s) { return s.record->timelineModel()->totalEntries() == 2; }}},
        {QStringLiteral("record: the plan's procedure done, the balance owed"),
         {Screen::record, Writer::client, {},
          [](C c) { moneytest::putTreatment(c.elsewhere, c.patientId, QStringLiteral("D1 25000"), false); },
          [](C, S s) { return s.record->treatmentBalance() == 25000; }}},
        {QStringLiteral("record: a sale owed"),
         {Screen::record, Writer::client, {},
          [](C c) { cloudtest::await(services::SaleService(c.elsewhere).createSale(loanSale(c))); },
          [](C, S s) { return s.record->salesOutstanding() == 40000; }}},
        {QStringLiteral("record: the patient's name corrected"),
         {Screen::record, Writer::client, {},
          [](C c) {
              // Updates the one field in place; the patient's phone and the rest of the document
              // stay as they were registered.
              cloudtest::await(c.elsewhere.doc(QStringLiteral("patients/") + c.patientId)
                              .update(cloud::ValueMap{{QStringLiteral("fullName"), QStringLiteral("Layla H. Saleh")}}));
          },
          [](C, S s) { return s.record->patient().fullName == QStringLiteral("Layla H. Saleh"); }}},
        {QStringLiteral("doctor's card: today's visit edited"),
         {Screen::doctor, Writer::client, {},
          [](C c) {
              cloudtest::await(services::VisitService(c.elsewhere)
                              .updateVisit(c.patientId, c.visitId, {{QStringLiteral("diagnosis"), QStringLiteral("New note")}}));
          },
          [](C c, S s) {
              // The card may have no details yet, and details may have no visit, so both are
              // tested before use. The note and the diagnosis of today's visit are compared
              // separately because the card holds the text in both places.
              const auto details = s.doctor->detailsFor(c.entryId);
              return details && details->note == QStringLiteral("New note") && details->todayVisit
                  && details->todayVisit->diagnosis == QStringLiteral("New note");
          }}},
        {QStringLiteral("doctor's card: today's visit edited by another program"),
         {Screen::doctor, Writer::process,
          [](C c) {
              return std::pair(QStringLiteral("patients/%1/visits/%2").arg(c.patientId, c.visitId),
                               QJsonObject{{QStringLiteral("diagnosis"), QStringLiteral("New note")}});
          },
          {},
          [](C c, S s) {
              const auto details = s.doctor->detailsFor(c.entryId);
              return details && details->note == QStringLiteral("New note");
          }}},
        {QStringLiteral("money: a payment taken"),
         {Screen::money, Writer::client, {},
          [](C c) {
              // The date must be today's and the clinic starts without payments, so one payment
              // found and an income of 15000 can only come from this write.
              cloudtest::await(c.elsewhere.collection(QStringLiteral("payments"))
                              .doc(QStringLiteral("pay-1"))
                              .set({{QStringLiteral("patientId"), c.patientId},
                                    {QStringLiteral("patientName"), QStringLiteral("Layla Hassan")},
                                    {QStringLiteral("amount"), 15000.0},
                                    {QStringLiteral("type"), QStringLiteral("visit")},
                                    {QStringLiteral("date"), todayKey()}}));
          },
          [](C, S s) { return s.money->foundPayments().size() == 1 && s.money->income() == 15000; }}},
        {QStringLiteral("money: a purchase recorded"),
         {Screen::money, Writer::client, {},
          [](C c) {
              // The counterpart for money going out: a single expense of 7000 dated today has to
              // appear in the list and in the sum spent.
              cloudtest::await(c.elsewhere.collection(QStringLiteral("expenses"))
                              .doc(QStringLiteral("exp-1"))
                              .set({{QStringLiteral("title"), QStringLiteral("Gloves")},
                                    {QStringLiteral("amount"), 7000.0},
                                    {QStringLiteral("date"), todayKey()}}));
          },
          [](C, S s) { return s.money->foundPurchases().size() == 1 && s.money->spent() == 7000; }}},
        {QStringLiteral("money: a sale made"),
         {Screen::money, Writer::client, {},
          [](C c) { cloudtest::await(services::SaleService(c.elsewhere).createSale(loanSale(c))); },
          [](C, S s) { return s.money->foundSales().size() == 1; }}},
        {QStringLiteral("staff: a staff member added"),
         {Screen::staff, Writer::client, {},
          [](C c) {
              cloudtest::await(c.elsewhere.collection(QStringLiteral("users"))
                              .doc(QStringLiteral("new-doctor"))
                              .set({{QStringLiteral("email"), QStringLiteral("new@clinic.test")},
                                    {QStringLiteral("displayName"), QStringLiteral("Dr New")},
                                    {QStringLiteral("role"), QStringLiteral("doctor")}}));
          },
          [](C, S s) {
              // The list already has someone in it when the write is made, as loaded() waits for
              // that, so the new member is looked for by name instead of by count.
              for (const models::AppUser& u : s.staff->users())
                  if (u.displayName == QStringLiteral("Dr New"))
                      return true;
              return false;
          }}},
        {QStringLiteral("calendar: a booking made"),
         {Screen::calendar, Writer::client, {}, [](C c) { putBooking(c, false); },
          [](C, S s) { return s.calendar->selectedEvents().size() == 1 && s.calendar->events().size() == 1; }}},
        {QStringLiteral("recall: a follow-up booked"),
         {Screen::recall, Writer::client, {}, [](C c) { putBooking(c, true); },
          [](C, S s) { return s.recall->followUps().size() == 1; }}},
        {QStringLiteral("lab dashboard: a test ordered"),
         {Screen::lab, Writer::client, {},
          [](C c) {
              // The dashboard is known to be empty before this write, so a pending count of 1 is
              // this test and nothing else.
              models::LabTest test;
              test.patientId = c.patientId;
              test.testName = QStringLiteral("CBC");
              test.orderedAt = utils::Clock::now();
              cloudtest::await(c.elsewhere.collection(QStringLiteral("patients/%1/lab_tests").arg(c.patientId))
                                   .doc(QStringLiteral("lab-1"))
                                   .set(test.toMap()));
          },
          [](C, S s) { return s.lab->pendingCount() == 1; }}},
        {QStringLiteral("patients: a patient registered"),
         {Screen::patients, Writer::client, {},
          [](C c) {
              // openClinic() registers one patient and loaded() waits until the list shows exactly
              // that one, so this registration takes the count from 1 to 2.
              models::Patient patient;
              patient.fullName = QStringLiteral("Aram Karim");
              patient.phone = QStringLiteral("07701112233");
              cloudtest::await(services::PatientService(c.elsewhere).addPatient(patient));
          },
          [](C, S s) { return s.patients->controller()->model()->patients().size() == 2; }}},
        {QStringLiteral("price list: a procedure added"),
         {Screen::catalog, Writer::client, {},
          [](C c) {
              models::DentalProcedure entry;
              entry.code = QStringLiteral("whitening_1");
              entry.name = QStringLiteral("Whitening");
              entry.defaultPrice = 50000;
              // The catalog is saved as a whole list: the entries are read first and written back
              // together with the new one, so that the save does not leave out those already
              // there.
              const services::TreatmentService treatments(c.elsewhere);
              QList<models::DentalProcedure> entries = cloudtest::await(treatments.getCatalogForEditing());
              entries.append(entry);
              cloudtest::await(treatments.saveCatalog(entries));
          },
          [](C, S s) {
              // Searched by code because the catalog may hold other entries, which would make a
              // fixed count depend on them.
              const QList<models::DentalProcedure>& entries = s.catalog->entries();
              return std::any_of(entries.cbegin(), entries.cend(),
                                 [](const models::DentalProcedure& p) { return p.code == QStringLiteral("whitening_1"); });
          }}},
        {QStringLiteral("settings: the visit price changed"),
         {Screen::settings, Writer::client, {}, [](C c) { storeVisitPrice(c, 30000); },
          [](C, S s) { return showsVisitPrice(*s.settings, QStringLiteral("30000")); }}},
        {QStringLiteral("procedures: a procedure payment taken"),
         {Screen::procedures, Writer::client, {},
          [](C c) {
              // Stored in the same collection as the payment of the money row, but with the type
              // "treatment" instead of "visit". The screen must list exactly this one.
              cloudtest::await(c.elsewhere.collection(QStringLiteral("payments"))
                                   .doc(QStringLiteral("pay-2"))
                                   .set({{QStringLiteral("patientId"), c.patientId},
                                         {QStringLiteral("patientName"), QStringLiteral("Layla Hassan")},
                                         {QStringLiteral("amount"), 20000.0},
                                         {QStringLiteral("type"), QStringLiteral("treatment")},
                                         {QStringLiteral("date"), todayKey()}}));
          },
          [](C, S s) { return s.procedures->listedPayments().size() == 1; }}},
    };
    return all;
}

} // namespace

// Each screen that shows stored data, open in this window, shows a write made elsewhere in the clinic
// without anyone asking it to read again.
class ScreenFollowingTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Refilled by openClinic() for every test, along with the clinic below, so no ids carry over
    // from one row to the next.
    models::AppUser m_admin;
    Clinic m_clinic;

    void openClinic()
    {
        // Clears the apps of the previous test so that the default name can be set up anew. The
        // screens of that test were local to it and are already destroyed by now, which matters
        // because they worked on those apps' data.
        cloud::CloudApp::deleteAllApps();
        cloud::CloudApp& here = moneytest::clinicApp(cloud::CloudApp::defaultName());
        // Starting from a new struct drops the old handles and ids and brings back the preset
        // entryId.
        m_clinic = Clinic();
        m_clinic.here = here.database();
        m_clinic.projectId = here.options().projectId;
        // The second app has a name of its own but is given the first one's project id. Without
        // that shared id it would not be writing into the clinic the screen is showing.
        m_clinic.elsewhere = moneytest::clinicApp(QStringLiteral("elsewhere"), m_clinic.projectId).database();
        m_admin = models::AppUser();
        // The acting admin carries the id of the user signed in to this app. The pointer is used
        // unchecked, so clinicApp() has to leave someone signed in.
        m_admin.id = here.directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Staff admin");
        m_admin.role = QStringLiteral("admin");

        models::Patient patient;
        patient.fullName = QStringLiteral("Layla Hassan");
        patient.phone = QStringLiteral("07701234567");
        // The order of the steps from here on is fixed: the visit needs the patient's id, and the
        // note and the queue entry need the ids made before them. Each write is awaited, so all of
        // it is stored before a screen opens.
        m_clinic.patientId = cloudtest::await(services::PatientService(m_clinic.here).addPatient(patient)).id;
        const services::VisitService visits(m_clinic.here);
        m_clinic.visitId = cloudtest::await(visits.createVisit(m_admin.id, m_clinic.patientId, {}, std::nullopt)).id;
        // This text is the state before the write. loaded() waits for it on the record and the
        // doctor's card, and the rows then replace it with "New note".
        cloudtest::await(visits.updateVisit(m_clinic.patientId, m_clinic.visitId,
                                       {{QStringLiteral("diagnosis"), QStringLiteral("Old note")}}));
        // Puts the patient with the doctor today. The entry is stored under entryId, the key by
        // which the rows ask the doctor's screen for its details.
        cloudtest::await(m_clinic.here.collection(QStringLiteral("queue"))
                        .doc(m_clinic.entryId)
                        .set({{QStringLiteral("patientId"), m_clinic.patientId},
                              {QStringLiteral("patientName"), QStringLiteral("Layla Hassan")},
                              {QStringLiteral("status"), QStringLiteral("in_progress")},
                              {QStringLiteral("stage"), QStringLiteral("queue")},
                              {QStringLiteral("position"), 1},
                              {QStringLiteral("ticketNumber"), QStringLiteral("1001")},
                              {QStringLiteral("date"), todayKey()}}));
    }

    // Builds one screen, shows it and hands it over with its ownership. Returning the struct by
    // value does not move the widget itself, as only the pointer to it is passed on.
    OpenScreens open(Screen screen)
    {
        OpenScreens s;
        QWidget* shown = nullptr;
        switch (screen) {
        case Screen::record: {
            // The result is dereferenced without a test, so openClinic() must have registered the
            // patient first.
            const models::Patient patient =
                *cloudtest::await(services::PatientService(m_clinic.here).getPatient(m_clinic.patientId));
            // This screen, like the staff and lab ones, is not given a database, while the others
            // receive m_clinic.here or a service built on it. That database belongs to the app
            // with the default name.
            s.record = std::make_unique<screens::PatientDetailScreen>(patient, m_admin, m_locale);
            shown = s.record.get();
            break;
        }
        case Screen::doctor:
            s.doctor = std::make_unique<screens::CurrentPatientScreen>(m_admin, m_locale, m_clinic.here,
                                                                       screens::CurrentPatientActions());
            shown = s.doctor.get();
            break;
        case Screen::money:
            s.money = std::make_unique<screens::PurchasesScreen>(m_admin, m_locale, m_clinic.here);
            shown = s.money.get();
            break;
        case Screen::staff:
            s.staff = std::make_unique<screens::StaffScreen>(m_admin, m_locale);
            shown = s.staff.get();
            break;
        case Screen::calendar:
            s.calendar = std::make_unique<screens::CalendarScreen>(m_admin, m_locale, m_clinic.here);
            shown = s.calendar.get();
            break;
        case Screen::recall:
            s.recall = std::make_unique<screens::RecallScreen>(m_admin, m_locale, m_clinic.here);
            shown = s.recall.get();
            break;
        case Screen::lab:
            s.lab = std::make_unique<screens::LabDashboardScreen>(m_admin, m_locale);
            shown = s.lab.get();
            break;
        case Screen::patients:
            s.patients = std::make_unique<screens::PatientsScreen>(m_admin, m_locale, [] {}, nullptr,
                                                                   services::PatientService(m_clinic.here));
            shown = s.patients.get();
            break;
        case Screen::catalog:
            s.catalog = std::make_unique<screens::ProcedureCatalogScreen>(m_admin, m_locale, m_clinic.here);
            shown = s.catalog.get();
            break;
        case Screen::settings:
            s.settings = std::make_unique<screens::SettingsScreen>(false, m_admin, m_locale, m_clinic.here);
            shown = s.settings.get();
            break;
        case Screen::procedures:
            s.procedures = std::make_unique<screens::ProceduresScreen>(m_admin, m_locale, m_clinic.here);
            // The row reads the listed payments, so the payment history has to be the chosen
            // workspace before loading is awaited.
            s.procedures->selectWorkspace(screens::ProceduresScreen::paymentHistory);
            shown = s.procedures.get();
            break;
        }
        shown->resize(1280, 800);
        shown->show();
        return s;
    }

    // What the screen shows once its first reads are in.
    bool loaded(Screen screen, const OpenScreens& s) const
    {
        // Guards the meaning of the whole test. If the write were made before the first reads had
        // finished, those reads could already return the new data, and a screen that follows
        // nothing would pass.
        switch (screen) {
        case Screen::record:
            // Visits and treatments load separately, so both must be in, and the old note must be
            // visible, before the record counts as ready.
            return s.record->visitsState() == screens::PatientDetailScreen::LoadState::loaded
                && s.record->treatmentsState() == screens::PatientDetailScreen::LoadState::loaded
                && s.record->todayVisit() && s.record->todayVisit()->diagnosis == QStringLiteral("Old note");
        case Screen::doctor: {
            const auto details = s.doctor->detailsFor(m_clinic.entryId);
            return details && details->note == QStringLiteral("Old note");
        }
        case Screen::money:
            return !s.money->isLoading() && !s.money->loadFailed();
        case Screen::staff:
            // An empty list without an error is not enough here: the clinic has at least its own
            // user, so the wait goes on until someone is listed.
            return !s.staff->isLoading() && !s.staff->loadFailed() && !s.staff->users().isEmpty();
        case Screen::calendar:
            return !s.calendar->isLoading() && !s.calendar->loadFailed();
        case Screen::recall:
            return !s.recall->isLoading() && !s.recall->loadFailed();
        case Screen::lab:
            // A fresh clinic has no lab tests, so the empty body is the finished state for this
            // screen, not a sign of trouble.
            return s.lab->body() == screens::LabDashboardScreen::Body::empty;
        case Screen::patients:
            return !s.patients->controller()->isLoading() && s.patients->controller()->model()->patients().size() == 1;
        case Screen::catalog:
            return s.catalog->state() == screens::ProcedureCatalogScreen::State::ready;
        case Screen::settings:
            // The pricing read and the price field are both required, since the row compares the
            // text of that field and could not do so before the page is built.
            return !s.settings->isLoading() && s.settings->isLoaded(screens::SettingsScreen::Read::pricing)
                && !visitPriceFields(*s.settings).isEmpty();
        case Screen::procedures:
            return !s.procedures->paymentsLoading() && !s.procedures->paymentsFailed();
        }
        // Reached only with a value that has no case above; the caller's wait then times out
        // instead of going on with a screen nobody checked.
        return false;
    }

private slots:
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        // The record reads the plan's procedures and its balance from them.
        ClinicFeatures::proceduresEnabled = true;
    }
    void cleanupTestCase()
    {
        // The switch is shared by the whole process, so it is turned off again for whatever tests
        // run after this class.
        ClinicFeatures::proceduresEnabled = false;
        cloud::CloudApp::deleteAllApps();
    }

    void writeElsewhereShows_data()
    {
        QTest::addColumn<QString>("row");
        // A QHash gives its keys in no dependable order; sorting them keeps the rows in the same
        // order from run to run.
        QStringList names = rows().keys();
        names.sort();
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << name;
    }

    void writeElsewhereShows()
    {
        QFETCH(QString, row);
        // Only the name travels through QTest's data table, and the row is looked up here.
        // Indexing a const QHash returns a copy, which this reference keeps alive until the end of
        // the test; an unknown name would give an empty row.
        const Row& r = rows()[row];
        if (r.writer == Writer::process && cloudtest::backendName() != QLatin1String("sqlite"))
            QSKIP("another program writes into the clinic's embedded file only");
        // The order matters: data first, then the screen, then the wait for its first reads, and
        // the write only after that.
        openClinic();
        const OpenScreens screens = open(r.screen);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(r.screen, screens), 20000);

        if (r.writer == Writer::client) {
            r.write(m_clinic);
        } else {
            // The other program is told where the data lies, which project and document to change,
            // the fields as compact JSON, and the mode "fields".
            const auto [document, fields] = r.fields(m_clinic);
            QProcess other;
            other.start(QStringLiteral(CLOUD_TEST_WRITER),
                        {platform::AppFolders::overriddenRoot(), m_clinic.projectId, document,
                         QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)), QStringLiteral("fields")});
            // Waiting this way keeps this process's event loop running, so the open screen stays
            // alive meanwhile; QProcess::waitForFinished would block it.
            QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 60000);
            // A failed write is reported here at once, instead of looking like a screen that did
            // not follow.
            QCOMPARE(other.exitCode(), 0);
        }
        // Nobody asks the screen to read again: it follows the write on its own.
        QTRY_VERIFY_WITH_TIMEOUT(r.shown(m_clinic, screens), 10000);
    }

    // A settings page with changes not saved keeps what the person typed when the stored values change
    // elsewhere, and says so; once her changes are saved the page shows what is stored again.
    void settingsBeingEditedKeepTheirTyping()
    {
        openClinic();
        const OpenScreens screens = open(Screen::settings);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(Screen::settings, screens), 20000);
        screens::SettingsScreen& page = *screens.settings;
        // Takes the last match because the search may return several fields. QLineEdit::setText
        // does not emit textEdited, so the page has to notice the change without that signal.
        visitPriceFields(page).constLast()->setText(QStringLiteral("15000"));
        QCOMPARE(page.unsavedGroups().size(), 1);

        // Now three values are in play: the old stored price, 15000 typed but not saved, and 30000
        // stored by the other client.
        storeVisitPrice(m_clinic, 30000);
        // The wait for this flag comes before the check of the field. Checked earlier, the field
        // would still read 15000 simply because the news had not arrived.
        QTRY_VERIFY_WITH_TIMEOUT(page.storedChangedWhileEditing(), 10000);
        QVERIFY(showsVisitPrice(page, QStringLiteral("15000")));
        QCOMPARE(page.unsavedGroups().size(), 1);

        // Saving settles the conflict in favour of the typed value. The field must still read
        // 15000 once the flag and the unsaved group are gone; a page that went back to the other
        // client's 30000 would fail the last check.
        cloudtest::await(page._savePricing());
        QTRY_VERIFY_WITH_TIMEOUT(!page.storedChangedWhileEditing() && page.unsavedGroups().isEmpty(), 10000);
        QVERIFY(showsVisitPrice(page, QStringLiteral("15000")));
    }
};

ORVANE_TEST(ScreenFollowingTest)
#include "screen_following_test.moc"
