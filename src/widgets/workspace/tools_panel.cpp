/*
 * Fills a column of cards from the active visit tab and keeps them current. Two refresh paths run
 * side by side: the tab's change signal leads to the allergy banner, the patient and visit cards
 * and the tooth chart, while the dictionary's and paper service's signals lead to the most used
 * lines. Each path has its own pending flag, so a burst of signals ends in one queued pass. The
 * first path updates rows in place where it can and builds them anew otherwise, so the functions
 * that list the values and those that build the rows must agree.
 */
#include "widgets/workspace/tools_panel.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "l10n/app_strings_labels.h"
#include "services/failure_text.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "utils/date_helpers.h"
#include "utils/phone_format.h"
#include "utils/text_direction.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/workspace/panel_row.h"
#include "widgets/workspace/posted_action.h"
#include "widgets/workspace/workspace_palette.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace {

// The Arabic comma is fixed here and not taken from the strings, so allergies, conditions and
// medications are joined with it in every language.
const QString kToolsListJoin = QStringLiteral("، ");

QString faint()
{
    // HexArgb keeps the colour's alpha; a plain name() would drop it and a translucent colour
    // would turn solid.
    return QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb));
}

// A most-used line: a "+" and the text on at most two lines; a press inserts it.
QToolButton* recentLine(const QString& text, std::function<void()> onTap)
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("toolsRecentLine"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(IconProvider::icon(QStringLiteral("add"), AppColors::primary, 16));
    // With the width ignored, a long line cannot widen the column, which has no horizontal scroll
    // bar to reach the part pushed out.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QFontMetrics metrics(button->font());
    // The cut is at 440 px of the button's font. Only the shown text is shortened: the tooltip and
    // the lineText property keep the full line, and the insertion uses the text captured by the
    // caller.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, 2 * 220);
    button->setText(shown);
    button->setToolTip(text);
    button->setProperty("lineText", text);
    QObject::connect(button, &QToolButton::clicked, button, postedAction(std::move(onTap)));
    return button;
}

} // namespace

// The database handle is only stored here; followEditor() passes it to the tooth chart when that
// is first made.
ToolsPanel::ToolsPanel(const l10n::AppStrings& strings, cloud::Database database, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_database(std::move(database))
{
    setObjectName(QStringLiteral("toolsPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    m_allergies = new QLabel(content);
    m_allergies->setObjectName(QStringLiteral("toolsAllergies"));
    m_allergies->setWordWrap(true);
    // Qt reads eight hex digits as alpha first, so #1FC62828 is the red C62828 at 1F, or 31 of
    // 255: a tint of about 12% behind the text.
    m_allergies->setStyleSheet(QStringLiteral("QLabel { color: %1; background: #1FC62828; border-radius: 6px; "
                                              "padding: 6px 8px; font-weight: 600; }")
                                   .arg(AppColors::errorInk.name()));
    m_allergies->hide();
    column->addWidget(m_allergies);

    m_patientCard = new WorkspacePalette(strings.patientInfo(), QStringLiteral("person"), nullptr, true, content);
    m_visitCard = new WorkspacePalette(strings.wsThisVisit(), QStringLiteral("description"), nullptr, true, content);
    m_linesCard = new WorkspacePalette(strings.wsYouUseMost(), QStringLiteral("star"), nullptr, true, content);
    // Hidden until rebuildLines() finds at least one line, so an empty dictionary leaves no empty
    // card.
    m_linesCard->hide();
    column->addWidget(m_patientCard);
    column->addWidget(m_visitCard);
    column->addWidget(m_linesCard);
    // Outside the dental edition m_chartCard stays null, and followEditor() takes that as the sign
    // to make no chart.
    if (Vertical::isDental()) {
        m_chartCard = new WorkspacePalette(
            strings.toothChart(), QString::fromLatin1(widgets::IconProvider::kToothIcon), nullptr, false, content);
        column->addWidget(m_chartCard);
    }
    column->addStretch(1);
    scroll->setWidget(content);

    // Both signals end in the same slot because the card depends on both: which papers there are,
    // and which lines each of them has.
    connect(&services::DictionaryService::instance(), &services::DictionaryService::changed, this,
        &ToolsPanel::scheduleLines);
    connect(&services::PaperService::instance(), &services::PaperService::changed, this, &ToolsPanel::scheduleLines);
    // No editor is set yet, so this first pass shows the loading note, zero blocks and a dash for
    // the follow-up. The cards therefore have content before setEditor() is called.
    rebuild();
}

void ToolsPanel::setEditor(controllers::VisitEditorController* editor)
{
    if (editor == m_editor)
        return;
    // The old tab may live on in the background; without this its changes would go on refreshing a
    // panel that shows another tab.
    disconnect(m_editorLink);
    m_editor = editor;
    if (editor)
        m_editorLink = connect(editor, &controllers::VisitEditorController::changed, this, &ToolsPanel::schedule);
    // Called directly and not queued, so the new tab's data shows at once. A pass still queued for
    // the old tab does no harm to the content: it reads m_editor when it runs and so finds the new
    // one.
    followEditor();
}

void ToolsPanel::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    // The queued call has the panel as its context, so Qt drops it if the panel is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] { followEditor(); }, Qt::QueuedConnection);
}

void ToolsPanel::scheduleLines()
{
    if (m_linesPending)
        return;
    m_linesPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuildLines(); }, Qt::QueuedConnection);
}

