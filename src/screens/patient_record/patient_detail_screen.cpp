/*
 * Shows one patient's record as a page with a header, a session banner, medical facts, follow-ups
 * and tabs for history, lab tests, tooth chart and plan. The constructor builds the widgets,
 * starts the reads and subscribes to changes; answers are stored in members, and the refresh
 * functions redraw their part from those. A language change can therefore rebuild the page and
 * keep the loaded data. Reads hold a QPointer to the screen across their waits, and history and
 * balance reads also carry a run number that drops outdated answers. openPatientRecord reads the
 * patient and places the screen in an overlay.
 */
#include "screens/patient_record/patient_detail_screen.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/doctor_scope.h"
#include "platform/cloud/live_stream.h"
#include "platform/system/url_opener.h"
#include "screens/patient_record/follow_ups_card.h"
#include "screens/patient_record/lab_tests_tab.h"
#include "screens/patient_record/record_hooks.h"
#include "screens/patient_record/record_rules.h"
#include "screens/patient_record/record_views.h"
#include "screens/patient_record/visit_card.h"
#include "screens/patient_record/visit_print_dialog.h"
#include "screens/patient_record/visit_timeline.h"
#include "screens/patients/edit_patient_dialog.h"
#include "screens/patients/medical_section.h"
#include "services/appointments/booking_service.h"
#include "services/auth_service.h"
#include "services/change_follower.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/lab/lab_test_service.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/sale_service.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/attachment_service.h"
#include "services/patients/clinic_visit_service.h"
#include "services/patients/contact_service.h"
#include "services/patients/patient_account_service.h"
#include "services/patients/patient_service.h"
#include "services/pdf/pdf_service.h"
#include "services/queue/queue_service.h"
#include "services/state_error.h"
#include "services/tenant_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/after_paint.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/lab/order_lab_test_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/next_turn.h"
#include "widgets/owned_dialog.h"
#include "widgets/page_overlay.h"
#include "widgets/patients/attachments_view.h"
#include "widgets/patients/contact_options_sheet.h"
#include "widgets/patients/image_viewer_dialog.h"
#include "widgets/patients/old_record_dialog.h"
#include "widgets/patients/portal_credentials_prompt.h"
#include "widgets/progress_ring.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/text_field.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <utility>

namespace screens {

namespace detail_screen {

// Decodes the exception's text as UTF-8 for the log lines. What a person reads comes from
// services::failureMessage instead, in the language of the page.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The wait shown while a summary's contents are read: a ring that a click outside does not close.
class ProgressDialog : public QDialog {
public:
    explicit ProgressDialog(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("recordProgressDialog"));
        setModal(true);
        setWindowFlag(Qt::FramelessWindowHint);
        auto* grid = new QGridLayout(this);
        grid->addWidget(new widgets::ProgressRing(this, 32), 0, 0, Qt::AlignCenter);
        setFixedSize(96, 96);
    }

protected:
    // Swallows the keys, Escape among them, which QDialog would otherwise turn into a reject.
    void keyPressEvent(QKeyEvent*) override {}
    void reject() override {}
};

// A tab as it is offered. The index is the tab's fixed identity, not its place in the row: it goes
// into m_selectedTab and the button's object name, so the plan stays 3 even where no tab 2 exists.
struct TabSpec {
    int index;
    QString label;
    QString icon;
};

// Dental gives the indexes 0, 1, 2 and 3. Otherwise the result is 0, 1 and 3 with procedures
// enabled and 0 and 1 without. Dental is tested first, so it decides the label of tab 3 when both
// flags are set.
QList<TabSpec> tabsFor(const l10n::AppStrings& s, bool dental, bool proceduresEnabled)
{
    QList<TabSpec> tabs{{0, s.visitHistory(), QStringLiteral("event_note")},
                        {1, dental ? s.labCases() : s.labTests(), QStringLiteral("science")}};
    if (dental)
        tabs.append({2, s.toothChart(), QString::fromLatin1(widgets::IconProvider::kToothIcon)});
    if (dental)
        tabs.append({3, s.treatmentPlan(), QStringLiteral("assignment")});
    else if (proceduresEnabled)
        tabs.append({3, s.procedures(), QStringLiteral("assignment")});
    return tabs;
}

// The doctor's result: written, then the dialog closes and the list is read again. A failed write keeps the
// dialog open with what was typed and says so.
QCoro::Task<void> saveLabResult(QPointer<PatientDetailScreen> screen, QPointer<record::LabResultDialog> dialog,
                                models::LabTest test, cloud::Database database)
{
    if (!dialog)
        co_return;
    // The fields are read before the wait, so typing on or closing the dialog while the write runs
    // does not change what is written.
    const cloud::ValueMap fields = record::labResultUpdate(
        dialog->resultField()->text(), dialog->rangeField()->text(), dialog->abnormalSwitch()->isChecked(),
        dialog->completedSwitch()->isChecked(), QDateTime::currentDateTime());
    try {
        co_await services::LabTestService(database).updateLabTest(test.patientId, test.id, fields);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] update result failed: ") + errorText(e);
        // Both are needed: the dialog carries the message and the screen supplies the language for
        // its text.
        if (dialog && screen)
            widgets::MessageBar::showError(dialog, screen->failureMessage(std::current_exception()));
        co_return;
    }
    // The dialog and the screen are checked apart, since either can go during the write. If the
    // dialog was cancelled meanwhile, the order has still changed and the list is still read
    // again.
    if (dialog)
        dialog->accept();
    if (screen)
        screen->_refreshLabTests();
}

} // namespace detail_screen

using namespace record;

// The locale is kept by reference and must outlive the screen. The patient and the user are the
// screen's own copies.
PatientDetailScreen::PatientDetailScreen(models::Patient patient, models::AppUser user,
                                         const l10n::LocaleProvider& locale, std::function<void()> onShowCurrentPatient,
                                         QWidget* parent)
    : QWidget(parent), m_patient(std::move(patient)), m_user(std::move(user)), m_locale(locale),
      m_onShowCurrentPatient(std::move(onShowCurrentPatient)), m_database(services::defaultClinicDatabase())
{
    setObjectName(QStringLiteral("patientDetailScreen"));
    setAutoFillBackground(true);
    // The reader captures the database and not the screen, so a read of items does not depend on
    // the page's widgets.
    m_itemsCache = new VisitItemsCache(
        [db = m_database](models::Visit visit) { return services::clinicVisitService(db).itemsFor(visit); }, this);
    m_timelineModel = new VisitTimelineModel(this);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    // Comes before the loads: they draw into the widgets made here, and a read may answer at once.
    // It also starts the lab list, which is why no lab load is among the calls below.
    build();
    connect(&m_locale, &l10n::LocaleProvider::changed, this, [this] { build(); });

    // These tasks are not awaited; the reads run side by side and redraw their own part of the
    // page as they come in, in no fixed order.
    _refreshVisits();
    _loadCurrency();
    _loadBalance();
    _loadDoctorCount();
    _loadActiveEntry();
    _followMoney();
    _followRecord();
}

// What another window, computer or the server writes to this patient's record shows here without Refresh:
// the history, the plan and the balance, the follow-ups and the patient's facts are read again, in place.
void PatientDetailScreen::_followRecord()
{
    // Two followers because the reactions differ. A change to visits, treatments, sales or
    // bookings reads the history, the follow-ups and the money again, while a change to the
    // patient reads just the patient.
    auto* record = new services::ChangeFollower(this);
    const QString id = m_patient.id;
    record->follow(services::clinicVisitService(m_database).visitChanges(id));
    // Where procedures are not shown nothing on the page uses treatments, so they are not
    // followed.
    if (showsProcedures())
        record->follow(services::TreatmentService(m_database).treatmentChanges(id));
    record->follow(services::SaleService(m_database).saleChangesForPatient(id));
    record->follow(services::BookingService(m_database).bookingChangesForPatient(id));
    connect(record, &services::ChangeFollower::changed, this, [this] {
        _reloadHistory();
        if (m_followUps)
            m_followUps->load();
        _afterMoneyMoved();
    });
    auto* facts = new services::ChangeFollower(this);
    facts->follow(services::PatientService(m_database).patientChanges(id));
    connect(facts, &services::ChangeFollower::changed, this, [this] { _readPatientAgain(); });
}

// Reads the patient again and passes the answer to showPatient. On a failed read the facts shown
// stay and the failure goes to the log.
QCoro::Task<void> PatientDetailScreen::_readPatientAgain()
{
    QPointer<PatientDetailScreen> self(this);
    std::optional<models::Patient> fresh;
    try {
        fresh = co_await services::PatientService(m_database).getPatient(m_patient.id);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] patient not read again: ") + detail_screen::errorText(e);
        co_return;
    }
    // A removed patient's record is left by the removal's own path; the facts shown stay meanwhile.
    if (self && fresh)
        self->showPatient(*fresh);
}

// Money taken or given back for this patient in any window (a desk's collection, another record's sheet):
// the balance and the plan's tiles are read again; the first answer is what the loads above read already.
void PatientDetailScreen::_followMoney()
{
    // Shared, so that the flag can change inside a callback whose captures are constant and stays
    // common to its copies. The first answer turns it to false and does nothing else; the second
    // and later ones reach _afterMoneyMoved.
    auto first = std::make_shared<bool>(true);
    m_moneyWatch = services::FinanceService(m_database)
                       .watchPaymentsForPatient(m_patient.id)
                       .listen(
                           [this, first](const QList<models::Payment>&) {
                               if (*first) {
                                   *first = false;
                                   return;
                               }
                               _afterMoneyMoved();
                           },
                           [](const cloud::CloudError& e) {
                               qDebug().noquote()
                                   << QStringLiteral("[patient_detail] payments stream failed: ") + e.toString();
                           });
}

PatientDetailScreen::~PatientDetailScreen() = default;

const l10n::AppStrings& PatientDetailScreen::strings() const
{
    return m_locale.strings();
}

QString PatientDetailScreen::failureMessage(const std::exception_ptr& failure) const
{
    return services::failureMessage(failure, strings());
}

// Decides whether treatments are read, followed and counted into the balance. It must agree with
// tabsFor, which works from the same two values, or the plan's tab and its data would part ways.
bool PatientDetailScreen::showsProcedures() const
{
    return Vertical::isDental() || ClinicFeatures::proceduresEnabled;
}

