// THE LIST OF AUDITED SCREENS AND DIALOGS.
//
// The layout audit (tests/ui_audit, CTest "ui_audit") opens every entry below in ku, ckb, ar and en in every
// case of auditCases() (audit_run.h: 1280x800, 1440x900, 1920x1080), and fails on cut text, widgets outside
// their window, actions behind a sideways scroll bar, left-to-right widgets in right-to-left screens, grids off
// their heads, strips their arrows do not move, messages out of sight and Latin words in right-to-left
// screens (audit_rules.h). Screenshots of every case go to build/ui-audit/.
//
// Registering a new screen or dialog is ONE line in kScreens, built on the audit's clinic (audit_clinic.h:
// patients with long names, today's queue, procedures, the signed-in administrator):
//
//     {"my-screen", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return new MyScreen(c.admin, *c.locale); }},
//     {"my-dialog", AuditedScreen::dialog, [](AuditClinic& c) -> QWidget* { return new MyDialog(c.strings(), c.host()); }},
//
// A page of the shell is best audited inside it: inShell(c, ShellPage::myPage). A dialog takes c.host() as
// its parent. Run one entry alone with: build/tests/ui_audit/test_ui_audit UiAuditTest -- -maxwarnings 0
// with ORVANE_UI_AUDIT_ONLY=my-screen in the environment.
//
// A fault that hurts nobody goes into kKnown at the end of this file, named, with the reason a person is not
// hurt by it: the audit then lets exactly that fault pass. A fault that hurts someone is mended, not listed.

#include "ui_audit/audited_screen.h"
#include "ui_audit/audit_clinic.h"

#include "app/window_start.h"

#include "screens/ai/ai_chat_screen.h"
#include "screens/auth/first_admin_dialog.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/reset_password_dialog.h"
#include "screens/display/queue_display_screen.h"
#include "screens/lab/add_lab_clinic_dialog.h"
#include "screens/lab/lab_clinics_screen.h"
#include "screens/lab/lab_dashboard_screen.h"
#include "screens/money/purchases_screen.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/patients/edit_patient_dialog.h"
#include "screens/procedures/procedure_catalog_screen.h"
#include "screens/procedures/procedure_entry_dialog.h"
#include "screens/procedures/checkout_success_dialog.h"
#include "screens/procedures/quick_procedure_screen.h"
#include "screens/queue/end_of_session_dialog.h"
#include "screens/queue/queue_screen.h"
#include "screens/queue/reception_desk_controller.h"
#include "screens/settings/backup_report_dialog.h"
#include "screens/settings/restore_dialog.h"
#include "screens/settings/clinic_time_dialogs.h"
#include "screens/settings/leave_settings_dialog.h"
#include "screens/settings/settings_group_card.h"
#include "screens/settings/vital_sign_settings_card.h"
#include "screens/shell/shell_screen.h"
#include "screens/staff/create_staff_dialog.h"
#include "screens/staff/give_login_dialog.h"
#include "screens/staff/staff_password_dialog.h"
#include "screens/visits/dictionary_screen.h"
#include "screens/visits/forms_screen.h"
#include "screens/startup/setup_screen.h"
#include "screens/startup/update_required_app.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "support/settle.h"
#include "support/wait_for.h"
#include "widgets/ai/ai_result_dialog.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "widgets/appointments/booking_dialog.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/lab/lab_test_upload_dialog.h"
#include "widgets/lab/order_lab_test_dialog.h"
#include "widgets/money/collect_payment_dialog.h"
#include "widgets/money/collect_total_dialog.h"
#include "widgets/patients/contact_options_sheet.h"
#include "widgets/patients/patient_picker_dialog.h"
#include "widgets/patients/portal_credentials_prompt.h"
#include "widgets/patients/portal_logins_notice.h"
#include "widgets/queue/desk_price_dialog.h"
#include "widgets/queue/queue_add_patient_dialog.h"
#include "widgets/time_picker_dialog.h"
#include "services/treatments/treatment_service.h"
#include "widgets/teeth/dental_tooth_picker.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/teeth/tooth_editor_sheet.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/finish_procedures_dialog.h"
#include "widgets/treatments/past_procedures_sheet.h"
#include "widgets/treatments/treatment_plan_panel.h"
#include "widgets/workspace/collections_dialog.h"
#include "widgets/workspace/new_window_dialog.h"
#include "widgets/workspace/patient_search_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