void ToolsPanel::rebuild()
{
    followEditor();
    rebuildLines();
}

// The most used lines are the dictionary's, the same for every tab (a tap inserts into the tab shown when
// pressed): a switch or a change of the tab leaves them be.
void ToolsPanel::followEditor()
{
    // Cleared before the work, so that a change signalled during the pass queues another one
    // instead of being swallowed.
    m_pending = false;
    const std::optional<models::Patient> patient = m_editor ? m_editor->patient : std::nullopt;
    m_allergies->setVisible(patient && !patient->allergies.isEmpty());
    if (patient && !patient->allergies.isEmpty())
        m_allergies->setText(QStringLiteral("⚠ ") + m_strings.allergies() + QStringLiteral(": ")
            + patient->allergies.join(kToolsListJoin));
    // Rows of the same lines keep their place and take the new values: made again on every switch, they were
    // a good part of its time.
    if (!PanelRow::refillInPlace(m_patientCard->content(), patientLines()))
        m_patientCard->setContent(buildPatientRows());
    if (!PanelRow::refillInPlace(m_visitCard->content(), visitLines()))
        m_visitCard->setContent(buildVisitRows());
    if (m_chartCard) {
        const QString patientId = m_editor ? m_editor->patientId : QString();
        const std::optional<QString> birth = patient ? patient->dateOfBirth : std::nullopt;
        // The chart is made once and then only given new inputs, so a tab switch keeps the widget.
        // The id comes from the editor and the birth date from the patient record, so the chart
        // can have an id while the date is still absent.
        if (!m_chart) {
            m_chart = new ToothChartPanel(m_database, m_strings, patientId, false, birth);
            m_chartCard->setContent(m_chart);
        } else {
            m_chart->setInputs(patientId, false, birth);
        }
    }
}

QWidget* ToolsPanel::buildPatientRows()
{
    QWidget* rows = PanelRow::column(patientLines(), QMargins(10, 4, 10, 8), 0);
    // The note also stands when no tab is set, since both cases leave patientLines() empty.
    if (!m_editor || !m_editor->patient) {
        auto* loading = new QLabel(m_strings.loading(), rows);
        loading->setObjectName(QStringLiteral("toolsPatientLoading"));
        loading->setStyleSheet(faint());
        rows->layout()->addWidget(loading);
    }
    return rows;
}

QList<std::pair<QString, QString>> ToolsPanel::patientLines() const
{
    // The order of the calls below is the order of the rows, and a missing fact gives no row. A
    // location of spaces only is trimmed to nothing and skipped. A patient with none of these
    // facts also yields an empty list, which is why buildPatientRows() tests the patient and not
    // the list.
    QList<std::pair<QString, QString>> lines;
    const std::optional<models::Patient> patient = m_editor ? m_editor->patient : std::nullopt;
    if (!patient)
        return lines; // the loading note, which no lines match
    const auto add = [&](const QString& label, const QString& value) { lines.append({ label, value }); };
    if (patient->dateOfBirth)
        add(m_strings.age(), patient->ageWithBirthDate());
    if (patient->gender)
        add(m_strings.gender(), l10n::AppStringsLabels::genderLabel(m_strings, patient->gender));
    if (patient->maritalStatus)
        add(m_strings.maritalStatus(), l10n::AppStringsLabels::maritalStatusLabel(m_strings, patient->maritalStatus));
    if (const QString place = patient->location.value_or(QString()).trimmed(); !place.isEmpty())
        add(m_strings.patientLocation(), place);
    if (!patient->phone.isEmpty())
        add(m_strings.phone(), utils::isolatedLtr(utils::phone::shown(patient->phone)));
    if (!patient->chronicConditions.isEmpty())
        add(m_strings.chronicConditions(), patient->chronicConditions.join(kToolsListJoin));
    if (!patient->activeMedications.isEmpty())
        add(m_strings.activeMedications(), patient->activeMedications.join(kToolsListJoin));
    return lines;
}

QList<std::pair<QString, QString>> ToolsPanel::visitLines() const
{
    controllers::VisitEditorController* tab = m_editor;
    // None for a failed read (its own row and retry) and for lab orders (their chips): those rows are made again.
    if (tab && ((!tab->followUpDate && tab->followUpReadFailure) || !tab->labOrders.isEmpty()))
        return {};
    const int blocks = tab ? int(tab->blocks().size()) : 0;
    // These must match the plain rows of buildVisitRows() in labels, order and format, as they are
    // written into rows built there. The lab count can be a literal 0 because a tab with orders
    // has already returned above.
    return { { m_strings.wsBlocks(), QString::number(blocks) }, { m_strings.orderLabTest(), QStringLiteral("0") },
        { m_strings.followUp(), tab && tab->followUpDate ? utils::showDay(*tab->followUpDate) : QStringLiteral("—") } };
}