QStringList PatientDetailScreen::tabLabels() const
{
    QStringList labels;
    for (const auto& tab : detail_screen::tabsFor(strings(), Vertical::isDental(), ClinicFeatures::proceduresEnabled))
        labels.append(tab.label);
    return labels;
}

// Finds a pill by its object name, or gives nullptr when the header has none, as for "balancePill"
// while nothing is owed. refreshHeader makes new pills, so a returned pointer should not be kept.
QPushButton* PatientDetailScreen::pill(const QString& name) const
{
    for (QPushButton* p : m_pills) {
        if (p->objectName() == name)
            return p;
    }
    return nullptr;
}

// Just asks to be closed. In openPatientRecord the overlay answers the signal by hiding and
// deleting itself, and the screen goes with it as its child.
void PatientDetailScreen::leave()
{
    emit closeRequested();
}

// ---- frame ---------------------------------------------------------------------------------------------

void PatientDetailScreen::build()
{
    // Makes the whole page, at first opening and after a language change. Texts are set when
    // widgets are made, so a new language needs new widgets.
    const l10n::AppStrings& s = strings();
    setLayoutDirection(s.direction());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppColors::surface);
    setPalette(pal);
    // A language change builds the page again; the loaded data stays.
    if (m_header) {
        // The layout lets go of the header at once, while deleteLater leaves the object alive
        // until the current event is over, in case one of its own signals led here.
        m_root->removeWidget(m_header);
        m_header->deleteLater();
        m_header = nullptr;
    }
    if (m_scroll) {
        m_root->removeWidget(m_scroll);
        m_scroll->deleteLater();
        m_scroll = nullptr;
    }
    m_pills.clear();
    m_header = buildHeader(s);
    m_root->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("recordScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea#recordScroll { background: transparent; }"));
    auto* page = new QWidget(m_scroll);
    page->setObjectName(QStringLiteral("recordPage"));
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 24, 16, 32);
    m_content = new QWidget(page);
    m_content->setMaximumWidth(kContentMaxWidth);
    // Resize events of the column reach eventFilter through this, which moves the tab action
    // beside or below the tabs.
    m_content->installEventFilter(this);
    // The column takes the width up to its maximum; what is left stays as equal margins on both sides.
    centre->addStretch(1);
    centre->addWidget(m_content, 1000);
    centre->addStretch(1);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    // The old section and banner belonged to the page removed above. Cleared pointers make
    // refreshMedical and refreshBanner create new ones instead of updating widgets that are about
    // to be deleted.
    m_medical = nullptr;
    m_banner = nullptr;
    // The two slots hold fixed places in the column, so the banner and the medical section can
    // come, go or be replaced without disturbing the order of what follows.
    m_bannerSlot = new QWidget(m_content);
    new QVBoxLayout(m_bannerSlot);
    m_bannerSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_medicalSlot = new QWidget(m_content);
    new QVBoxLayout(m_medicalSlot);
    m_medicalSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_bannerSlot);
    m_column->addWidget(m_medicalSlot);

    m_followUps = new FollowUpsCard(m_database, m_patient, m_user, s, m_content);
    m_column->addWidget(m_followUps);
    m_column->addSpacing(24);
    // The card is new after each build, so its follow-ups are read again, unlike the history,
    // which is redrawn from members.
    m_followUps->load();

    m_tabsHeader = new QWidget(m_content);
    m_tabsHeader->setObjectName(QStringLiteral("recordTabs"));
    m_tabsLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_tabsHeader);
    m_tabsLayout->setContentsMargins(0, 0, 0, 0);
    m_tabsLayout->setSpacing(8);
    m_column->addWidget(m_tabsHeader);
    m_column->addSpacing(16);

    m_bodies = new QStackedWidget(m_content);
    m_visitsBody = new QWidget(m_bodies);
    m_visitsBody->setObjectName(QStringLiteral("visitsBody"));
    m_visitsColumn = new QVBoxLayout(m_visitsBody);
    m_visitsColumn->setContentsMargins(0, 0, 0, 0);
    // The old view went with the old page. Left set, refreshVisitsBody would pass new entries to
    // the model and return without putting a view on the new page.
    m_timelineView = nullptr;
    m_labTab = new LabTestsTab(s, isDoctor(), m_bodies);
    // The tab passes the order by reference. The handlers for updating and uploading take it by
    // value, so they keep a copy across their waits.
    connect(m_labTab, &LabTestsTab::updateResultRequested, this,
            [this](const models::LabTest& t) { _showUpdateLabTestDialog(t); });
    connect(m_labTab, &LabTestsTab::imagesRequested, this, [this](const models::LabTest& t) { _showLabImages(t); });
    connect(m_labTab, &LabTestsTab::uploadRequested, this, [this](const models::LabTest& t) { _uploadLabResult(t); });
    m_bodies->addWidget(m_visitsBody);
    m_bodies->addWidget(m_labTab);
    // The chart's and the plan's bodies are made once their tabs are offered (refreshTabs, a turn later
    // unless asked for): the medical edition offers neither the chart nor, unless procedures are on, the plan.
    m_column->addWidget(m_bodies);
    m_column->addStretch(1);

    // QScrollArea expects the page to have its layout by the time it is set, so this follows the
    // filling of the columns.
    m_scroll->setWidget(page);
    // The page can also be scrolled by dragging with the left mouse button.
    QScroller::grabGesture(m_scroll->viewport(), QScroller::LeftMouseButtonGesture);
    m_root->addWidget(m_scroll, 1);

    // These draw what the members already hold: at first opening the waiting state, after a
    // language change the loaded data. The lab list is the exception; its new tab starts empty and
    // follows a new stream.
    refreshBanner();
    refreshMedical();
    refreshTabs();
    refreshVisitsBody();
    _refreshLabTests();
}

// The property is set by addTabBody for the chart and the plan. The history and the lab tab lack
// it and read as 0, so the answer has meaning for the indexes 2 and 3 alone.
bool PatientDetailScreen::hasTabBody(int index) const
{
    for (int i = 0; i < m_bodies->count(); ++i) {
        if (m_bodies->widget(i)->property("tabIndex").toInt() == index)
            return true;
    }
    return false;
}

// Gives the next offered tab that still has no body, or 0 for none. 0 is free for this because
// build makes the history's body itself. In the dental edition with the chart already made the
// answer is 3.
int PatientDetailScreen::missingTabBody() const
{
    for (int index : { 2, 3 }) {
        if (m_tabIndexes.contains(index) && !hasTabBody(index))
            return index;
    }
    return 0;
}

QWidget* PatientDetailScreen::addTabBody(int index)
{
    QWidget* body = buildTabBody(index);
    // hasTabBody and refreshTabs recognise the panel by this property; without it the panel would
    // count as tab 0.
    body->setProperty("tabIndex", index);
    m_bodies->addWidget(body);
    return body;
}

// The chart's and the plan's panels each read the patient's procedures and draw every tooth: they are made
// after the page has shown, one a turn, so that opening the record is not one long turn.
void PatientDetailScreen::scheduleTabBodies(bool afterPaint)
{
    // refreshTabs calls this at each tab change, so the flag keeps a second turn from being queued
    // while one is waiting.
    if (m_tabBodiesPending || !missingTabBody())
        return;
    m_tabBodiesPending = true;
    // Makes one body per turn. The flag is cleared first so that the call at the end can queue the
    // next turn. In the dental edition the first run adds the chart and queues, the second adds
    // the plan, and the call after that finds nothing missing and stops.
    const auto makeNext = [this] {
        m_tabBodiesPending = false;
        // Asked again when the turn comes, since a click on the tab may have made the body in the
        // meantime.
        if (const int index = missingTabBody()) {
            // Not the tab shown (that one is made at once): it takes no room meanwhile.
            addTabBody(index)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        }
        scheduleTabBodies(false);
    };
    // The first once the page is on the screen, so that it does not share the page's first paint's turn.
    if (afterPaint)
        widgets::afterNextPaint(this, makeNext);
    else
        widgets::inNextTurn(this, makeNext);
}

QWidget* PatientDetailScreen::buildTabBody(int index)
{
    // Only a doctor (or an administrator) changes teeth and procedures; everyone else sees them.
    const bool readOnly = !isDoctor();
    // 2 is the chart; other values fall through to the plan, so callers pass 2 or 3.
    if (index == 2) {
        m_chartPanel = new widgets::ToothChartPanel(m_database, strings(), m_patient.id, readOnly,
                                                    m_patient.dateOfBirth, m_bodies);
        return m_chartPanel;
    }
    widgets::TreatmentPlanInputs inputs;
    inputs.patientId = m_patient.id;
    inputs.patientName = m_patient.fullName;
    inputs.readOnly = readOnly;
    inputs.doctorId = m_user.id;
    inputs.doctorName = m_user.displayName;
    inputs.dateOfBirth = m_patient.dateOfBirth;
    m_planPanel = new widgets::TreatmentPlanPanel(m_database, strings(), inputs, m_bodies);
    // The plan's own writes: the history reads them in where it stands, and keeps what it shows when they
    // change nothing of it.
    connect(m_planPanel, &widgets::TreatmentPlanPanel::changed, this, [this] {
        // The history and the balance are read, but not through _afterMoneyMoved, which would also
        // reload the very panel that reported the change.
        _reloadHistory();
        _loadBalance();
    });
    return m_planPanel;
}

// Watches the resize without consuming it: the base class's answer is returned, so the column
// still handles the event itself.
bool PatientDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The content column's width, not the window's, decides where the tab actions go.
    if (watched == m_content && event->type() == QEvent::Resize)
        placeTabActions();
    return QWidget::eventFilter(watched, event);
}

int PatientDetailScreen::contentWidth() const
{
    return m_content ? m_content->width() : 0;
}

// Stores the index as given, even when that tab is not offered. refreshTabs then shows the history
// and leaves the stored value alone: 2 without a tooth chart displays tab 0.
void PatientDetailScreen::setSelectedTab(int index)
{
    m_selectedTab = index;
    refreshTabs();
}

