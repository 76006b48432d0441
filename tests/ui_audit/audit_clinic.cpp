/*
 * Builds a populated clinic for interface checks and takes it down again. Opening clears the state
 * that services keep for the whole process, then makes the cloud app, database, locale and host
 * widget, and fills the database last. The seeding ties queue entries, fees, treatments, a visit,
 * a sale and charted teeth to the patients it has just added, with the most detail on the first
 * one, and keeps the patients, queue entries and treatments in members. Language, edition and host
 * size can then be switched on the open clinic without seeding again. Closing also runs from the
 * destructor.
 */
#include "ui_audit/audit_clinic.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "branding/brand.h"
#include "config/clinic_features.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/auth_service.h"
#include "services/money/pricing_service.h"
#include "services/money/sale_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/clinic_config_cache.h"
#include "services/treatments/tooth_chart_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/visit_service.h"
#include "support/staff_accounts.h"
#include "support/wait_for.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"

#include <QDateTime>

namespace uiaudit {

namespace {

// Points at string literals, which live as long as the program. The name is UTF-16 and is read
// with fromUtf16; the number and phone are plain Latin-1.
struct SeedPatient {
    const char16_t* name;
    const char* number;
    const char* phone;
};

// Names as long as real ones get: four-part Arabic names, Kurdish names with their own letters, one Latin.
const SeedPatient kPatients[] = {
    {u"عبد الرحمن محمد صالح عبد الكريم الجبوري", "P-25120001", "07705556677"},
    {u"ئاراس کەمال عەبدولڕەحمان حەمە ئەمین", "P-25120002", "07501234567"},
    {u"زينب عبد الكريم حسين علي العبيدي", "P-25120003", "07801112233"},
    {u"هێڤین ئەحمەد عەبدولقادر مستەفا", "P-25120004", "07709998877"},
    {u"Layla Hassan Abdulrahman", "P-25120005", "07514445566"},
    {u"محمد جاسم", "P-25120006", "07724443322"},
};

} // namespace

// The same table row as the first seeded patient, the one with the fullest record. It reads only
// the constant table, so no open clinic is needed.
QString AuditClinic::longName()
{
    return QString::fromUtf16(kPatients[0].name);
}

// Unlike the Arabic name, this one has letters that Arabic itself lacks, such as ڕ and ە, so it
// also tries the font's Kurdish glyphs.
QString AuditClinic::longKurdish()
{
    return QString::fromUtf16(kPatients[1].name);
}

AuditClinic::AuditClinic() = default;

// Harmless after an explicit close(): the locale and app are null by then, so the steps that
// depend on them are skipped.
AuditClinic::~AuditClinic()
{
    close();
}

void AuditClinic::open()
{
    // Apps, sign-in state, prices, settings and the procedure catalogue are held per process, not
    // per clinic. They are cleared before the new app exists, so nothing cached from an earlier
    // clinic answers for this one.
    cloud::CloudApp::deleteAllApps();
    services::AuthService::resetProcessState();
    services::PricingService::resetProcessState();
    services::ClinicConfigCache::clear();
    services::TreatmentService::clearCatalogCache();
    ClinicFeatures::proceduresEnabled = true;
    // As a clinic's set-up starts: the quick procedure page is on until the clinic turns it off.
    ClinicFeatures::quickProcedureEnabled = true;
    ClinicFeatures::receptionCollectsOnly = false;
    // Comes after the flags are assigned, so whatever it sets off sees the complete set.
    ClinicFeatures::published();
    app = &cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()));
    db = app->database();
    // The locale has to exist before useEdition(), which builds a theme for the current language.
    // close() respects the same order by calling it only while there is a locale.
    locale = std::make_unique<l10n::LocaleProvider>();
    useEdition(false);
    // The host has no parent, so close() must delete it.
    m_host = new QWidget;
    m_host->setObjectName(QStringLiteral("auditHost"));
    // Last, because it needs both the app and the database.
    seed();
}