namespace uiaudit {

namespace {

using screens::ShellPage;

QWidget* inShell(AuditClinic& c, ShellPage page)
{
    auto* shell = new screens::ShellScreen(c.admin, *c.locale, c.db, [] { return []() -> QCoro::Task<void> { co_return; }(); },
                                           [] {});
    shell->setClinicName(QStringLiteral("عيادة الدكتور عبد الله التخصصية"));
    shell->_open(page);
    return shell;
}

// The waiting-room display as its window shows it, titled; at the sizes of the screens a clinic puts in its
// waiting room, from a narrow one standing upright to a television, its window having no smallest size.
QWidget* openDisplay(AuditClinic& c)
{
    auto* display = new screens::QueueDisplayScreen(c.db, c.strings());
    display->setWindowTitle(app::WindowStart::titleFor(app::WindowKind::QueueDisplay, c.strings()));
    return display;
}
// The shell on the shortest screens a clinic uses: the smallest window and a 720 px high one. Its menu then
// scrolls.
const QList<QSize> kShortSizes { { 900, 600 }, { 1280, 720 } };
const QList<QSize> kDisplaySizes { { 1280, 720 }, { 1280, 800 }, { 1920, 1080 }, { 1024, 768 }, { 800, 600 },
    { 580, 720 } };

// The desk with its first patient chosen and the procedures panel open beside the table.
void openDeskPanel(AuditClinic& c, QWidget* shell)
{
    auto* desk = shell->findChild<screens::QueueScreen*>();
    if (!desk)
        return;
    desk->controller()->select(c.entries.first().id);
    desk->controller()->setPanelOpen(true);
}

// Scrolls the scroll area that holds the widget until the widget is in sight.
void scrollIntoSight(QWidget* widget)
{
    QCoreApplication::processEvents();
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(widget, 0, 80);
            return;
        }
    }
}

// The quick procedure page with a patient chosen: the tooth chart and the cart show.
void chooseProcedurePatient(AuditClinic& c, QWidget* shell)
{
    if (auto* quick = shell->findChild<screens::QuickProcedureScreen*>())
        testing_support::waitFor(quick->selectPatient(c.patients.first()));
}

// The dental quick procedure page with a procedure in the cart for a chosen tooth at a large price: the line
// shows its tooth beside the price.
void cartProcedureOnATooth(AuditClinic& c, QWidget* shell)
{
    chooseProcedurePatient(c, shell);
    auto* quick = shell->findChild<screens::QuickProcedureScreen*>();
    if (!quick || quick->catalog().isEmpty())
        return;
    quick->setChosenTooth(36);
    quick->addProcedure(quick->catalog().first());
    quick->setLinePrice(0, AuditClinic::kBigAmount);
    // Laid out first: the line's place in the list is known once the list has settled.
    testing_support::settle(shell);
    scrollIntoSight(shell->findChild<QWidget*>(QStringLiteral("cartLine")));
}

// The money page with its first row chosen: the toolbar then offers the row's actions too.
void chooseFirstPayment(AuditClinic&, QWidget* shell)
{
    auto* money = shell->findChild<screens::PurchasesScreen*>();
    if (money && !money->foundPayments().isEmpty())
        money->select(money->foundPayments().first().id);
}

// The settings page with only its pricing group open, scrolled down to the group's save button (a filled
// button with an icon).
void openPricingGroup(AuditClinic&, QWidget* shell)
{
    for (auto* card : shell->findChildren<screens::SettingsGroupCard*>())
        card->setExpanded(card->id() == QLatin1String("pricing"));
    scrollIntoSight(shell->findChild<QWidget*>(QStringLiteral("settings-save-pricing")));
}