void PatientDetailScreen::refreshTabs()
{
    const l10n::AppStrings& s = strings();
    // takeAt hands over the layout item, which is deleted here. Its widget is deleted later,
    // because this can run from a click on a tab button that belongs to the old row.
    while (QLayoutItem* item = m_tabsLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The old action button is on its way out. If this pointer stayed, placeTabActions and
    // refreshVisitButton could work on it when the new tab has no action.
    m_tabAction = nullptr;
    const auto tabs = detail_screen::tabsFor(s, Vertical::isDental(), ClinicFeatures::proceduresEnabled);
    m_tabIndexes.clear();
    for (const auto& tab : tabs)
        m_tabIndexes.append(tab.index);
    // The tab asked for gets its body at once; the others' come in the turns after (scheduleTabBodies).
    if ((m_selectedTab == 2 || m_selectedTab == 3) && m_tabIndexes.contains(m_selectedTab)
        && !hasTabBody(m_selectedTab))
        addTabBody(m_selectedTab);
    scheduleTabBodies();
    // Any index not shown stands for the visit history.
    const int shown = m_tabIndexes.contains(m_selectedTab) && m_selectedTab != 0 ? m_selectedTab : 0;

    // The row gets a scroll area of its own without visible bars, dragged sideways, so a narrow
    // window does not force the tabs to shrink.
    auto* rowScroll = new QScrollArea(m_tabsHeader);
    rowScroll->setObjectName(QStringLiteral("tabRowScroll"));
    rowScroll->setFrameShape(QFrame::NoFrame);
    rowScroll->setWidgetResizable(true);
    rowScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_tabRow = new QWidget(rowScroll);
    m_tabRow->setObjectName(QStringLiteral("tabRow"));
    auto* row = new QHBoxLayout(m_tabRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    for (const auto& tab : tabs) {
        const bool selected = tab.index == shown;
        auto* box = new QWidget(m_tabRow);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("recordTab%1").arg(tab.index));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(tab.label);
        button->setCheckable(true);
        button->setChecked(selected);
        const QColor color = selected ? AppColors::primary : AppColors::mutedText;
        button->setIcon(widgets::IconProvider::icon(tab.icon, color, 18));
        // The first call fills %1 with the weight, and the call with two strings then fills %2 and
        // %3. As arg replaces the lowest marker left, the order of the calls matters.
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent;"
                                             " padding: 6px 4px; font-size: 15px; font-weight: %1; color: %2; }"
                                             "QToolButton:hover { background: %3; }")
                                  .arg(selected ? 700 : 500)
                                  .arg(cssColor(color), cssColor(AppColors::onSurface, 0.06)));
        // Copied out of the loop, because the handler runs long after the local list of tabs is
        // gone.
        const int index = tab.index;
        connect(button, &QToolButton::clicked, this, [this, index] { setSelectedTab(index); });
        auto* bar = new QFrame(box);
        bar->setFixedHeight(3);
        // An unselected tab keeps a transparent bar of the same 3px height, so the labels do not
        // move when the selection changes.
        bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;")
                               .arg(selected ? cssColor(AppColors::secondary) : QStringLiteral("transparent")));
        column->addWidget(button);
        column->addWidget(bar);
        row->addWidget(box);
    }
    row->addStretch(1);
    rowScroll->setWidget(m_tabRow);
    // Takes the height from the row's own size hint; a scroll area's hint does not follow its
    // content closely enough for a single line of tabs.
    rowScroll->setFixedHeight(m_tabRow->sizeHint().height());
    QScroller::grabGesture(rowScroll->viewport(), QScroller::LeftMouseButtonGesture);
    m_tabsLayout->addWidget(rowScroll, 1);

    // The action follows the tab shown: writing a visit on the history, ordering on the lab tab,
    // none elsewhere. Users who are not doctors get none.
    if (isDoctor() && shown == 0) {
        auto* visit = new QPushButton(m_tabsHeader);
        visit->setObjectName(QStringLiteral("todayVisitButton"));
        // Looks at m_todayVisit at the time of the click, so the same button opens today's visit
        // or a new one according to the latest history.
        connect(visit, &QPushButton::clicked, this, [this] {
            if (m_todayVisit)
                _showEditVisitDialog(*m_todayVisit);
            else
                _openNewVisit();
        });
        // Set before refreshVisitButton, which finds the button through this member.
        m_tabAction = visit;
        refreshVisitButton();
    } else if (isDoctor() && shown == 1) {
        auto* order = new QPushButton(Vertical::isDental() ? s.orderLabCase() : s.orderLabTest(), m_tabsHeader);
        order->setObjectName(QStringLiteral("orderLabButton"));
        order->setIcon(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::onPrimary, 18));
        connect(order, &QPushButton::clicked, this, [this] { _orderLabTest(); });
        m_tabAction = order;
    }
    if (m_tabAction)
        m_tabsLayout->addWidget(m_tabAction);

    // Goes over the bodies that exist so far; one made in a later turn gets the Ignored policy
    // from scheduleTabBodies instead.
    for (int i = 0; i < m_bodies->count(); ++i) {
        QWidget* body = m_bodies->widget(i);
        // The two fixed bodies are known by pointer, the panels by the property that addTabBody
        // gave them.
        const int index = body == m_visitsBody ? 0 : body == m_labTab ? 1 : body->property("tabIndex").toInt();
        // Only the page shown counts for the height: a long history must not stretch a short lab list.
        body->setSizePolicy(QSizePolicy::Preferred, index == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        if (index == shown)
            m_bodies->setCurrentIndex(i);
    }
    m_bodies->updateGeometry();
    placeTabActions();
}

void PatientDetailScreen::placeTabActions()
{
    if (!m_tabsLayout || !m_content)
        return;
    // Before the page is laid out for the first time its width means nothing yet.
    const int width = m_content->testAttribute(Qt::WA_Resized) || m_content->isVisible() ? m_content->width()
                                                                                         : kContentMaxWidth;
    // At exactly kTabsBreakpoint the action still sits beside the tabs. One pixel less moves it
    // below them, where it stretches over the full width with a wider gap.
    const bool beside = width >= kTabsBreakpoint;
    m_actionsBeside = beside;
    m_tabsLayout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_tabsLayout->setSpacing(beside ? 8 : 16);
    if (m_tabAction)
        m_tabAction->setSizePolicy(beside ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tabsLayout->invalidate();
    m_tabsHeader->updateGeometry();
}

void PatientDetailScreen::refreshVisitButton()
{
    // The action may be missing or may be the lab order button. The object name tells the visit
    // button apart from that one, so calling this on another tab does nothing.
    auto* button = qobject_cast<QPushButton*>(m_tabAction);
    if (!button || button->objectName() != QLatin1String("todayVisitButton"))
        return;
    const l10n::AppStrings& s = strings();
    // While the history loads the button keeps the label of the last answer and waits.
    if (m_visitsState != LoadState::pending)
        m_visitButtonEdit = m_visitsState == LoadState::loaded && m_todayVisit.has_value();
    // Loaded with a visit today reads "edit visit", loaded without one reads "new visit". After a
    // failed load it also reads "new visit" and can be pressed; while pending it is disabled.
    button->setEnabled(m_visitsState != LoadState::pending);
    button->setText(m_visitButtonEdit ? s.editVisit() : s.newVisit());
    button->setIcon(widgets::IconProvider::icon(m_visitButtonEdit ? QStringLiteral("edit") : QStringLiteral("add"),
                                                AppColors::onPrimary, 18));
}

// ---- header --------------------------------------------------------------------------------------------

QWidget* PatientDetailScreen::buildHeader(const l10n::AppStrings& s)
{
    // Builds a header from the current members and points m_name, m_facts, m_pills and the others
    // at its parts. It does not place the header in the page: build and refreshHeader do that. The
    // widgets are children of the header and go with it.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("recordHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#recordHeader { background: %1; }").arg(cssColor(AppColors::primary)));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(8, 8, 8, 24);
    column->setSpacing(0);

    const QColor on = AppColors::onPrimary;
    auto* top = new QHBoxLayout;
    const auto topButton = [&](const QString& icon, const QColor& color, const QString& tip, const QString& name) {
        auto* b = new QToolButton(header);
        b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"
                                        "QToolButton:hover { background: %1; border-radius: 6px; }")
                             .arg(cssColor(on, 0.12)));
        b->setObjectName(name);
        b->setIcon(widgets::IconProvider::icon(icon, color, 24, s.direction()));
        b->setIconSize(QSize(24, 24));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    auto* back = topButton(QStringLiteral("arrow_back"), on, s.previous(), QStringLiteral("recordBack"));
    connect(back, &QToolButton::clicked, this, &PatientDetailScreen::leave);
    top->addWidget(back);
    top->addStretch(1);
    auto* refresh = topButton(QStringLiteral("refresh"), on, s.refresh(), QStringLiteral("recordRefresh"));
    // The button's read is the thorough one: _refreshVisits empties the history and shows the
    // ring, where the live followers read it again in place.
    connect(refresh, &QToolButton::clicked, this, [this] {
        _refreshVisits();
        _refreshLabTests();
        _afterMoneyMoved();
    });
    top->addWidget(refresh);
    m_removeButton = topButton(QStringLiteral("delete_outline"), QColor::fromRgba(0xFFEF9A9A), s.delete_(),
                               QStringLiteral("recordRemove"));
    // The header can be rebuilt while a removal check is running, for example when the balance
    // arrives. The new button takes over the disabled state, so a second check cannot be started
    // from it.
    m_removeButton->setEnabled(!m_checkingRemoval);
    connect(m_removeButton, &QToolButton::clicked, this, [this] { _removePatient(); });
    top->addWidget(m_removeButton);
    auto* edit = topButton(QStringLiteral("edit"), on, s.edit(), QStringLiteral("recordEdit"));
    connect(edit, &QToolButton::clicked, this, [this] { _editPatient(); });
    top->addWidget(edit);
    column->addLayout(top);

    auto* identity = new QHBoxLayout;
    identity->setContentsMargins(16, 8, 16, 0);
    identity->setSpacing(16);
    m_avatar = new QLabel(m_patient.initials(), header);
    m_avatar->setObjectName(QStringLiteral("recordAvatar"));
    m_avatar->setFixedSize(60, 60);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 30px; font-size: 22px;"
                                           " font-weight: 700;")
                                .arg(cssColor(on, 0.15), cssColor(on)));
    identity->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = textLabel(m_patient.fullName, 28, 700, on, header);
    m_name->setObjectName(QStringLiteral("recordName"));
    m_name->setMinimumWidth(50);
    // With the width hint ignored, a long name is cut to the room there is instead of widening the
    // header and with it the page. The facts line below does the same.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_name);
    // The facts depend on the currency as well as on the patient, which is one reason
    // _loadCurrency rebuilds the header.
    m_facts = textLabel(factsLine(m_patient, s, isDoctor(), m_currency), 13, 400, AppColors::withOpacity(on, 0.7),
                        header);
    m_facts->setObjectName(QStringLiteral("recordFacts"));
    m_facts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_facts);
    identity->addLayout(names, 1);
    column->addLayout(identity);
    column->addSpacing(24);

    m_pillBox = new QWidget(header);
    m_pillBox->setObjectName(QStringLiteral("recordPills"));
    auto* flow = new widgets::FlowLayout(m_pillBox, 8);
    flow->setContentsMargins(16, 0, 16, 0);
    // The list still holds the previous header's pills, which are about to be deleted.
    m_pills.clear();
    const auto addPill = [&](const QString& name, const QString& icon, const QString& label, bool filled,
                             std::function<void()> onTap) {
        QPushButton* pill = heroPill(icon, label, filled, m_pillBox);
        pill->setObjectName(name);
        // An empty function leaves the pill unconnected, so it shows a figure without doing
        // anything when pressed.
        if (onTap)
            connect(pill, &QPushButton::clicked, this, onTap);
        flow->addWidget(pill);
        m_pills.append(pill);
    };
    addPill(QStringLiteral("phonePill"), QStringLiteral("phone"), services::ContactService::shown(m_patient.phone),
        false, [this] { widgets::showContactOptions(this, strings(), m_patient.fullName, m_patient.phone); });
    // Both debts are added for display, but the pill opens the collect sheet just when treatments
    // are owed. With treatments 30 and sales 20 it shows 50 and can be pressed; with treatments 0
    // and sales 50 it shows 50 and does nothing.
    const double owed = m_treatmentBalance + m_salesOutstanding;
    if (owed > 0) {
        std::function<void()> collect;
        if (m_treatmentBalance > 0)
            collect = [this] { _openCollectSheet(); };
        addPill(QStringLiteral("balancePill"), QStringLiteral("account_balance_wallet"),
                s.remainingBalance() + QLatin1Char(' ') + utils::formatCurrencyAmount(owed, m_currency), false,
                collect);
    }
    addPill(QStringLiteral("statementPill"), QStringLiteral("receipt_long"), s.accountStatement(), false,
            [this] { _openStatementSheet(); });
    // A doctor gets the two AI pills; everyone else gets the queue pill in their place.
    if (!isDoctor()) {
        addPill(QStringLiteral("queuePill"), QStringLiteral("playlist_add"), s.addToQueue(), true,
                [this] { _addToQueue(); });
    } else {
        addPill(QStringLiteral("aiSummaryPill"), QStringLiteral("auto_awesome"), s.aiSummary(), true,
                [this] { _showAi(); });
        addPill(QStringLiteral("aiChatPill"), QStringLiteral("chat"), s.aiChat(), false, [this] { _showAiChat(); });
    }
    addPill(QStringLiteral("portalPill"), QStringLiteral("share"), s.sharePortalInfo(), false,
            [this] { _showSharePortalInfoPrompt(); });
    // Offered while the patient's login is still to be made; _retryPortalLogin clears the flag and
    // rebuilds the header.
    if (m_patient.portalLoginPending) {
        addPill(QStringLiteral("portalPendingPill"), QStringLiteral("sync_problem"), s.portalLoginPending(), false,
                [this] { _retryPortalLogin(); });
    }
    addPill(QStringLiteral("oldRecordPill"), QStringLiteral("history_edu"), s.addOldRecord(), false,
            [this] { _addOldRecord(); });
    column->addWidget(m_pillBox);
    return header;
}