void AuditClinic::close()
{
    // The host goes first, and its child widgets with it, while the locale, database and app they
    // may still use are alive.
    delete m_host.data();
    // Returns the process to the medical edition and its colours while the locale is still there
    // to theme with. Skipped for a clinic that was never opened or is already closed.
    if (locale)
        useEdition(false);
    locale.reset();
    // The database handle is let go before the app it came from is deleted. The app pointer is
    // only cleared, since CloudApp owns the object.
    db = {};
    if (app) {
        app = nullptr;
        cloud::CloudApp::deleteAllApps();
    }
    ClinicFeatures::proceduresEnabled = false;
    ClinicFeatures::quickProcedureEnabled = false;
    ClinicFeatures::published();
    services::ClinicConfigCache::clear();
    services::PricingService::resetProcessState();
}

// Needs an open clinic, as it uses the locale and the host. The scale is remembered so that a
// later change of edition builds its theme at the same text size. The direction is read after
// setLocale(), and child widgets inherit it from the host unless they set their own.
void AuditClinic::useLanguage(const QString& code, double textScale)
{
    locale->setLocale(code);
    m_textScale = textScale;
    theme::AppTheme::apply(theme::AppTheme::themeFor(code, textScale));
    m_host->setLayoutDirection(locale->textDirection());
}

void AuditClinic::useEdition(bool dental)
{
    // The edition is set before the default palette is looked up below, because the palette
    // follows from it. The flags are published on every call, even when the palette turns out to
    // be unchanged.
    Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
    ClinicFeatures::published();
    // In the colours a clinic of that edition sees until it picks others; the theme's application palette is
    // made from them, so it is made again. Only on a change: the theme restyles every widget there is.
    const theme::AppPalette& palette = theme::paletteById(Brand::defaultPaletteId());
    // Asking for the dental edition twice in a row stops here the second time.
    if (palette.id == m_paletteId)
        return;
    m_paletteId = palette.id;
    AppColors::apply(palette.colors);
    theme::AppTheme::apply(theme::AppTheme::themeFor(language(), m_textScale));
}

// Resized before it is shown, so the first layout already has the wanted size. On a host that is
// already visible, show() changes nothing.
void AuditClinic::setHostSize(const QSize& size)
{
    m_host->resize(size);
    m_host->show();
}

