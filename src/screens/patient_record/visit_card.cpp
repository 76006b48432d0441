/*
 * Builds the two kinds of card in the history: VisitCard for one visit, and makeProcedureDayCard
 * for a day of procedures without a visit. The VisitCard constructor lays out its parts from top
 * to bottom, and for a viewer who is not a doctor it stops after the header and a notice. The
 * items are the part refilled afterwards: when the cache signals a change, showItems clears its
 * column and builds it again from the cache's state. Menu choices leave the card through the
 * actionChosen signal, so the card itself edits, prints or deletes nothing.
 */
#include "screens/patient_record/visit_card.h"

#include "widgets/visit_editor/vital_signs_form.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "screens/patient_record/record_rules.h"
#include "screens/patient_record/record_views.h"
#include "screens/patient_record/visit_timeline.h"
#include "services/visits/handwriting_picture.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "widgets/directional_menu.h"
#include "widgets/icon_provider.h"
#include "widgets/progress_ring.h"
#include "widgets/reading_direction.h"
#include "widgets/remote_image_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSize>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens::record {

namespace visit_card_detail {

// Serves both cards: a visit passes the net price as the amount, a procedure day passes none and
// gets no money label. The name takes the stretch and wraps, so a long one grows downwards and
// leaves the amount its place.
QWidget* procedureRow(
    const models::Treatment& t, const l10n::AppStrings& s, const std::optional<QString>& amount, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(8);
    line->addWidget(iconLabel(QStringLiteral("check_circle"), kGreen, 16, row));
    auto* name = textLabel(
        widgets::inReadingDirection(procedureLine(t, s), s.direction()), 13, 400, AppColors::onSurface, row);
    name->setObjectName(QStringLiteral("procedureLine"));
    name->setWordWrap(true);
    line->addWidget(name, 1);
    if (amount) {
        auto* money = textLabel(*amount, 13, 600, AppColors::mutedText, row);
        money->setObjectName(QStringLiteral("procedureAmount"));
        line->addWidget(money);
    }
    return row;
}

// Draws its caption even over an empty value, so the caller has to check for that first. The value
// can be selected with the mouse, to copy a diagnosis or a prescription.
QWidget* legacyField(const QString& label, const QString& value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(4);
    column->addWidget(miniLabel(label, box));
    auto* text = textLabel(value, 15, 400, AppColors::onSurface, box);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    return box;
}

// Shows only the parts the item has, in a fixed order: symbol and title, typed text, text
// converted from the drawing, then the drawing itself. An item may have several of them at once.
QWidget* itemTile(const models::VisitItem& item, const l10n::AppStrings& s, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("visitItemTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#visitItemTile { background: %1; border-radius: 6px; }")
                            .arg(cssColor(AppColors::cardBackground)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->addWidget(textLabel(itemTypeSymbol(item.type), 16, 400, AppColors::onSurface, tile));
    auto* title = textLabel(itemTitle(item, s), 13, 700, AppColors::onSurface, tile);
    title->setObjectName(QStringLiteral("visitItemTitle"));
    head->addWidget(title, 1);
    column->addLayout(head);
    if (item.textContent && !item.textContent->isEmpty()) {
        auto* text = textLabel(*item.textContent, 13, 400, AppColors::onSurface, tile);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    if (item.drawingText && !item.drawingText->isEmpty()) {
        column->addWidget(miniLabel(s.convertedText(), tile));
        auto* text = textLabel(*item.drawingText, 13, 400, AppColors::onSurface, tile);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    // A stored picture wins, and the points are then ignored even if present. Both forms are laid
    // out for a height of 150.
    if (item.drawingImageUrl && !item.drawingImageUrl->isEmpty()) {
        auto* image = new widgets::RemoteImageView(*item.drawingImageUrl, widgets::RemoteImageView::Fit::contain, tile);
        image->setFixedHeight(150);
        column->addWidget(image);
    } else if (!item.drawingPoints.isEmpty()) {
        // Strokes kept without their picture (the save finished from the journal after the program stopped
        // during the upload) are drawn from the points.
        auto* drawing = new QLabel(tile);
        drawing->setObjectName(QStringLiteral("visitItemDrawing"));
        drawing->setPixmap(QPixmap::fromImage(services::handwritingPicture(item.drawingPoints, QSize(250, 150))));
        column->addWidget(drawing);
    }
    return tile;
}

} // namespace visit_card_detail

// The visit and the inputs are the card's own copies, but strings is a pointer that showItems
// follows again long after construction. It has to be set and to outlive the card.
VisitCard::VisitCard(models::Visit visit, Inputs inputs, QWidget* parent)
    : QFrame(parent)
    , m_visit(std::move(visit))
    , m_inputs(std::move(inputs))
{
    using namespace visit_card_detail;
    const l10n::AppStrings& s = *m_inputs.strings;
    setObjectName(QStringLiteral("visitCard"));
    // The rule matches the object name set just above, so the two have to change together. Without
    // the name, the look would spread to the labels inside, which are frames as well.
    setStyleSheet(QStringLiteral("QFrame#visitCard { background: white; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* when = new QVBoxLayout;
    when->setSpacing(2);
    auto* day = textLabel(utils::showDay(m_visit.date), 15, 700, AppColors::onSurface, this);
    day->setObjectName(QStringLiteral("visitDay"));
    when->addWidget(day);
    // An old record shows a badge where other visits show the time, so the clock part of its date
    // does not appear on the card.
    if (m_visit.isOldRecord) {
        auto* badge = new QLabel(this);
        badge->setObjectName(QStringLiteral("oldRecordBadge"));
        badge->setText(s.oldRecords());
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px; padding: 2px 8px; font-size: 11px;"
                                            " font-weight: 700;")
                                 .arg(cssColor(AppColors::secondary, 0.18)));
        // The alignment keeps the badge at the width of its text; without it the layout would
        // stretch the coloured background across the column.
        when->addWidget(badge, 0, Qt::AlignLeading);
    } else {
        auto* time = textLabel(
            visitTimeText(s, m_visit.date), 11, 400, AppColors::mutedText, this);
        time->setObjectName(QStringLiteral("visitTime"));
        when->addWidget(time);
    }
    header->addLayout(when, 1);
    if (m_inputs.isDoctor) {
        m_menuButton = new QToolButton(this);
        m_menuButton->setObjectName(QStringLiteral("visitMenu"));
        m_menuButton->setIcon(widgets::IconProvider::icon(QStringLiteral("more_vert"), AppColors::onSurface, 20));
        m_menuButton->setAutoRaise(true);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        // QToolButton::setMenu does not take ownership, so the button is made the menu's parent
        // and the menu goes away with it.
        m_menu = new widgets::DirectionalMenu(m_menuButton);
        // The value is the contract with whoever listens to actionChosen: "edit", "print", "share"
        // or "delete", the same in every language. The inner lambda copies it, because the
        // reference passed to add is gone by the time the action is triggered.
        const auto add = [this](const QString& value, const QString& icon, const QString& text, const QColor& color) {
            QAction* action = m_menu->addAction(widgets::IconProvider::icon(icon, color, 18), text);
            action->setData(value);
            connect(action, &QAction::triggered, this, [this, value] { emit actionChosen(value); });
        };
        add(QStringLiteral("edit"), QStringLiteral("edit"), s.edit(), AppColors::primary);
        add(QStringLiteral("print"), QStringLiteral("print"), s.printSummary(), AppColors::primary);
        add(QStringLiteral("share"), QStringLiteral("share"), s.share(), AppColors::primary);
        m_menu->addSeparator();
        add(QStringLiteral("delete"), QStringLiteral("delete_outline"), s.deleteVisit(), kRed);
        m_menuButton->setMenu(m_menu);
        header->addWidget(m_menuButton, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    // The return keeps all medical content out: for a viewer who is not a doctor, procedures,
    // items, vital signs, notes and attachments are not built, and the items are not requested
    // from the cache. A new medical section belongs below this block; one placed above it would be
    // visible to everybody.
    if (!m_inputs.isDoctor) {
        auto* hidden = new QWidget(this);
        auto* line = new QHBoxLayout(hidden);
        line->setContentsMargins(0, 16, 0, 0);
        line->setSpacing(8);
        line->addWidget(
            iconLabel(QStringLiteral("lock"), AppColors::withOpacity(AppColors::onSurface, 0.5), 16, hidden));
        auto* text
            = textLabel(s.medicalInfoHidden(), 13, 400, AppColors::mutedText, hidden);
        text->setObjectName(QStringLiteral("medicalInfoHidden"));
        // Appended to the sheet that textLabel wrote, since setting only the italics would drop
        // the size and the colour.
        text->setStyleSheet(text->styleSheet() + QStringLiteral("font-style: italic;"));
        line->addWidget(text, 1);
        column->addWidget(hidden);
        return;
    }

    if (m_inputs.showProcedures && !m_inputs.procedures.isEmpty()) {
        column->addSpacing(16);
        column->addWidget(textLabel(s.procedures(), 13, 700, AppColors::mutedText, this));
        // as_const keeps the loop from detaching the member list, which would copy it if it is
        // shared.
        for (const models::Treatment& t : std::as_const(m_inputs.procedures))
            column->addWidget(procedureRow(t, s, utils::formatCurrencyAmount(t.netPrice(), m_inputs.currency), this));
    }
    // m_itemsColumn is created only in this block, and showItems uses it unchecked, so showItems
    // must not be called for a visit that skipped it.
    if (m_visit.hasStructuredItems && m_inputs.items) {
        column->addSpacing(16);
        auto* itemsBox = new QWidget(this);
        m_itemsColumn = new QVBoxLayout(itemsBox);
        m_itemsColumn->setContentsMargins(0, 0, 0, 0);
        m_itemsColumn->setSpacing(8);
        column->addWidget(itemsBox);
        // The signal names the visit whose items changed, and a card answers only to its own id;
        // otherwise one loaded visit would make the other cards on the same cache rebuild too.
        // With this as the context object, the connection ends when the card is destroyed.
        connect(m_inputs.items, &VisitItemsCache::changed, this, [this](const QString& id) {
            if (id == m_visit.id)
                showItems();
        });
        // The connection comes before the request, so a change signalled as early as during the
        // request is not missed. showItems then draws the state of the moment, be it the ring or
        // items already loaded.
        m_inputs.items->request(m_visit);
        showItems();
    }
    if (m_visit.vitalSigns && !m_visit.vitalSigns->isEmpty()) {
        // The same card the doctor typed them in, read-only.
        auto* vitals = new widgets::VitalSignsForm(s, { m_visit.vitalSigns, std::nullopt, std::nullopt, true }, this);
        vitals->setObjectName(QStringLiteral("visitVitals"));
        column->addWidget(vitals);
    }
    // Adds nothing for a field that is absent or empty, so no caption stands without a text. It
    // captures by reference and is meant for use inside the constructor only.
    const auto legacy = [&](const QString& label, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            column->addWidget(legacyField(label, *value, this));
    };
    legacy(s.diagnosis(), m_visit.diagnosis);
    legacy(s.prescription(), m_visit.prescription);
    legacy(s.notes(), m_visit.generalNotes);
    if (m_visit.handwritingImageUrl) {
        column->addSpacing(16);
        column->addWidget(miniLabel(s.handwritingNote(), this));
        column->addSpacing(4);
        auto* image
            = new widgets::RemoteImageView(*m_visit.handwritingImageUrl, widgets::RemoteImageView::Fit::contain, this);
        image->setHeightForWidthMode(600);
        column->addWidget(image);
    }
    // The function may be unset, and it may return null for a visit; the caption is added only
    // once there is a panel to put under it.
    if (m_inputs.attachments) {
        if (QWidget* panel = m_inputs.attachments(m_visit, this)) {
            column->addSpacing(16);
            column->addWidget(miniLabel(s.attachments(), this));
            column->addSpacing(8);
            column->addWidget(panel);
        }
    }
}

// Rebuilds the whole column on each call instead of patching it, so it can run any number of times
// and in any state: ring, then error or tiles. The cache holds the state; the card keeps no copy
// of it.
void VisitCard::showItems()
{
    // takeAt hands the layout item over, so it has to be deleted here, and deleting it does not
    // delete its widget. The widget goes through deleteLater, which waits for the event loop, so
    // one that is still handling an event is not destroyed under it.
    while (QLayoutItem* old = m_itemsColumn->takeAt(0)) {
        if (old->widget())
            old->widget()->deleteLater();
        delete old;
    }
    const l10n::AppStrings& s = *m_inputs.strings;
    QWidget* box = m_itemsColumn->parentWidget();
    switch (m_inputs.items->request(m_visit)) {
    case VisitItemsCache::State::pending:
        m_itemsColumn->addWidget(new widgets::ProgressRing(box, 20), 0, Qt::AlignLeading);
        break;
    // The braces limit the scope of error; without them the jump to the loaded case would cross
    // its initialisation, which C++ refuses.
    case VisitItemsCache::State::failed: {
        auto* error = textLabel(s.error(), 13, 400, kRed, box);
        error->setObjectName(QStringLiteral("visitItemsError"));
        m_itemsColumn->addWidget(error);
        break;
    }
    // A visit loaded with no items leaves the column empty, without a message.
    case VisitItemsCache::State::loaded:
        for (const models::VisitItem& item : m_inputs.items->items(m_visit.id))
            m_itemsColumn->addWidget(visit_card_detail::itemTile(item, s, box));
        break;
    }
}

// Reads only the date and the procedures of the entry, so it is meant for entries without a visit.
// No time is shown, as the entry's date is just the start of its day, and no prices either.
QFrame* makeProcedureDayCard(const TimelineEntry& entry, const l10n::AppStrings& s, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("procedureDayCard"));
    card->setStyleSheet(QStringLiteral("QFrame#procedureDayCard { background: %1; border-radius: 12px;"
                                       " border: 1px solid %2; }")
                            .arg(cssColor(AppColors::cardBackground), cssColor(AppColors::divider, 0.6)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(iconLabel(QStringLiteral("medical_services"), kGreen, 18, card));
    auto* day = textLabel(utils::showDay(entry.date), 13, 700, AppColors::onSurface, card);
    day->setObjectName(QStringLiteral("procedureDay"));
    header->addWidget(day, 1);
    header->addWidget(textLabel(s.procedures(), 11, 400, AppColors::mutedText, card));
    column->addLayout(header);
    for (const models::Treatment& t : entry.procedures)
        column->addWidget(visit_card_detail::procedureRow(t, s, std::nullopt, card));
    // The doctors stand once under all the rows: three procedures by two doctors give one line
    // with two names. Without any name the line is left out.
    const QStringList doctors = distinctDoctorNames(entry.procedures);
    if (!doctors.isEmpty()) {
        auto* names = textLabel(
            doctors.join(QStringLiteral("،  ")), 11, 400, AppColors::mutedText, card);
        names->setObjectName(QStringLiteral("procedureDoctors"));
        column->addWidget(names);
    }
    return card;
}

} // namespace screens::record