void PatientDetailScreen::refreshHeader()
{
    if (!m_header)
        return;
    QWidget* old = m_header;
    // The new header is made first and then takes the old one's place in the layout, so it stays
    // above the scroll area. From here on m_pills and the labels point at the new widgets.
    m_header = buildHeader(strings());
    delete m_root->replaceWidget(old, m_header); // the old widget's layout item is ours to delete
    // Hidden now because deletion waits for the event loop, and without this both headers could be
    // seen for a moment. Deleting at once is not possible: a pill of the old header may be what
    // led here.
    old->hide();
    old->deleteLater();
}

void PatientDetailScreen::refreshBanner()
{
    if (!m_bannerSlot)
        return;
    // The banner is made anew at each call; without an active queue entry, or for a user who is
    // not a doctor, the slot stays empty.
    if (m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    if (!isDoctor() || !m_activeEntry)
        return;
    const l10n::AppStrings& s = strings();
    m_banner = new QWidget(m_bannerSlot);
    auto* outer = new QVBoxLayout(m_banner);
    // The gap below belongs to the banner itself, so it disappears together with it.
    outer->setContentsMargins(0, 0, 0, 24);
    auto* box = new QFrame(m_banner);
    box->setObjectName(QStringLiteral("sessionBanner"));
    box->setStyleSheet(QStringLiteral("QFrame#sessionBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(cssColor(kOrange, 0.08), cssColor(kOrange, 0.35)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    row->addWidget(iconLabel(QStringLiteral("timelapse"), kOrange, 20, box));
    row->addWidget(textLabel(s.inProgress(), 15, 600, AppColors::onSurface, box), 1);
    auto* end = new QPushButton(s.wsEndSession(), box);
    end->setObjectName(QStringLiteral("endSessionButton"));
    end->setIcon(widgets::IconProvider::icon(QStringLiteral("check_circle"), Qt::white, 18));
    end->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                      " padding: 8px 14px; font-weight: 600; }")
                           .arg(cssColor(kGreen)));
    connect(end, &QPushButton::clicked, this, [this] { _completeVisit(); });
    row->addWidget(end);
    outer->addWidget(box);
    m_bannerSlot->layout()->addWidget(m_banner);
}

void PatientDetailScreen::refreshMedical()
{
    if (!m_medicalSlot)
        return;
    // An existing section takes the new patient in place; a new one is made just after build has
    // cleared the pointer.
    if (m_medical) {
        m_medical->setPatient(m_patient);
    } else {
        m_medical = new MedicalSection(strings(), m_user, m_patient, m_medicalSlot);
        m_medicalSlot->layout()->addWidget(m_medical);
    }
    // The gap below comes only with something to show.
    const bool shown = !m_medical->showsFacts() || m_medical->hasAllergyBanner() || m_medical->hasCard();
    // The gap is 24 when showsFacts() is false, or when there is an allergy banner or a card. With
    // showsFacts() true and neither of those present it is 0, and the next part moves up.
    m_medicalSlot->layout()->setContentsMargins(0, 0, 0, shown ? 24 : 0);
}

// ---- history -------------------------------------------------------------------------------------------

void PatientDetailScreen::_refreshVisits()
{
    // The full read: it drops what is shown and puts up the ring, unlike _reloadHistory. The new
    // number makes answers from earlier reads count as outdated when they arrive.
    const int run = ++m_visitsRun;
    m_visitsState = LoadState::pending;
    m_itemsCache->clear();
    // Lets ensureTreatments ask again once the visits are in; otherwise the procedures would stay
    // empty after a refresh.
    m_treatmentsAsked = false;
    m_treatmentsState = LoadState::pending;
    m_treatments.clear();
    // The waiting state is drawn before the read starts. If the read answers at once, the ring
    // would otherwise be drawn over its result.
    refreshVisitsBody();
    refreshVisitButton();
    loadVisits(run);
}

QCoro::Task<void> PatientDetailScreen::loadVisits(int run)
{
    QPointer<PatientDetailScreen> self(this);
    const services::VisitService visits = services::clinicVisitService(m_database);
    // The outcome stays in locals until the run number is checked, so an outdated read leaves no
    // trace in the members.
    LoadState state = LoadState::loaded;
    QList<models::Visit> list;
    std::exception_ptr failure;
    try {
        list = co_await visits.getVisits(m_patient.id);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] visits failed: ") + detail_screen::errorText(e);
        state = LoadState::failed;
        failure = std::current_exception();
    }
    // Say run 1 is slow and a refresh starts run 2: when run 1 answers, 1 is not 2 and its list is
    // dropped, whether or not run 2 has finished.
    if (!self || run != self->m_visitsRun)
        co_return;
    self->m_visitsState = state;
    self->m_visitsFailure = failure;
    // On a failure the list is empty here, so the visits of an earlier load do not linger behind
    // the error text.
    self->m_visits = list;
    self->m_todayVisit = services::visitRecordedOnDay(list, QDateTime::currentDateTime());
    self->refreshVisitsBody();
    self->refreshVisitButton();
    // A change reported while this read was on its way set the flag, and the list may predate that
    // change. The exchange clears the flag in both outcomes, so one report leads to at most one
    // extra read.
    if (std::exchange(self->m_historyStale, false) && state == LoadState::loaded)
        self->_reloadHistory();
}