// Expects the patients, entries and treatments lists to be empty: the first patient is recognised
// by the empty list, and the queue loop picks statuses by position in it. The records are written
// in order of need, patients before whatever carries their ids, and each write here is waited for,
// so the data is in place when open() returns.
void AuditClinic::seed()
{
    const QString doctorName = QStringLiteral("د. عبد الله حسين الموسوي");
    doctor.id = testing_support::addStaff(*app, QStringLiteral("doctor@clinic.test"), QStringLiteral("secret-123"),
                                          QStringLiteral("doctor"), doctorName);
    const QString adminId = testing_support::addStaff(*app, QStringLiteral("admin@clinic.test"),
                                                      QStringLiteral("secret-123"), QStringLiteral("admin"),
                                                      QStringLiteral("د. سارا أحمد عبد الوهاب"));
    // Signs in once both accounts exist; the writes that follow are made with the admin signed in.
    testing_support::waitFor(
        app->directory().signInWithEmailAndPassword(QStringLiteral("admin@clinic.test"), QStringLiteral("secret-123")));
    admin.id = adminId;
    admin.email = QStringLiteral("admin@clinic.test");
    admin.displayName = QStringLiteral("د. سارا أحمد عبد الوهاب");
    admin.role = QStringLiteral("admin");
    doctor.displayName = doctorName;
    doctor.role = QStringLiteral("doctor");

    testing_support::waitFor(db.doc(QStringLiteral("clinic_settings/pricing"))
                                 .set({{QStringLiteral("visitPrice"), kBigAmount},
                                       {QStringLiteral("currency"), QStringLiteral("IQD")}}));
    // Merged, unlike the pricing and display documents, so other fields already in config stay.
    testing_support::waitFor(db.doc(QStringLiteral("clinic_settings/config"))
                                 .set({{QStringLiteral("registrationEnabled"), true}}, cloud::SetOptions::merge()));
    // The waiting-room display switched on, with full names and a message, so that it shows its whole page.
    testing_support::waitFor(
        db.doc(QStringLiteral("clinic_settings/display"))
            .set({ { QStringLiteral("enabled"), true }, { QStringLiteral("nameMode"), QStringLiteral("full") },
                { QStringLiteral("messages"),
                    cloud::ValueList { cloud::ValueMap { { QStringLiteral("title"), QStringLiteral("أوقات العمل") },
                        { QStringLiteral("body"), QStringLiteral("من السبت إلى الخميس") } } } } }));

    const services::PatientService patientService(db);
    for (const SeedPatient& seed : kPatients) {
        models::Patient p;
        p.fullName = QString::fromUtf16(seed.name);
        p.patientNumber = QString::fromLatin1(seed.number);
        p.phone = QString::fromLatin1(seed.phone);
        // True only for the first patient, who gets the medical details and a visit price of their
        // own. The others stay sparse, which gives the screens both full and nearly empty records.
        if (patients.isEmpty()) {
            p.bloodType = QStringLiteral("O+");
            p.dateOfBirth = QStringLiteral("1984-03-15");
            p.gender = QStringLiteral("male");
            p.allergies = {QStringLiteral("بنسلين"), QStringLiteral("Aspirin")};
            p.chronicConditions = {QStringLiteral("ارتفاع ضغط الدم")};
            p.visitPrice = kBigAmount;
        }
        // Keeps the patient that the service hands back, because the records below need its id.
        patients.append(testing_support::waitFor(patientService.addPatient(p)));
    }

    // A patient without a phone: a list row of one line.
    models::Patient noPhone;
    // Left out of the patients list on purpose of the loops below: this patient gets no queue
    // entry and no fee, and the statuses still match the list one to one.
    noPhone.fullName = QStringLiteral("شیلان عەبدولڕەحمان مەحمود حەمە ساڵح");
    noPhone.patientNumber = QStringLiteral("P-25120007");
    testing_support::waitFor(patientService.addPatient(noPhone));

    // One local date for the queue, the fees and the sale, so they all fall on the same day.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // One status for each row of kPatients, taken by index. A name added there needs a status
    // here, or the loop reads past the end.
    const char* statuses[] = {"in_progress", "waiting", "waiting", "completed", "no_show", "waiting"};
    for (int i = 0; i < patients.size(); ++i) {
        const models::Patient& p = patients.at(i);
        // Positions count from 1. Appointments are an hour apart and padded to two digits: i = 0
        // gives 09:00 and i = 5 gives 14:00. The clock's milliseconds are multiplied by 1000
        // because the timestamp is given in microseconds.
        cloud::ValueMap m{{QStringLiteral("patientId"), p.id},
                          {QStringLiteral("patientName"), p.fullName},
                          {QStringLiteral("patientNumber"), p.patientNumber},
                          {QStringLiteral("phone"), p.phone},
                          {QStringLiteral("status"), QString::fromLatin1(statuses[i])},
                          {QStringLiteral("stage"), QStringLiteral("queue")},
                          {QStringLiteral("position"), i + 1},
                          {QStringLiteral("date"), today},
                          {QStringLiteral("appointmentTime"), QStringLiteral("%1:00").arg(9 + i, 2, 10, QLatin1Char('0'))},
                          {QStringLiteral("doctorName"), doctorName},
                          {QStringLiteral("addedAt"), cloud::Timestamp{QDateTime::currentMSecsSinceEpoch() * 1000}}};
        // Only the third entry, a waiting one, is a follow-up; the others don't have the field at
        // all.
        if (i == 2)
            m.insert(QStringLiteral("followUp"), true);
        const QString id = QStringLiteral("entry-%1").arg(i + 1);
        testing_support::waitFor(db.collection(QStringLiteral("queue")).doc(id).set(m));
        // Built from the map just written instead of being read back, so the member and the stored
        // document hold the same fields.
        entries.append(models::QueueEntry::fromFirestore(id, m));
        // Each entry gets a visit fee whatever its status, numbered like the entry: fee-1 goes
        // with entry-1.
        testing_support::waitFor(db.collection(QStringLiteral("payments")).doc(QStringLiteral("fee-%1").arg(i + 1)).set(
            {{QStringLiteral("patientId"), p.id},
             {QStringLiteral("patientName"), p.fullName},
             {QStringLiteral("type"), QStringLiteral("visit")},
             {QStringLiteral("date"), today},
             {QStringLiteral("amount"), kBigAmount},
             {QStringLiteral("currency"), QStringLiteral("IQD")}}));
    }

    const services::TreatmentService treatmentService(db);
    const QStringList procedures{QStringLiteral("حشوة تجميلية ضوئية للأسنان الأمامية"), QStringLiteral("Root canal treatment")};
    for (const QString& name : procedures) {
        models::Treatment t;
        t.patientId = patients.first().id;
        t.procedureCode = QStringLiteral("RCT-01");
        t.procedureName = name;
        // Price and discount give a long figure even after the subtraction: 2,750,000 less 250,000
        // is 2,500,000.
        t.price = 2750000;
        t.discount = 250000;
        t.toothNumbers = {11, 21};
        t.status = models::TreatmentStatus::completed;
        t.completedAt = QDateTime::currentDateTime();
        t.doctorName = doctorName;
        treatments.append(testing_support::waitFor(treatmentService.addTreatment(t)));
    }

    // The record's visit: a note and a medicine, the vital signs, the diagnosis and prescription.
    const services::VisitService visitService(db);
    models::VisitItem note;
    note.type = models::VisitItemType::note;
    note.title = QStringLiteral("ملاحظة");
    note.textContent = QStringLiteral("ألم في الضرس العلوي الأيمن منذ ثلاثة أيام مع تورم خفيف في اللثة");
    models::VisitItem medicine;
    medicine.type = models::VisitItemType::medicine;
    medicine.title = QStringLiteral("Amoxicillin 500 mg");
    medicine.textContent = QStringLiteral("1 × 3 لمدة 7 أيام");
    models::VitalSigns vitals;
    vitals.bloodPressureSystolic = 135;
    vitals.bloodPressureDiastolic = 85;
    vitals.pulse = 78;
    vitals.temperature = 37.2;
    // Dated three days back at 10:30, so it stands as an earlier visit beside today's queue entry
    // for the same patient.
    const models::Visit visit = testing_support::waitFor(visitService.createVisit(
        doctor.id, patients.first().id, {note, medicine}, vitals, QDateTime(QDate::currentDate().addDays(-3), QTime(10, 30))));
    // Diagnosis and prescription are added by an update, which needs the id of the visit created
    // above.
    testing_support::waitFor(visitService.updateVisit(
        patients.first().id, visit.id,
        {{QStringLiteral("diagnosis"), QStringLiteral("التهاب لب السن الحاد")},
         {QStringLiteral("prescription"), QStringLiteral("Amoxicillin 500 mg, Ibuprofen 400 mg")}}));

    // The money page's sales: a 7-digit sale with a long name, part paid.
    models::Sale sale;
    // The sale carries its own copy of the name and phone beside the patient's id. Its single line
    // comes to 1 × 4,750,000.
    sale.patientId = patients.first().id;
    sale.patientName = patients.first().fullName;
    sale.phone = patients.first().phone;
    sale.invoiceNumber = QStringLiteral("INV-2512-0001");
    sale.method = models::SaleMethods::installments;
    sale.date = today;
    sale.createdBy = adminId;
    models::SaleItem item;
    item.name = QStringLiteral("طقم أسنان كامل");
    item.quantity = 1;
    item.unitPrice = 4750000;
    sale.items = {item};
    testing_support::waitFor(services::SaleService(db).createSale(sale));

    // A charted mouth for the tooth screens.
    const services::ToothChartService chartService(db);
    // Five different statuses, with at least one tooth in each quadrant: 11 and 16, 26, 36, and
    // 47.
    const std::pair<int, models::ToothStatus> teeth[] = {{11, models::ToothStatus::crown},
                                                         {16, models::ToothStatus::rootCanal},
                                                         {26, models::ToothStatus::caries},
                                                         {36, models::ToothStatus::missing},
                                                         {47, models::ToothStatus::filled}};
    for (const auto& [tooth, status] : teeth) {
        models::ToothRecord record;
        record.status = status;
        // Only fillings and caries are given surfaces, so 26 and 47 get mesial and occlusal while
        // 11, 16 and 36 are charted as whole teeth. The note goes on all five, the missing one
        // included.
        if (status == models::ToothStatus::filled || status == models::ToothStatus::caries)
            record.surfaces = {models::ToothSurface::mesial, models::ToothSurface::occlusal};
        record.note = QStringLiteral("حساسية عند البرودة");
        testing_support::waitFor(chartService.saveTooth(patients.first().id, tooth, record));
    }
}

} // namespace uiaudit