QWidget* ToolsPanel::buildVisitRows()
{
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(10, 4, 10, 8);
    column->setSpacing(0);
    controllers::VisitEditorController* tab = m_editor;
    const int blocks = tab ? int(tab->blocks().size()) : 0;
    const QList<controllers::VisitLabOrder> orders = tab ? tab->labOrders : QList<controllers::VisitLabOrder>();
    column->addWidget(new PanelRow(m_strings.wsBlocks(), QString::number(blocks), rows));
    column->addWidget(new PanelRow(m_strings.orderLabTest(), QString::number(orders.size()), rows));
    if (tab && !tab->followUpDate && tab->followUpReadFailure) {
        // Unknown is not none: the row says the read failed and offers it again.
        auto* row = new PanelRow(m_strings.followUp(), services::failureMessage(tab->followUpReadFailure, m_strings),
            rows);
        row->setObjectName(QStringLiteral("toolsFollowUpFailed"));
        row->valueLabel()->setStyleSheet(
            QStringLiteral("font-weight: 600; color: %1;").arg(AppColors::errorInk.name()));
        column->addWidget(row);
        auto* retry = new QToolButton(rows);
        retry->setObjectName(QStringLiteral("toolsFollowUpRetry"));
        retry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        retry->setIcon(IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 16));
        retry->setText(m_strings.retry());
        // The button acts on the tab its row was built for, not on the one shown at the press; the
        // guarded pointer turns the press into nothing once that tab is gone.
        QPointer<controllers::VisitEditorController> target(tab);
        QObject::connect(retry, &QToolButton::clicked, retry, postedAction(std::function<void()>([target] {
            if (target)
                target->loadBookedFollowUp();
        })));
        column->addWidget(retry, 0, Qt::AlignTrailing);
    } else {
        column->addWidget(new PanelRow(m_strings.followUp(),
            tab && tab->followUpDate ? utils::showDay(*tab->followUpDate) : QStringLiteral("—"), rows));
    }
    if (!orders.isEmpty()) {
        auto* chips = new QWidget(rows);
        chips->setObjectName(QStringLiteral("toolsLabChips"));
        auto* flow = new FlowLayout(chips, 4);
        flow->setContentsMargins(0, 4, 0, 0);
        QPointer<controllers::VisitEditorController> target(tab);
        for (const controllers::VisitLabOrder& order : orders) {
            auto* chip = new QToolButton(chips);
            chip->setObjectName(QStringLiteral("toolsLabChip"));
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // The rows have no parent yet and so cannot inherit the panel's direction; it is set
            // on the chip itself.
            chip->setLayoutDirection(layoutDirection());
            chip->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onSurface, 14));
            // An order "CBC" sent to "Lab A" reads "CBC → Lab A"; without a lab it is the name
            // alone.
            chip->setText(order.labName ? order.name + QStringLiteral(" → ") + *order.labName : order.name);
            chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px; padding: 1px "
                                               "6px; }")
                                    .arg(AppColors::divider.name()));
            QObject::connect(chip, &QToolButton::clicked, chip,
                postedAction(std::function<void()>([target, order] {
                    if (target)
                        target->removeLabOrder(order);
                })));
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    return rows;
}

void ToolsPanel::rebuildLines()
{
    m_linesPending = false;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 4, 10, 8);
    column->setSpacing(2);
    bool any = false;
    QPointer<ToolsPanel> panel(this);
    const services::DictionaryService& dictionary = services::DictionaryService::instance();
    for (const models::PaperType& paper : services::PaperService::instance().all()) {
        // Handwriting has no lines to insert, a clinic form keeps answers rather than text, and a panel's text
        // is neither shown nor saved.
        if (paper.content == models::PaperContent::handwriting || paper.form || paper.isPanel())
            continue;
        // The limit of 6 is asked for per paper and not for the whole card, so three papers can
        // bring 18 lines.
        const QList<models::DictionaryEntry> top = dictionary.topFor(paper.id, kLinesPerPaper);
        if (top.isEmpty())
            continue;
        any = true;
        auto* tag = new QLabel(box);
        tag->setObjectName(QStringLiteral("toolsPaperTag"));
        tag->setText(tag->fontMetrics().elidedText(paperLabel(m_strings, paper), Qt::ElideRight, 200));
        tag->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(AppColors::primary.name()));
        column->addWidget(tag);
        for (const models::DictionaryEntry& entry : top) {
            // Unlike the lab chips, the button looks up m_editor when pressed, so lines built
            // under one tab insert into whichever is shown then, and do nothing with none. The
            // paper and text are copied because the loop's references do not last until the press.
            column->addWidget(recentLine(entry.text, [panel, paper, line = entry.text] {
                if (panel && panel->m_editor)
                    panel->m_editor->quickInsert(paper, line);
            }));
        }
    }
    // Set even when no line was found, so that lines since removed do not linger in the hidden
    // card.
    m_linesCard->setContent(box);
    m_linesCard->setVisible(any);
}

} // namespace widgets