// The history read again where it stands: what is shown stays until the new answer replaces it, and a read
// that fails leaves it as it was.
QCoro::Task<void> PatientDetailScreen::_reloadHistory()
{
    if (m_visitsState != LoadState::loaded) {
        // A read on its way may have begun before the change: it reads again once it is in. A failure
        // shows its retry.
        m_historyStale = m_visitsState == LoadState::pending;
        co_return;
    }
    QPointer<PatientDetailScreen> self(this);
    // Taking a new number also outdates a loadTreatments still on its way; where procedures are
    // shown, this read fetches them itself.
    const int run = ++m_visitsRun;
    // What the second read needs is copied before the first wait, since the screen may be gone by
    // then.
    const cloud::Database database = m_database;
    const QString patientId = m_patient.id;
    const bool withProcedures = showsProcedures();
    QList<models::Visit> visits;
    QList<models::Treatment> treatments;
    try {
        visits = co_await services::clinicVisitService(database).getVisits(patientId);
        if (withProcedures)
            treatments = co_await services::TreatmentService(database).getTreatments(patientId);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] history not read again: ") + detail_screen::errorText(e);
        co_return;
    }
    if (!self || run != self->m_visitsRun)
        co_return;
    // An answer the same as what is shown (the streams' first answers after opening, a write that changed
    // nothing here) keeps the history as it stands: rebuilt, it would lose "Show all" and its scroll.
    const bool sameProcedures = !withProcedures
        || (self->m_treatmentsState == LoadState::loaded && treatments == self->m_treatments);
    // Procedures that have not been loaded count as different even when both lists are empty. That
    // lets a later read replace a failed first one and move the state to loaded.
    if (self->m_visitsState == LoadState::loaded && visits == self->m_visits && sameProcedures)
        co_return;
    self->m_visits = visits;
    self->m_todayVisit = services::visitRecordedOnDay(visits, QDateTime::currentDateTime());
    if (withProcedures) {
        self->m_treatments = treatments;
        self->m_treatmentsState = LoadState::loaded;
        // Marks the procedures as asked for, so that refreshVisitsBody below does not start
        // another read of what has just arrived.
        self->m_treatmentsAsked = true;
    }
    // Emptied before the cards are made again, so that they ask for their items afresh.
    self->m_itemsCache->clear();
    self->refreshVisitsBody();
    self->refreshVisitButton();
}

// After a person's own change to the history (a visit written, edited or deleted, an old record added, or the
// workspace left with nothing saved): the history is read again where it stands, keeping "Show all" and the
// place on the page, and so are the visits' items, which an edit may have changed alone.
void PatientDetailScreen::_readHistoryAfterEdit()
{
    // With no loaded history on screen there is nothing to keep in place, so the full read with
    // its ring runs.
    if (m_visitsState != LoadState::loaded) {
        _refreshVisits();
        return;
    }
    m_itemsCache->clear();
    // The cards are made again right away, on the emptied cache. _reloadHistory alone would not
    // do: when an edit changed nothing but a visit's items, the visits compare equal and it leaves
    // the cards as they are.
    refreshVisitsBody();
    _reloadHistory();
}

void PatientDetailScreen::ensureTreatments()
{
    if (m_treatmentsAsked)
        return;
    // Set before the read. A read that answers at once redraws the body, which calls this function
    // again, and without the flag that would go round without end.
    m_treatmentsAsked = true;
    // The read carries the number of the history it belongs to, so it is dropped if that history
    // is replaced first.
    loadTreatments(m_visitsRun);
}

QCoro::Task<void> PatientDetailScreen::loadTreatments(int run)
{
    QPointer<PatientDetailScreen> self(this);
    const services::TreatmentService treatments(m_database);
    LoadState state = LoadState::loaded;
    QList<models::Treatment> list;
    try {
        list = co_await treatments.getTreatments(m_patient.id);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] treatments failed: ") + detail_screen::errorText(e);
        // A failure is not shown on the page: the history stays up without procedures, and the
        // state keeps refreshVisitsBody from using the empty list as an answer.
        state = LoadState::failed;
    }
    if (!self || run != self->m_visitsRun)
        co_return;
    self->m_treatmentsState = state;
    self->m_treatments = list;
    self->refreshVisitsBody();
}

void PatientDetailScreen::refreshVisitsBody()
{
    if (!m_visitsColumn)
        return;
    // Asked for before the column is cleared: a read that answers at once refreshes the body from inside
    // this call, and what follows here then replaces that body instead of adding a second one.
    if (m_visitsState == LoadState::loaded && showsProcedures())
        ensureTreatments();
    QList<TimelineEntry> entries;
    if (m_visitsState == LoadState::loaded) {
        const QList<models::Treatment> none;
        // Until the procedures are in, the timeline holds the visits alone; loadTreatments then
        // calls this function again and the days with procedures but no visit join it.
        const bool withTreatments = showsProcedures() && m_treatmentsState == LoadState::loaded;
        entries = timelineEntries(m_visits, looseCompletedProcedures(withTreatments ? m_treatments : none));
        // The history shown takes a new answer in place: "Show all", the reader's place on the page and the
        // view stay, and only its cards are made again.
        if (m_timelineView && !entries.isEmpty()) {
            m_timelineModel->setEntries(entries);
            return;
        }
    }
    while (QLayoutItem* item = m_visitsColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The old view lives on until the event loop deletes it, while the model stays.
            // Without the disconnect it would still react to the setEntries calls below.
            QObject::disconnect(m_timelineModel, nullptr, w, nullptr);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_timelineView = nullptr;
    const l10n::AppStrings& s = strings();
    if (m_visitsState == LoadState::pending) {
        auto* ring = new widgets::ProgressRing(m_visitsBody, 28);
        m_visitsColumn->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    if (m_visitsState == LoadState::failed) {
        // Out of reach of the server the history is one this computer does not hold: said so.
        auto* failed = textLabel(services::failureMessage(m_visitsFailure, s), 15, 400, kRed, m_visitsBody);
        failed->setObjectName(QStringLiteral("visitsFailed"));
        failed->setAlignment(Qt::AlignCenter);
        m_visitsColumn->addWidget(failed);
        return;
    }
    if (entries.isEmpty()) {
        // Clears the model too, so that no entries of an earlier history remain in it while the
        // empty text is shown.
        m_timelineModel->setEntries({});
        m_visitsColumn->addWidget(emptyState(QStringLiteral("event_note"), s.noVisitsYet(), m_visitsBody));
        return;
    }
    m_timelineModel->setEntries(entries);
    QPointer<PatientDetailScreen> self(this);
    // The builder runs when a card is needed, not now. It reads the procedures and the currency
    // from the screen at that time, which is why a change of either leads to new cards and not to
    // a new view.
    m_timelineView = new VisitTimelineView(
        m_timelineModel,
        [self](const TimelineEntry& entry, QWidget* parent) -> QWidget* {
            PatientDetailScreen* screen = self.data();
            const l10n::AppStrings& s = screen->strings();
            // An entry without a visit stands for completed procedures that belong to no visit,
            // and gets a simpler card without actions.
            if (!entry.visit)
                return makeProcedureDayCard(entry, s, parent);
            VisitCard::Inputs inputs;
            inputs.strings = &s;
            inputs.isDoctor = screen->isDoctor();
            inputs.showProcedures = screen->showsProcedures();
            // While the procedures are not loaded the field keeps its default, so the card is not
            // handed an empty list as if it were the answer.
            if (screen->m_treatmentsState == LoadState::loaded)
                inputs.procedures = visitProcedures(screen->m_treatments, entry.visit->id);
            inputs.currency = screen->m_currency;
            inputs.items = screen->m_itemsCache;
            if (screen->isDoctor()) {
                const QString userId = screen->m_user.id;
                const l10n::AppStrings* catalogue = &s;
                // Captures the user's id and the strings instead of the screen, because the card
                // may call it later.
                inputs.attachments = [userId, catalogue](const models::Visit& visit, QWidget* cardParent) -> QWidget* {
                    return new widgets::AttachmentsView(visit.patientId, visit.id, userId, *catalogue, cardParent);
                };
            }
            auto* card = new VisitCard(*entry.visit, inputs, parent);
            // The entry is a reference valid for this call, while the handler may run much later,
            // so it gets its own copy of the visit.
            const models::Visit visit = *entry.visit;
            connect(card, &VisitCard::actionChosen, screen, [self, visit](const QString& action) {
                if (!self)
                    return;
                // The card reports its action by name; a name not listed here does nothing.
                if (action == QLatin1String("edit"))
                    self->_showEditVisitDialog(visit);
                else if (action == QLatin1String("print"))
                    self->_showPrintOptionsDialog(visit);
                else if (action == QLatin1String("share"))
                    self->_shareVisitSummary(visit);
                else if (action == QLatin1String("delete"))
                    self->_deleteVisit(visit);
            });
            return card;
        },
        s.showAll(), m_visitsBody);
    m_visitsColumn->addWidget(m_timelineView);
}

// ---- loaders -------------------------------------------------------------------------------------------

void PatientDetailScreen::_refreshLabTests()
{
    // Each call starts a new stream and drops the one before, so it serves both the first load and
    // a refresh.
    if (m_labTab)
        m_labTab->follow(services::LabTestService(m_database).streamLabTests(m_patient.id));
}

QCoro::Task<void> PatientDetailScreen::_loadCurrency()
{
    QPointer<PatientDetailScreen> self(this);
    try {
        const services::PricingService pricing(m_database);
        const models::PricingSettings settings = co_await pricing.getPricing();
        if (!self)
            co_return;
        // A clinic that has set no currency gets IQD.
        const QString currency = settings.currency.isEmpty() ? QStringLiteral("IQD") : settings.currency;
        // The header and the cards print amounts, so both are redrawn, but not when the currency
        // read is the one already shown.
        if (currency != self->m_currency) {
            self->m_currency = currency;
            self->refreshHeader();
            self->refreshVisitsBody();
        }
    } catch (const std::exception&) {
        // The currency stays.
    }
}

// The answer depends on m_doctorCount, so it can change once _loadDoctorCount has finished.
// Callers ask for it when they need it instead of keeping it.
std::optional<QString> PatientDetailScreen::_doctorId() const
{
    return models::effectiveDoctorId(m_doctorCount, m_user);
}

QCoro::Task<void> PatientDetailScreen::_loadDoctorCount()
{
    QPointer<PatientDetailScreen> self(this);
    try {
        const services::AuthService auth;
        const QList<models::AppUser> doctors = co_await auth.getDoctorUsers();
        if (!self)
            co_return;
        // Counts the practising doctors out of the users read, not the whole list.
        self->m_doctorCount = int(services::AuthService::practisingFrom(doctors).size());
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] doctor lookup failed: ") + detail_screen::errorText(e);
        co_return;
    }
    // The count feeds _doctorId, which decides whose procedures the balance covers and whether
    // sales are added. A balance read before the count was known may therefore be wrong and is
    // read again.
    co_await self->_loadBalance();
}

// Works out what the patient owes from two reads, procedures and sales, and stores both figures
// together at the end. If either read fails, neither figure changes.
QCoro::Task<void> PatientDetailScreen::_loadBalance()
{
    QPointer<PatientDetailScreen> self(this);
    const int run = ++m_balanceRun;
    const std::optional<QString> doctorId = _doctorId();
    const QString patientId = m_patient.id;
    const cloud::Database database = m_database;
    double procedures = 0;
    if (showsProcedures()) {
        try {
            // From the procedures themselves, as the plan's tiles: they change in the same transaction as the
            // money, while the account's stored summary is written after it (and stays behind where that
            // write failed), so a balance read from it could contradict the tiles.
            const services::TreatmentService treatments(database);
            const QList<models::Treatment> all = co_await treatments.getTreatments(patientId);
            const models::DentalAccount account = services::TreatmentService::accountFrom(
                models::treatmentsForDoctor(all, doctorId), QStringLiteral("IQD"));
            procedures = account.completedTotal - account.paid;
        } catch (const std::exception& e) {
            // The figures shown stay as they were: a balance not read is no zero balance.
            qDebug().noquote() << QStringLiteral("[patient_detail] balance failed: ") + detail_screen::errorText(e);
            co_return;
        }
        // A credit counts as nothing owed. With 100 completed and 150 paid the difference is -50
        // and becomes 0; left negative, it would reduce the sales debt when the header adds the
        // two.
        procedures = std::max(0.0, procedures);
    }
    double sales = 0;
    // Sales are added when the balance is not limited to one doctor; otherwise the figure stays 0.
    if (!doctorId) {
        try {
            const services::SaleService saleService(database);
            sales = co_await saleService.outstandingForPatient(patientId);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("[patient_detail] sales balance failed: ") + detail_screen::errorText(e);
            co_return;
        }
    }
    // The figures of the load started last are the ones shown.
    if (!self || run != self->m_balanceRun)
        co_return;
    // Several events lead here, and most leave the figures alone, so the header is rebuilt just
    // for a difference.
    const bool changed = procedures != self->m_treatmentBalance || sales != self->m_salesOutstanding;
    self->m_treatmentBalance = procedures;
    self->m_salesOutstanding = sales;
    if (changed)
        self->refreshHeader();
}

QCoro::Task<void> PatientDetailScreen::_loadActiveEntry()
{
    QPointer<PatientDetailScreen> self(this);
    try {
        const services::QueueService queue(m_database);
        const QList<models::QueueEntry> today = co_await queue.getTodayQueue();
        if (!self)
            co_return;
        std::optional<models::QueueEntry> active;
        for (const models::QueueEntry& e : today) {
            // An entry may have no patient, so that is tested before the ids are compared. The
            // first entry in progress for this patient wins, and none at all leaves the banner
            // away.
            if (e.patientId && *e.patientId == self->m_patient.id && e.isInProgress()) {
                active = e;
                break;
            }
        }
        self->m_activeEntry = active;
        self->refreshBanner();
    } catch (const std::exception&) {
        // No banner.
    }
}

// ---- visit actions -------------------------------------------------------------------------------------

QCoro::Task<void> PatientDetailScreen::_openNewVisit()
{
    QPointer<PatientDetailScreen> self(this);
    VisitWorkspaceRequest request;
    request.patientId = m_patient.id;
    request.patientName = m_patient.fullName;
    request.doctorId = m_user.id;
    // The workspace learns which queue entry is running, if there is one, so that the visit can be
    // tied to the session.
    if (m_activeEntry)
        request.queueEntryId = m_activeEntry->id;
    const VisitNoteResult result = co_await recordHooks().openWorkspace(this, request);
    if (!self)
        co_return;
    // The session ended inside the workspace, so this record closes and nothing is read again. The
    // callback runs before leave, which hands the screen over for deletion.
    if (result == VisitNoteResult::sessionCompleted) {
        if (self->m_onShowCurrentPatient)
            self->m_onShowCurrentPatient();
        self->leave();
        co_return;
    }
    self->_readHistoryAfterEdit();
    self->_refreshLabTests();
}

QCoro::Task<void> PatientDetailScreen::_showEditVisitDialog(models::Visit visit)
{
    QPointer<PatientDetailScreen> self(this);
    QList<models::VisitItem> items;
    try {
        // The items are read before the workspace opens. A failure stops here, because an empty
        // list would look like a visit without items.
        items = co_await services::clinicVisitService(m_database).itemsFor(visit);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patientDetail] existing visit items failed: ") + detail_screen::errorText(e);
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return;
    }
    if (!self)
        co_return;
    VisitWorkspaceRequest request;
    request.patientId = visit.patientId;
    request.patientName = m_patient.fullName;
    // The visit keeps the doctor who wrote it, not the user who is editing it.
    request.doctorId = visit.doctorId;
    if (m_activeEntry)
        request.queueEntryId = m_activeEntry->id;
    request.visitId = visit.id;
    request.vitalSigns = visit.vitalSigns;
    request.items = items;
    co_await recordHooks().openWorkspace(this, request);
    if (!self)
        co_return;
    // Unlike with a new visit, the workspace's answer is not looked at here; the record stays open
    // and the history and the lab list are read again.
    self->_readHistoryAfterEdit();
    self->_refreshLabTests();
}