QWidget* settingsPage(AuditClinic& c)
{
    // Which groups are open is kept for the process: each case starts from the page's own first state.
    screens::SettingsGroupCard::forgetExpandedStates();
    return inShell(c, ShellPage::settings);
}

void showSalesTab(AuditClinic&, QWidget* shell)
{
    auto* money = shell->findChild<screens::PurchasesScreen*>();
    if (!money)
        return;
    money->setTab(screens::PurchasesScreen::salesTab);
    if (!money->foundSales().isEmpty())
        money->select(money->foundSales().first().id);
}

// The collect dialog once the monthly switch is on for a part payment: the months row opens under it.
void payPartMonthly(AuditClinic&, QWidget* shown)
{
    auto* dialog = static_cast<widgets::CollectTotalDialog*>(shown);
    dialog->amountEdit()->setText(QStringLiteral("1000000"));
    if (auto* monthly = dialog->findChild<QCheckBox*>(QStringLiteral("collectPayMonthly")))
        monthly->setChecked(true);
}

// A part of the total typed: the switch to pay the rest monthly shows, not yet ticked.
void payPart(AuditClinic&, QWidget* shown)
{
    static_cast<widgets::CollectTotalDialog*>(shown)->amountEdit()->setText(QStringLiteral("1000000"));
}

// The add button pressed with nothing typed: the dialog says what is missing.
void submitEmpty(AuditClinic&, QWidget* shown)
{
    if (auto* add = shown->findChild<QPushButton*>(QStringLiteral("addVitalSignSubmit")))
        add->click();
}

template <class Field>
bool typeInto(QWidget* shown)
{
    for (auto* field : shown->findChildren<Field*>()) {
        if (field->isVisible() && !field->isReadOnly()) {
            field->setFocus();
            field->insertPlainText(QStringLiteral("ب"));
            return true;
        }
    }
    return false;
}

// A letter typed into the first text field that takes one: the edit after which a moved ribbon stays put.
void typeALetter(AuditClinic&, QWidget* shown)
{
    if (!typeInto<QPlainTextEdit>(shown))
        typeInto<QTextEdit>(shown);
}

widgets::TreatmentPlanInputs planOf(AuditClinic& c)
{
    widgets::TreatmentPlanInputs in;
    in.patientId = c.patients.first().id;
    in.patientName = c.patients.first().fullName;
    in.doctorId = c.doctor.id;
    in.doctorName = c.doctor.displayName;
    in.dateOfBirth = c.patients.first().dateOfBirth;
    return in;
}

QCoro::Task<void> noSignOut()
{
    co_return;
}

