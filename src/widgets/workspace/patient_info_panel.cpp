/*
 * Shows the tab's patient as an allergy banner over a scrolling column of label and value rows, or
 * a loading text while there is no patient. A change of the tab queues one rebuild, which first
 * gathers the banner and the facts as plain text and compares them with those last shown. Widgets
 * are replaced only when the two differ, and then all the content goes at once, so a pointer to an
 * old row or banner doesn't outlive that rebuild.
 */
#include "widgets/workspace/patient_info_panel.h"

#include "branding/app_colors.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "utils/phone_format.h"
#include "widgets/workspace/panel_row.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

namespace {

const QString kInfoListJoin = QStringLiteral("، ");

} // namespace

// The strings are held by reference, so they must outlive the panel; the tab may go first, since
// it is held by a QPointer.
PatientInfoPanel::PatientInfoPanel(
    controllers::VisitEditorController* tab, const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_strings(strings)
{
    setObjectName(QStringLiteral("patientInfoPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (tab)
        connect(tab, &controllers::VisitEditorController::changed, this, &PatientInfoPanel::schedule);
    // m_content is still null here, so the comparison in rebuild() can't skip this first build,
    // although a missing patient matches the fields' initial values.
    rebuild();
}

// Three changes within one event give one rebuild: the first sets m_pending and the other two
// return. The queued call has the panel as its context, so it is dropped if the panel is destroyed
// first.
void PatientInfoPanel::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void PatientInfoPanel::rebuild()
{
    m_pending = false;
    // A tab that was destroyed counts as no patient, and the panel goes back to its loading text.
    const std::optional<models::Patient> patient = m_tab ? m_tab->patient : std::nullopt;
    QString banner;
    QList<QPair<QString, QString>> facts;
    if (patient) {
        // Allergies appear in one place only: in the banner when there are some, else as a row
        // with a dash.
        if (!patient->allergies.isEmpty())
            banner = QStringLiteral("⚠ ") + m_strings.allergies() + QStringLiteral(": ")
                + patient->allergies.join(kInfoListJoin);
        const auto add = [&](const QString& label, const QString& value) { facts.append({ label, value }); };
        const QString none = QStringLiteral("—");
        add(m_strings.fullName(), patient->fullName);
        if (patient->allergies.isEmpty())
            add(m_strings.allergies(), none);
        if (!patient->phone.isEmpty())
            add(m_strings.phone(), utils::phone::shown(patient->phone));
        add(m_strings.age(), patient->ageWithBirthDate());
        if (patient->gender)
            add(m_strings.gender(), l10n::AppStringsLabels::genderLabel(m_strings, patient->gender));
        if (patient->maritalStatus)
            add(m_strings.maritalStatus(),
                l10n::AppStringsLabels::maritalStatusLabel(m_strings, patient->maritalStatus));
        if (const QString place = patient->location.value_or(QString()).trimmed(); !place.isEmpty())
            add(m_strings.patientLocation(), place);
        const QString blood = patient->bloodType.value_or(QString()).trimmed();
        // The dereference relies on the test before it: a non-empty trimmed text means that the
        // optional holds a value.
        add(m_strings.bloodType(), blood.isEmpty() ? none : *patient->bloodType);
        if (!patient->chronicConditions.isEmpty())
            add(m_strings.chronicConditions(), patient->chronicConditions.join(kInfoListJoin));
        if (!patient->activeMedications.isEmpty())
            add(m_strings.activeMedications(), patient->activeMedications.join(kInfoListJoin));
        // A patient was found, so m_tab is not null here.
        if (m_tab->lastVisitDay)
            add(m_strings.lastVisit(), *m_tab->lastVisitDay);
    }
    // The tab notifies on every keystroke: the rows are made again only when what they say changed.
    if (m_content && m_loading == !patient && banner == m_shownBanner && facts == m_shownFacts)
        return;
    m_loading = !patient;
    m_shownBanner = banner;
    m_shownFacts = facts;
    // The banner is a child of the old content and is destroyed with it, so its pointer is cleared
    // too; m_content gets its new widget in both branches below.
    delete m_content;
    m_banner = nullptr;
    if (!patient) {
        auto* loading = new QLabel(m_strings.loading(), this);
        loading->setObjectName(QStringLiteral("patientInfoLoading"));
        loading->setAlignment(Qt::AlignCenter);
        loading->setStyleSheet(QStringLiteral("color: %1;")
                                   .arg(AppColors::mutedText.name(QColor::HexArgb)));
        m_content = loading;
        layout()->addWidget(loading);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!banner.isEmpty()) {
        m_banner = new QLabel(banner, box);
        m_banner->setObjectName(QStringLiteral("patientInfoAllergies"));
        m_banner->setWordWrap(true);
        // The background's first two digits are its opacity: 1F is 31 of 255, about 12%.
        m_banner->setStyleSheet(QStringLiteral("QLabel { color: %1; background: #1FC62828; padding: 6px 10px; "
                                               "font-weight: 600; }")
                                    .arg(AppColors::errorInk.name()));
        column->addWidget(m_banner);
    }
    // The side margins of 10 equal the banner's side padding, so both texts start on the same
    // edge.
    column->addWidget(PanelRow::column(facts, QMargins(10, 4, 10, 6), 0, box));
    column->addStretch(1);
    scroll->setWidget(box);
    m_content = scroll;
    layout()->addWidget(scroll);
}

// Read from the widgets themselves, at whatever depth in the scroll area; the loading label holds
// no PanelRow, so the answer is then empty.
QStringList PatientInfoPanel::rows() const
{
    QStringList out;
    if (!m_content)
        return out;
    for (const PanelRow* row : m_content->findChildren<PanelRow*>())
        out << row->labelLabel()->text() + QStringLiteral(": ") + row->valueLabel()->text();
    return out;
}

} // namespace widgets