// Reads the patient's lab orders and picks those of one visit. The arguments are taken by value,
// so they stay valid across the wait even if the caller's objects change. A failed read passes on
// to the caller.
QCoro::Task<QList<models::LabTest>> PatientDetailScreen::labTestsOfVisit(cloud::Database database, QString patientId,
                                                                        QString visitId)
{
    const services::LabTestService labTests(database);
    const QList<models::LabTest> all = co_await labTests.getLabTests(patientId);
    QList<models::LabTest> own;
    for (const models::LabTest& t : all) {
        if (t.visitId == visitId)
            own.append(t);
    }
    co_return own;
}

QCoro::Task<void> PatientDetailScreen::_showPrintOptionsDialog(models::Visit visit)
{
    QPointer<PatientDetailScreen> self(this);
    auto* progress = new detail_screen::ProgressDialog(this);
    progress->show();
    QList<models::VisitItem> items;
    QList<models::LabTest> labTests;
    const cloud::Database database = m_database;
    const QString patientId = m_patient.id;
    // A visit whose items could not be read is not printed without them: the person is told instead.
    std::exception_ptr failure;
    try {
        // A visit without structured items is not asked for any; the list stays empty and that is
        // no failure.
        if (visit.hasStructuredItems)
            items = co_await services::clinicVisitService(database).itemsFor(visit);
        labTests = co_await labTestsOfVisit(database, patientId, visit.id);
    } catch (...) {
        // Kept for later instead of being shown here, because the screen has to be checked first
        // and the progress dialog dealt with.
        failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("Error fetching data: ") + services::failureText(failure);
    }
    if (!self)
        co_return;
    progress->close();
    progress->deleteLater();
    if (failure) {
        widgets::MessageBar::showError(self, services::failureMessage(failure, self->strings()));
        co_return;
    }
    // The dialog's callbacks work on copies of the patient, the visit and the lists, so a change
    // that arrives while it is open does not alter the summary halfway.
    const models::Patient patient = self->m_patient;
    const l10n::AppStrings* s = &self->strings();
    services::ShareService share = self->m_share;
    const QString currency = self->m_currency;
    VisitPrintOptions initial;
    initial.includeNotes = true;
    // A section starts ticked when the visit has something for it: a diagnosis that is not empty,
    // vital signs, or at least one lab order. Notes start ticked regardless.
    initial.includeDiagnosis = !visit.diagnosis.value_or(QString()).isEmpty();
    initial.includeVitals = visit.vitalSigns.has_value();
    initial.includeLabTests = !labTests.isEmpty();
    auto* dialog = new VisitPrintDialog(
        initial, initial.includeDiagnosis, initial.includeVitals, initial.includeLabTests,
        [patient, visit, items, labTests, s, share, currency](VisitPrintOptions chosen) mutable -> QCoro::Task<void> {
            // The PDF is generated inside the inner callback because the page format is known at
            // that point and not before; the options chosen in the dialog are already fixed by
            // then.
            return share.printPdf(
                [patient, visit, items, labTests, s, chosen, currency](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
                    services::PdfVisitSummaryOptions options;
                    options.strings = s;
                    options.currency = currency;
                    options.includeNotes = chosen.includeNotes;
                    options.includeDiagnosis = chosen.includeDiagnosis;
                    options.includeVitals = chosen.includeVitals;
                    options.includeLabTests = chosen.includeLabTests;
                    options.labTests = labTests;
                    options.pageFormat = format;
                    services::PdfService pdf;
                    co_return co_await pdf.generateVisitSummaryPdf(patient, visit, items, visit.vitalSigns, options);
                },
                QStringLiteral("Visit_Summary_") + patient.fullName);
        },
        *s, self);
    // The answer is not needed, since the printing is started by the callback given to the dialog.
    widgets::ownedDialogAccepted(dialog);
}

QCoro::Task<void> PatientDetailScreen::_shareVisitSummary(models::Visit visit)
{
    QPointer<PatientDetailScreen> self(this);
    // The dialog is a child of the screen and goes with it, so the pointer may be empty after a
    // wait and is tested before each use.
    QPointer<detail_screen::ProgressDialog> progress = new detail_screen::ProgressDialog(this);
    progress->show();
    // The patient, the share service and the options are taken before the first wait, so the
    // summary can be finished even if the record is closed meanwhile.
    const models::Patient patient = m_patient;
    services::ShareService share = m_share;
    services::PdfVisitSummaryOptions options;
    options.strings = &strings();
    options.currency = m_currency;
    const cloud::Database database = m_database;
    try {
        QList<models::VisitItem> items;
        // As when printing, a visit without structured items goes on with an empty list, while a
        // failed read ends in the handler below and nothing is shared.
        if (visit.hasStructuredItems)
            items = co_await services::clinicVisitService(database).itemsFor(visit);
        options.labTests = co_await labTestsOfVisit(database, patient.id, visit.id);
        services::PdfService pdf;
        const QByteArray bytes = co_await pdf.generateVisitSummaryPdf(patient, visit, items, visit.vitalSigns, options);
        if (progress)
            progress->close();
        co_await share.sharePdfToWhatsApp(bytes, services::ShareService::safeFileName(
                                                      QStringLiteral("Visit_Summary_") + patient.fullName));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] error: ") + detail_screen::errorText(e);
        if (progress)
            progress->close();
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
    }
    if (progress)
        progress->deleteLater();
}