const QList<AuditedScreen> kScreens = {
    // Windows and pages.
    { "setup", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return new screens::SetupScreen(*c.locale, noSignOut); } },
    { "update-required", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new screens::UpdateRequiredApp(QStringLiteral("http://127.0.0.1/download"), *c.locale);
        } },
    { "sign-in", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return new screens::LoginScreen(*c.locale, [](const models::AppUser&) {}); } },
    { "desk", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::queue); } },
    { "current-patient", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::currentPatient); } },
    { "patients", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::patients); } },
    { "staff", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::staff); } },
    { "patient-record", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new screens::PatientDetailScreen(c.patients.first(), c.admin, *c.locale);
        } },
    { "money", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::purchases); },
        chooseFirstPayment },
    { "calendar", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::calendar); } },
    { "recall", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::followUp); } },
    { "reports", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::reports); } },
    { "procedure-catalog", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return new screens::ProcedureCatalogScreen(c.admin, *c.locale, c.db); } },
    { "quick-procedure", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::quickProcedure); } },
    { "procedures-desk", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::procedures); } },
    { "ai-chat", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return new screens::AiChatScreen(c.patients.first(), c.strings(), c.db); } },
    { "lab-board", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return new screens::LabDashboardScreen(c.admin, *c.locale); } },
    { "lab-clinics", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return new screens::LabClinicsScreen(c.admin, *c.locale); } },
    { "workspace", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new screens::VisitNoteScreen(
                c.strings(), { c.doctor.id, c.patients.first().id, c.patients.first().fullName, {}, {}, {}, {} });
        },
        {}, false, typeALetter },
    { "display", AuditedScreen::window, openDisplay, {}, false, {}, kDisplaySizes },
    { "desk-short", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::queue); }, {},
        false, {}, kShortSizes },
    { "desk-dental-short", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::queue); }, {}, true, {}, kShortSizes },
    { "desk-dental", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::queue); },
        openDeskPanel, true },
    { "money-sales", AuditedScreen::window, [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::purchases); },
        showSalesTab },
    { "quick-procedure-dental", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* { return inShell(c, ShellPage::quickProcedure); }, cartProcedureOnATooth, true },
    { "patient-record-dental", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new screens::PatientDetailScreen(c.patients.first(), c.admin, *c.locale);
        },
        {}, true },
    { "tooth-chart", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::ToothChartPanel(
                c.db, c.strings(), c.patients.first().id, false, c.patients.first().dateOfBirth);
        },
        {}, true },
    { "treatment-plan", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            auto* plan = new widgets::TreatmentPlanPanel(c.db, c.strings(), planOf(c));
            plan->setBoundedHeight(true);
            return plan;
        },
        {}, true },
    { "settings", AuditedScreen::window, settingsPage },
    { "settings-pricing", AuditedScreen::window, settingsPage, openPricingGroup },
    // Dialogs.
    { "add-to-queue", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::QueueAddPatientDialog(
                c.strings(), c.admin, services::QueueService(c.db), QDate::currentDate(), true, c.host());
        } },
    { "add-to-queue-chosen", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            auto* d = new widgets::QueueAddPatientDialog(
                c.strings(), c.admin, services::QueueService(c.db), QDate::currentDate(), true, c.host());
            d->selectPatient(c.patients.first());
            return d;
        } },
    { "change-time", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::TimePickerDialog(
                c.strings(), c.strings().changeTime(), QTime(9, 0), c.host(), c.patients.first().fullName);
        } },
    { "change-price", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::DeskPriceDialog(c.strings(),
                { c.patients.first().fullName, QStringLiteral("IQD"), AuditClinic::kBigAmount, {}, {}, true },
                c.host());
        } },
    { "confirm-remove", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::ConfirmDialog(c.strings().removeFromQueue(), c.patients.first().fullName,
                c.strings().cancel(), c.strings().removeFromQueue(), c.strings().direction(),
                widgets::ConfirmDialog::Style::Destructive, c.host());
        } },
    { "date-picker", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::DatePickerDialog(
                c.strings(), { c.strings().date(), QDate::currentDate(), {}, {}, true, {} }, c.host());
        } },
    { "booking", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::BookingDialog(c.db, c.admin, QDate::currentDate(), c.strings(), c.host());
        } },
    { "time-picker", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::TimePickerDialog(c.strings(), c.strings().timeSlot(), QTime(9, 5), c.host());
        } },
    { "follow-up-options", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::FollowUpOptionDialog(
                c.strings(), c.strings().setFollowUp(), widgets::followUpChoices({}), c.host());
        } },
    { "follow-up-options-with-cancel", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::FollowUpOptionDialog(
                c.strings(), c.strings().followUp(), widgets::followUpChoices({}), c.host(), true);
        } },
    { "end-of-session", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::EndSessionDialog(c.strings(), QStringLiteral("IQD"), c.treatments, c.host());
        } },
    { "collect-payment", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::CollectPaymentDialog(
                c.strings(), true, QStringLiteral("IQD"), c.patients.first().fullName, c.treatments.first(), c.host());
        } },
    { "collect-monthly", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::CollectTotalDialog(c.strings(), true, QStringLiteral("IQD"),
                c.patients.first().fullName,
                models::InstallmentPlan::create(
                    6, 5500000, QDateTime::currentDateTime().addMonths(-2), QStringLiteral("IQD"), c.admin.id),
                5500000, c.host());
        },
        payPartMonthly },
    { "collect-part", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::CollectTotalDialog(
                c.strings(), true, QStringLiteral("IQD"), c.patients.first().fullName, std::nullopt, 5500000, c.host());
        },
        payPart },
    { "collect-total", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::CollectTotalDialog(
                c.strings(), true, QStringLiteral("IQD"), c.patients.first().fullName, std::nullopt, 5500000, c.host());
        } },
    { "finish-procedures", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::FinishProceduresDialog(c.strings(), c.treatments, c.host());
        } },
    { "add-patient", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::AddPatientDialog(c.strings(), services::PatientService(c.db), {}, c.host());
        } },
    { "edit-patient", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::EditPatientDialog(
                c.strings(), c.admin, c.patients.first(), services::PatientService(c.db), {}, c.host());
        } },
    { "patient-picker", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::PatientPickerDialog(
                c.strings().addToQueue(), c.strings(), c.host(), services::PatientService(c.db));
        } },
    { "portal-credentials", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::PortalCredentialsPrompt(
                c.strings(), c.patients.first().phone, QStringLiteral("Kx7-pQ2m-9Rt"), c.host());
        } },
    { "portal-logins-made", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            auto* notice = new widgets::PortalLoginsNotice(c.strings(), c.host());
            notice->add({ { c.patients.first().id, c.patients.first().fullName, c.patients.first().phone,
                              QStringLiteral("Kx7-pQ2m-9Rt") },
                { c.patients.last().id, c.patients.last().fullName, c.patients.last().phone, std::nullopt } });
            return notice;
        } },
    { "contact-options", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::ContactOptionsSheet(
                c.strings(), c.patients.first().fullName, c.patients.first().phone, c.host());
        } },
    { "create-staff", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::CreateStaffDialog(c.strings(), c.host()); } },
    { "staff-password", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::StaffPasswordDialog(c.strings(), c.doctor, c.host()); } },
    { "give-login", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::GiveLoginDialog(c.strings(), c.doctor, c.host()); } },
    { "procedure-entry", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::ProcedureEntryDialog(c.strings(), std::nullopt, QStringLiteral("IQD"), {}, c.host());
        } },
    { "checkout-success", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            services::QuickCheckoutResult r;
            r.totalDue = AuditClinic::kBigAmount;
            r.paid = 1000;
            return new screens::CheckoutSuccessDialog(
                c.strings(), QStringLiteral("IQD"), c.patients.first().fullName, r, {}, c.host());
        } },
    { "first-admin", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::FirstAdminDialog(c.strings(), c.host()); } },
    { "ai-result", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::AiResultDialog(
                c.strings(), c.strings().aiSummaryTitle(), QStringLiteral("summarize"),
                [] { return []() -> QCoro::Task<QString> { co_return QString(); }(); }, c.host());
        } },
    { "add-lab-clinic", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::AddLabClinicDialog(c.strings(), c.host()); } },
    { "order-lab-test", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            models::AppUser a = c.doctor;
            a.displayName = c.patients.first().fullName;
            return new widgets::OrderLabTestDialog(
                { a, c.doctor }, QStringLiteral("CBC"), std::nullopt, c.strings(), c.host());
        } },
    { "lab-result", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            models::LabTest t;
            t.testName = QStringLiteral("Zirconia crown");
            t.patientName = c.patients.first().fullName;
            t.kind = models::LabTestKinds::dentalCase;
            t.toothNumbers = { 11, 21 };
            t.shade = QStringLiteral("A2");
            return new widgets::LabTestUploadDialog(t, std::nullopt, c.strings(), c.host());
        } },
    { "doctor-time", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::DoctorTimeSettingsDialog(services::QueueService(c.db), c.strings(), c.host());
        } },
    { "days-off", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::DayOffSettingsDialog(
                services::QueueService(c.db), { { 5, 6 }, {}, {} }, c.strings(), c.strings().direction(), c.host());
        } },
    { "add-vital-sign", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::AddVitalSignDialog(c.strings(), {}, c.host()); },
        submitEmpty },
    { "add-checklist-item", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::AddChecklistItemDialog(c.strings(), {}, c.host()); } },
    { "backup-report", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::BackupReportDialog(
                { QStringLiteral("/home/reception/Downloads/orvane-backup-demo-2026-03-10-1030.json"),
                    QStringLiteral("orvane-backup-demo-2026-03-10-1030.json"), 12345,
                    { { QStringLiteral("payments"), QStringLiteral("permission-denied") } } },
                c.strings(), c.host());
        } },
    { "restore", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::RestoreDialog(c.db, QStringLiteral("/home/reception/Downloads"),
                [] { return std::optional<QString>(QStringLiteral("/home/reception/Downloads")); }, c.strings(),
                c.host());
        } },
    { "reset-password", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new screens::ResetPasswordDialog(c.strings(), c.admin.email, c.host());
        } },
    { "dictionary", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new screens::DictionaryScreen(
                c.admin, c.strings(), services::PaperService::instance(), services::DictionaryService::instance());
        } },
    { "forms", AuditedScreen::window,
        [](AuditClinic& c) -> QWidget* {
            return new screens::FormsScreen(c.admin, c.strings(), services::PaperService::instance());
        } },
    { "tooth-editor", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            models::ToothRecord r;
            r.status = models::ToothStatus::filled;
            r.surfaces = { models::ToothSurface::mesial, models::ToothSurface::occlusal };
            r.note = QStringLiteral("حساسية عند البرودة");
            return new widgets::ToothEditorSheet(c.strings(), 26, r, c.host());
        },
        {}, true },
    { "procedure-picker", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return widgets::makeQuickProcedureDialog(
                c.host(), c.strings(), services::TreatmentService::mergeDentalCatalog({}), QStringLiteral("IQD"), 26);
        },
        {}, true },
    { "tooth-picker", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::DentalToothPicker(c.strings(), 26, c.patients.first().dateOfBirth, c.host());
        },
        {}, true },
    { "add-treatment", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            widgets::AddTreatmentInputs in;
            in.catalog = services::TreatmentService::mergeDentalCatalog({});
            in.currency = QStringLiteral("IQD");
            in.dateOfBirth = c.patients.first().dateOfBirth;
            in.patientId = c.patients.first().id;
            return new widgets::AddTreatmentDialog(c.strings(), in, c.host());
        },
        {}, true },
    { "past-procedures", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::PastProceduresSheet(
                c.db, c.strings(), { c.patients.first().id, std::nullopt, {}, {} }, c.host());
        },
        {}, true },
    { "new-window", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::NewWindowDialog(c.strings(), QString(), QString(), c.host());
        } },
    { "collections", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new widgets::CollectionsDialog(c.strings(), c.db, c.host()); } },
    { "leave-settings", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* { return new screens::LeaveSettingsDialog(c.strings(), c.host()); } },
    { "patient-search", AuditedScreen::dialog,
        [](AuditClinic& c) -> QWidget* {
            return new widgets::PatientSearchDialog(c.strings(), services::PatientService(c.db), c.host());
        } },
};

// Faults the audit reports that hurt nobody: {screen, size (empty: all), a part of the widget's description
// (empty: any), why}. Each says why a person is not hurt by it.
const QList<KnownFault> kKnown = {
    // The audit measures a wrapping line's height at its narrowest width; at the width the shrunk dialog still
    // has, the totals need fewer lines and show whole.
    {"collections", "smallest", "collectionsTotal", "wrapping totals line measured at its narrowest width"},
};

} // namespace

const QList<AuditedScreen>& auditedScreens()
{
    return kScreens;
}

const QList<KnownFault>& knownFaults()
{
    return kKnown;
}

} // namespace uiaudit