QCoro::Task<void> PatientDetailScreen::_deleteVisit(models::Visit visit)
{
    QPointer<PatientDetailScreen> self(this);
    const l10n::AppStrings& s = strings();
    // The text names the day and the time, since a patient can have several visits and the
    // question must show which one is meant. It also says that the money stays.
    auto* dialog = new widgets::ConfirmDialog(s.deleteVisit(),
        utils::showDay(visit.date) + QStringLiteral("  ") + visitTimeText(s, visit.date) + QStringLiteral("\n\n")
            + s.deleteVisitConfirm() + QStringLiteral("\n\n") + s.deleteVisitKeepsMoney(),
        s.cancel(), s.delete_(), s.direction(), widgets::ConfirmDialog::Style::Destructive, this);
    dialog->setObjectName(QStringLiteral("deleteVisitDialog"));
    // The call returns once the dialog has been answered, and events run in between. The screen
    // can be gone even after a yes, hence the second test.
    if (!widgets::ownedDialogAccepted(dialog) || !self)
        co_return;
    try {
        co_await services::clinicVisitService(m_database).deleteVisit(visit.patientId, visit.id);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patientDetail] delete visit failed: ") + detail_screen::errorText(e);
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return;
    }
    if (!self)
        co_return;
    // The read is started and not awaited, so the message appears without waiting for the new
    // history.
    self->_readHistoryAfterEdit();
    widgets::MessageBar::showInfo(self, self->strings().visitDeleted());
}

// ---- lab tests -----------------------------------------------------------------------------------------

QCoro::Task<void> PatientDetailScreen::_orderLabTest()
{
    QPointer<PatientDetailScreen> self(this);
    QList<models::AppUser> labs;
    try {
        const services::AuthService auth;
        labs = co_await auth.getLabUsers();
    } catch (const std::exception&) {
        // Not knowing the labs does not stop the order: the dialog opens with an empty list of
        // them.
        labs.clear();
    }
    if (!self)
        co_return;
    const std::optional<widgets::LabOrderResult> answer = widgets::OrderLabTestDialog::ask(this, strings(), labs);
    if (!answer || !self)
        co_return;
    // One answer can turn into several orders, and into none when its text yields nothing, in
    // which case nothing is written or reported.
    const QList<models::LabTest> orders =
        labTestOrders(answer->text, m_patient, answer->labId, answer->labName, QDateTime::currentDateTime());
    if (orders.isEmpty())
        co_return;
    const services::LabTestService service(m_database);
    // Every order is written; one failure among them is reported once.
    std::vector<QCoro::Task<models::LabTest>> writes;
    // A QCoro task starts when it is made, so the writes are under way together before the first
    // one is awaited.
    for (const models::LabTest& order : orders)
        writes.push_back(service.orderLabTest(order));
    std::exception_ptr failed;
    // Each write is awaited in its own try, so a failure does not skip the ones after it. If the
    // second of three fails, the first and third are still written, and the one message shows the
    // second's reason.
    for (auto& write : writes) {
        try {
            co_await std::move(write);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[patient_detail] error: ")
                                      + services::failureText(std::current_exception());
            if (!failed)
                failed = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (failed)
        widgets::MessageBar::showError(self, services::failureMessage(failed, self->strings()));
    // Runs after a failure too, because some of the orders may have been written.
    self->_refreshLabTests();
}

QCoro::Task<void> PatientDetailScreen::_showUpdateLabTestDialog(models::LabTest test)
{
    QPointer<PatientDetailScreen> self(this);
    QPointer<LabResultDialog> dialog = new LabResultDialog(test, strings(), this);
    // Closing deletes the dialog, and the QPointer then reads as null. saveLabResult relies on
    // that to notice a dialog closed during the write.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const cloud::Database database = m_database;
    connect(dialog->saveButton(), &QPushButton::clicked, dialog, [self, dialog, test, database] {
        // saveLabResult takes its arguments by value, so its own copies outlast this handler and
        // the dialog.
        detail_screen::saveLabResult(self, dialog, test, database);
    });
    // Opens without waiting: the function ends at once, and the saving happens later from the
    // button's handler.
    dialog->open();
    co_return;
}

void PatientDetailScreen::_showLabImages(const models::LabTest& test)
{
    const QStringList addresses = labTestImages(test);
    // An order can have lost its images since the card was drawn; no empty viewer opens for it.
    if (addresses.isEmpty())
        return;
    widgets::ImageViewerDialog::Options options;
    options.fallbackTitle = test.testName;
    options.swipeHint = true;
    auto* viewer = new widgets::ImageViewerDialog(addresses, 0, options, strings(), this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->open();
}

QCoro::Task<void> PatientDetailScreen::_uploadLabResult(models::LabTest test)
{
    QPointer<PatientDetailScreen> self(this);
    // The hook answers whether something was uploaded, so a cancelled upload leaves the list
    // alone.
    const bool uploaded = co_await recordHooks().uploadLabResult(this, strings(), test);
    if (self && uploaded)
        self->_refreshLabTests();
}

// ---- record actions ------------------------------------------------------------------------------------

QCoro::Task<void> PatientDetailScreen::_completeVisit()
{
    if (!m_activeEntry)
        co_return;
    QPointer<PatientDetailScreen> self(this);
    // Copied, because the member can change or be cleared during the waits below, and the same
    // entry must be used to the end.
    const models::QueueEntry entry = *m_activeEntry;
    EndOfSessionRequest request;
    request.mayCollect = services::TreatmentService::mayCollectAtSessionEnd(m_user);
    request.collectorId = m_user.id;
    request.collectorName = m_user.displayName;
    // The session's own doctor comes first; the user stands in when the entry names none.
    request.doctorId = entry.doctorId.value_or(m_user.id);
    request.doctorName = entry.doctorName.value_or(m_user.displayName);
    request.patientId = m_patient.id;
    request.patientName = m_patient.fullName;
    request.strings = &strings();
    const bool mayClose = co_await recordHooks().endOfSession(this, request);
    // The hook can refuse the closing, and then the entry stays in progress and the banner stays
    // up.
    if (!mayClose || !self)
        co_return;
    try {
        const services::QueueService queue(self->m_database);
        co_await queue.updateStatus(entry.id, models::QueueStatus::completed);
        const services::VisitFeeService fees(self->m_database);
        co_await fees.recordForQueueEntry(entry, self->m_user.displayName, self->m_user.id, self->m_patient);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] complete visit failed: ") + detail_screen::errorText(e);
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return;
    }
    if (!self)
        co_return;
    // Cleared before refreshBanner, which would otherwise draw the banner again from the finished
    // entry.
    self->m_activeEntry.reset();
    self->refreshBanner();
    // Called while the screen is still in place; leave comes last because it hands the screen over
    // for deletion.
    if (self->m_onShowCurrentPatient)
        self->m_onShowCurrentPatient();
    self->leave();
}

QCoro::Task<void> PatientDetailScreen::_addToQueue()
{
    QPointer<PatientDetailScreen> self(this);
    try {
        const services::QueueService queue(m_database);
        co_await queue.addToQueue(m_user.id, m_patient.id, m_patient.fullName, m_patient.phone);
    } catch (const services::StateError& e) {
        if (self) {
            // The error's text is used as a code and compared exactly. Other state errors are
            // reported as a day on which the clinic is closed, so a new code in the queue service
            // needs its own case here.
            const bool already = QString::fromUtf8(e.what()) == QLatin1String("already_in_queue");
            widgets::MessageBar::showError(self, already ? self->strings().alreadyInQueue()
                                                         : self->strings().clinicClosedDayOff());
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] error: ") + detail_screen::errorText(e);
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
    }
}

void PatientDetailScreen::_showAi()
{
    // Passes on the visits loaded so far; before the first answer of the history that list is
    // empty. The items cache goes along, so items already read need not be read again.
    recordHooks().aiSummary(this, AiRecordRequest{m_patient, m_visits, m_itemsCache, &strings()});
}

void PatientDetailScreen::_showAiChat()
{
    recordHooks().aiChat(this, AiRecordRequest{m_patient, m_visits, m_itemsCache, &strings()});
}

void PatientDetailScreen::_showSharePortalInfoPrompt()
{
    const l10n::AppStrings& s = strings();
    QString link = services::TenantService::portalUrl().value_or(QString());
    // Without a configured address the dialog still opens, with this text in place of the link.
    // The same text then goes into the message that is sent.
    if (link.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[patient_detail] no portalUrl in config — check clinic setup");
        link = QStringLiteral("(ask the clinic for your portal link)");
    }
    // Copied before the dialog opens: the patient can be read again while it is open, and the
    // message must go to the number that was shown.
    const QString phone = m_patient.phone;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("portalInfoDialog"));
    dialog->setWindowTitle(s.sharePortalInfo());
    dialog->setLayoutDirection(s.direction());
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(s.sharePortalInfo(), dialog);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    auto* message = new QLabel(s.portalInfoMessage(), dialog);
    message->setWordWrap(true);
    column->addWidget(message);
    column->addSpacing(8);
    // The number is kept left to right, so its digits and sign stay in order inside a
    // right-to-left sentence. The link below gets the same treatment.
    column->addWidget(new QLabel(
        s.phone() + QStringLiteral(": ") + utils::isolatedLtr(services::ContactService::shown(phone)), dialog));
    // The symbol comes from the bundled icon font: a system without an emoji font would show a box.
    auto* linkRow = new QHBoxLayout;
    auto* linkIcon = new QLabel(dialog);
    linkIcon->setPixmap(widgets::IconProvider::icon(QStringLiteral("link"), AppColors::primary, 18).pixmap(18, 18));
    auto* linkLine = new QLabel(s.portalLink() + QStringLiteral(": ") + utils::isolatedLtr(link), dialog);
    linkLine->setObjectName(QStringLiteral("portalLink"));
    linkLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkLine->setWordWrap(true);
    linkRow->addWidget(linkIcon, 0, Qt::AlignTop);
    linkRow->addWidget(linkLine, 1);
    column->addLayout(linkRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(s.close(), dialog);
    close->setProperty("variant", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* send = new QPushButton(s.sendWhatsApp(), dialog);
    send->setObjectName(QStringLiteral("portalSend"));
    send->setIcon(widgets::IconProvider::icon(QStringLiteral("send"), AppColors::onPrimary, 18, s.direction()));
    connect(send, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    buttons->addWidget(send);
    column->addLayout(buttons);
    // Send accepts and Close rejects, so nothing further happens unless Send was pressed.
    if (!widgets::ownedDialogAccepted(dialog))
        return;
    // Builds a web address holding the number and the text and opens it outside the application;
    // the person completes the sending there.
    const QUrl url(services::ContactService::webLink(phone, portalInfoMessage(link, phone)));
    platform::UrlOpener::open(url);
}

QCoro::Task<void> PatientDetailScreen::_addOldRecord()
{
    QPointer<PatientDetailScreen> self(this);
    // The history is read again just after an accepted dialog, and the screen is tested last
    // because it can go while the dialog is open.
    if (widgets::ownedDialogAccepted(new widgets::OldRecordDialog(m_patient.id, m_user.id, strings(), this)) && self)
        self->_readHistoryAfterEdit();
    co_return;
}

QCoro::Task<void> PatientDetailScreen::_removePatient()
{
    // The check takes a while, and a second press during it would ask twice. The flag guards the
    // function and the disabled button shows it.
    if (m_checkingRemoval)
        co_return;
    QPointer<PatientDetailScreen> self(this);
    m_checkingRemoval = true;
    if (m_removeButton)
        m_removeButton->setEnabled(false);
    const l10n::AppStrings& s = strings();
    const services::PatientService patients(m_database);
    QStringList reasons;
    try {
        reasons = co_await patients.removalBlockers(m_patient.id, s);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] removal check failed: ") + detail_screen::errorText(e);
        // A check that failed counts as a reason against removal, so a patient is not removed
        // while it is unknown whether something stands in the way.
        reasons = {s.cannotRemoveCheckFailed()};
    }
    if (!self)
        co_return;
    self->m_checkingRemoval = false;
    // Reached through the member again, since the header may have been rebuilt during the check
    // and the button of then replaced.
    if (self->m_removeButton)
        self->m_removeButton->setEnabled(true);
    // Several obstacles can give the same sentence, which is listed once.
    reasons.removeDuplicates();
    if (!reasons.isEmpty()) {
        auto* dialog = new QDialog(self);
        dialog->setObjectName(QStringLiteral("cannotRemoveDialog"));
        dialog->setLayoutDirection(s.direction());
        dialog->setWindowTitle(s.cannotRemovePatient());
        auto* column = new QVBoxLayout(dialog);
        auto* title = new QLabel(s.cannotRemovePatient(), dialog);
        title->setProperty("textStyle", QStringLiteral("title"));
        column->addWidget(title);
        QStringList lines;
        for (const QString& reason : std::as_const(reasons))
            lines.append(QStringLiteral("•  ") + reason);
        auto* list = new QLabel(lines.join(QLatin1Char('\n')), dialog);
        list->setObjectName(QStringLiteral("removalReasons"));
        list->setWordWrap(true);
        column->addWidget(list);
        auto* ok = new QPushButton(s.ok(), dialog);
        connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        column->addWidget(ok, 0, Qt::AlignTrailing);
        widgets::ownedDialogAccepted(dialog);
        co_return;
    }
    // Reached when the check found no reason against it; the question also says that the history
    // is kept.
    auto* confirm = new widgets::ConfirmDialog(s.delete_(),
        s.deletePatientConfirm() + QStringLiteral("\n\n") + s.removePatientKeepsHistory(), s.cancel(), s.delete_(),
        s.direction(), widgets::ConfirmDialog::Style::Destructive, self);
    confirm->setObjectName(QStringLiteral("removePatientDialog"));
    if (!widgets::ownedDialogAccepted(confirm) || !self)
        co_return;
    try {
        co_await patients.deletePatient(self->m_patient.id, s);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[patient_detail] remove failed: ") + detail_screen::errorText(e);
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return;
    }
    // The screen closes itself here, after the removal has succeeded.
    if (self)
        self->leave();
}

void PatientDetailScreen::_editPatient()
{
    QPointer<PatientDetailScreen> self(this);
    // The dialog hands back the saved patient, which is shown directly without another read.
    EditPatientDialog::open(this, strings(), m_user, m_patient, [self](const models::Patient& fresh) {
        if (!self)
            return;
        self->showPatient(fresh);
    }, services::PatientService(m_database));
}

// Takes over a changed patient in place, after an edit here or a change made elsewhere. The
// history is not redrawn.
void PatientDetailScreen::showPatient(const models::Patient& fresh)
{
    // Set first, because refreshHeader and refreshMedical below draw from this member.
    m_patient = fresh;
    m_followUps->setPatient(fresh);
    // The chart and the plan may not have been made yet. In that case nothing is lost, as
    // buildTabBody reads the member just set.
    if (m_chartPanel)
        m_chartPanel->setInputs(fresh.id, !isDoctor(), fresh.dateOfBirth);
    if (m_planPanel) {
        // Starts from the panel's present inputs and changes the name and the date of birth, so
        // the doctor and the read-only setting stay as they were.
        widgets::TreatmentPlanInputs inputs = m_planPanel->inputs();
        inputs.patientName = fresh.fullName;
        inputs.dateOfBirth = fresh.dateOfBirth;
        m_planPanel->setInputs(inputs);
    }
    refreshHeader();
    refreshMedical();
}

QCoro::Task<void> PatientDetailScreen::_retryPortalLogin()
{
    QPointer<PatientDetailScreen> self(this);
    const services::PatientAccountService accounts(m_database);
    std::optional<services::PendingPortalLogin> made;
    try {
        made = co_await accounts.makePendingLogin(m_patient.id);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[patient_detail] portal login failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return;
    }
    if (!self)
        co_return;
    // The pill goes once the call has returned without an error, whichever answer came back. The
    // flag is changed in the copy held here, so the header need not wait for a new read of the
    // patient.
    self->m_patient.portalLoginPending = false;
    self->refreshHeader();
    // A login with a password was newly made, and the password is shown. One without a password
    // means that the account existed already. No login at all gives no message.
    if (made && made->result.password) {
        widgets::PortalCredentialsPrompt::showFor(self, self->strings(), made->fullName, made->phone,
                                                  *made->result.password, QStringLiteral("[patient_detail]"));
    } else if (made) {
        widgets::MessageBar::showInfo(self, self->strings().portalAccountExists());
    }
}

QCoro::Task<void> PatientDetailScreen::_openCollectSheet()
{
    QPointer<PatientDetailScreen> self(this);
    // The sheet gets the doctor as worked out now, so it covers the same procedures as the balance
    // in the header.
    PatientMoneyRequest request{isDoctor(), m_user.id, m_user.displayName, m_patient, _doctorId(), &strings()};
    co_await recordHooks().collectSheet(this, request);
    // The figures are read again whatever was done in the sheet, since the hook's answer is not
    // used. Unchanged figures do not rebuild the header.
    if (self)
        co_await self->_afterMoneyMoved();
}

QCoro::Task<void> PatientDetailScreen::_openStatementSheet()
{
    QPointer<PatientDetailScreen> self(this);
    PatientMoneyRequest request{isDoctor(), m_user.id, m_user.displayName, m_patient, _doctorId(), &strings()};
    co_await recordHooks().statementSheet(this, request);
    if (self)
        co_await self->_afterMoneyMoved();
}

// Money may have moved in a sheet: every figure of the record is read again, the plan's tiles with the header.
QCoro::Task<void> PatientDetailScreen::_afterMoneyMoved()
{
    QPointer<PatientDetailScreen> self(this);
    // The plan exists once its tab's body has been made; until then the header's balance is the
    // one figure to read.
    if (m_planPanel) {
        QCoro::Task<void> plan = m_planPanel->reload();
        co_await std::move(plan);
    }
    // Tested again after the wait, since the record can be closed while the plan reloads. The
    // balance comes second, so the header follows the plan's tiles.
    if (self)
        co_await self->_loadBalance();
}

// ---- opening -------------------------------------------------------------------------------------------

QCoro::Task<PatientDetailScreen*> openPatientRecord(QWidget* anchor, QString patientId, models::AppUser user,
                                                    const l10n::LocaleProvider& locale,
                                                    std::function<void()> onShowCurrentPatient)
{
    // The anchor may be closed while the patient is read. Then there is no window left to show the
    // record or an error in, and the answer is nullptr.
    QPointer<QWidget> guard(anchor);
    std::optional<models::Patient> patient;
    std::exception_ptr failure;
    try {
        patient = co_await services::PatientService().getPatient(patientId);
    } catch (...) {
        failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[patient_detail] error: ") + services::failureText(failure);
    }
    if (!guard)
        co_return nullptr;
    if (!patient) {
        const l10n::AppStrings& s = locale.strings();
        // Two cases lead here: a read that failed gives its own reason, and a read that found no
        // patient gives the general text.
        widgets::MessageBar::showError(guard, failure ? services::failureMessage(failure, s) : s.somethingWentWrong());
        co_return nullptr;
    }
    // The overlay covers the anchor's whole window, not just the part the anchor fills.
    QWidget* window = guard->window();
    auto* overlay = new widgets::PageOverlay(window, QStringLiteral("patientRecordPage"));
    auto* screen = new PatientDetailScreen(*patient, user, locale, std::move(onShowCurrentPatient), overlay);
    overlay->layout()->addWidget(screen);
    // The signal comes from inside the screen, so the overlay is hidden now and deleted once the
    // event is over. The screen is its child and is deleted with it.
    QObject::connect(screen, &PatientDetailScreen::closeRequested, overlay, [overlay] {
        overlay->hide();
        overlay->deleteLater();
    });
    overlay->show();
    overlay->raise();
    // The overlay owns the screen, so the caller must not delete it, and the pointer is valid
    // until the record is closed.
    co_return screen;
}

} // namespace screens
