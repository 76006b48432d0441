/*
 * Builds the card of one patient and its two tinted action buttons. The constructor lays out the
 * content once, from the queue entry and whatever details are at hand, and then fitContent
 * enlarges the card if the content needs more than the standard size. Nothing is updated in place
 * afterwards, so changed details call for a new card. The card neither reads nor writes stored
 * data: a click on its body or its first button ends in openVisit and one on the second button in
 * complete, for the owner to act on.
 */
#include "screens/queue/current_patient_card.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/patients/contact_service.h"
#include "theme/app_theme.h"
#include "utils/text_direction.h"
#include "widgets/icon_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace screens {
namespace {

const QColor kCardGreen = AppColors::successInk;
const QColor kCardOrange = AppColors::inProgressInk;
const QColor kCardRed = AppColors::errorInk;

QLabel* cardLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

CurrentPatientActionButton::CurrentPatientActionButton(
    const QString& icon, const QString& label, const QColor& color, QWidget* parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIcon(widgets::IconProvider::icon(icon, color, 18));
    setIconSize(QSize(18, 18));
    setText(label);
    setToolTip(label);
    setCursor(Qt::PointingHandCursor);
    // Expanding lets the two actions share the card's width; fitContent later sets the least width
    // each may shrink to.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(48);
    // The fill is the button's own colour at alpha 28 of 255, about 11 percent, and at 50, about
    // 20 percent, under the pointer. HexArgb keeps the alpha, which a plain name() drops.
    QColor fill = color;
    fill.setAlpha(28);
    // The three-argument arg fills %1 to %3 in one pass and the next arg takes the lowest marker
    // left, so %4 may stand before %3 in the text.
    setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 8px;"
                                 " font-size: %4px; padding: 4px; }"
                                 "QToolButton:hover { background: %3; }")
                      .arg(color.name(), fill.name(QColor::HexArgb),
                          QColor(color.red(), color.green(), color.blue(), 50).name(QColor::HexArgb))
                      .arg(theme::AppTheme::scaledPixels(12)));
}

// m_loaded asks for the patient and not just for details, because details can exist without one.
// It decides the hand cursor and whether a click on the card's body does anything; the buttons
// work either way.
CurrentPatientCard::CurrentPatientCard(const models::QueueEntry& entry,
    const std::optional<CurrentPatientDetails>& details, const l10n::AppStrings& strings, QWidget* parent)
    : QFrame(parent)
    , m_entry(entry)
    , m_loaded(details && details->patient)
{
    setObjectName(QStringLiteral("currentPatientCard"));
    setFixedSize(kWidth, kHeight);
    setCursor(m_loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#currentPatientCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                 "#currentPatientCard QLabel { background: transparent; }")
                      .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    const std::optional<models::Patient> patient = details ? details->patient : std::nullopt;
    // Texts in Latin letters and numbers keep to the reading side of the page, not their own.
    const Qt::Alignment startEdge
        = Qt::AlignAbsolute | (strings.direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    auto* initialsBox = cardLabel(initialsFor(entry, patient), QStringLiteral("cardInitials"), this);
    initialsBox->setFixedSize(44, 44);
    initialsBox->setAlignment(Qt::AlignCenter);
    initialsBox->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-weight: bold;"
                                              " font-size: %3px;")
                                   .arg(AppColors::primary.name(), AppColors::onPrimary.name())
                                   .arg(theme::AppTheme::scaledPixels(16)));
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(0);
    const QString name = patient ? patient->fullName : entry.patientName;
    auto* nameLabel = cardLabel(name, QStringLiteral("cardName"), this);
    nameLabel->setStyleSheet(
        QStringLiteral("font-weight: bold; font-size: %1px;").arg(theme::AppTheme::scaledPixels(15)));
    // A label's minimum width is otherwise that of its whole text, which would count in the
    // layout's minimum and make fitContent widen the card for a long name.
    nameLabel->setMinimumWidth(1);
    // Elided in the font it is shown in (the style sheet's, which the label takes only when polished).
    QFont shown = nameLabel->font();
    shown.setBold(true);
    shown.setPixelSize(theme::AppTheme::scaledPixels(15));
    // 300 less the side margins (32), the initials box (44) and a further 20 leaves 204 pixels for
    // the name. The tooltip carries it in full.
    nameLabel->setText(QFontMetrics(shown).elidedText(name, Qt::ElideRight, kWidth - 32 - 44 - 12 - 8));
    nameLabel->setToolTip(name);
    nameColumn->addWidget(nameLabel);
    // Phone numbers are written left to right in every language.
    auto* phone = cardLabel(utils::isolatedLtr(services::ContactService::shown(entry.phone)), QStringLiteral("cardPhone"), this);
    phone->setAlignment(startEdge | Qt::AlignVCenter);
    phone->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(AppColors::onSurface.name())
                             .arg(theme::AppTheme::scaledPixels(12)));
    nameColumn->addWidget(phone);
    top->addWidget(initialsBox);
    top->addLayout(nameColumn, 1);
    column->addLayout(top);

    auto* badge = cardLabel(strings.inProgress(), QStringLiteral("cardBadge"), this);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 2px 10px;"
                                        " font-size: %2px; font-weight: bold;")
                             .arg(kCardOrange.name())
                             .arg(theme::AppTheme::scaledPixels(11)));
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badge);
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);

    // A blood type that is present but empty counts as none, so the row is not added just to stay
    // blank.
    if (patient && (!patient->allergies.isEmpty() || (patient->bloodType && !patient->bloodType->isEmpty()))) {
        auto* medical = new QHBoxLayout;
        medical->setSpacing(6);
        if (patient->bloodType && !patient->bloodType->isEmpty())
            medical->addWidget(cardLabel(utils::isolatedLtr(*patient->bloodType), QStringLiteral("cardBloodType"), this));
        if (!patient->allergies.isEmpty()) {
            auto* warning = new QLabel(this);
            warning->setPixmap(widgets::IconProvider::icon(QStringLiteral("warning"), kCardRed, 16).pixmap(16, 16));
            medical->addWidget(warning);
            auto* allergies
                = cardLabel(patient->allergies.join(QStringLiteral("، ")), QStringLiteral("cardAllergies"), this);
            allergies->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                         .arg(kCardRed.name())
                                         .arg(theme::AppTheme::scaledPixels(12)));
            medical->addWidget(allergies, 1);
        }
        medical->addStretch(1);
        column->addLayout(medical);
    }
    if (details && !details->latestVisits.isEmpty()) {
        // The count stays 0 when it could not be read, and the loaded visits then stand in for it:
        // a count of 12 shows 12, a count of 0 with one loaded visit shows 1.
        const qint64 count = details->visitCount > 0 ? details->visitCount : details->latestVisits.size();
        column->addWidget(cardLabel(strings.recentVisits() + QStringLiteral(": ") + QString::number(count),
            QStringLiteral("cardVisits"), this));
    }
    if (details && details->note) {
        // One line, ended with an ellipsis: the card's height is fixed, a wrapped note would be cut mid-line.
        auto* note = cardLabel(QString(), QStringLiteral("cardNote"), this);
        note->setAlignment(startEdge | Qt::AlignTop);
        note->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                .arg(AppColors::onSurface.name())
                                .arg(theme::AppTheme::scaledPixels(12)));
        QFont noteFont = note->font();
        noteFont.setPixelSize(theme::AppTheme::scaledPixels(12));
        const QMargins room = column->contentsMargins();
        // simplified turns line breaks into single spaces, so "Flu" and "Rest" on two lines read
        // "Flu Rest". The room is 300 - 16 - 16 - 4 = 264 pixels; the tooltip keeps the original
        // lines.
        note->setText(QFontMetrics(noteFont).elidedText(details->note->simplified(), Qt::ElideRight,
                                                        kWidth - room.left() - room.right() - 4));
        note->setToolTip(*details->note);
        column->addWidget(note);
    }
    column->addStretch(1);

    // A visit already made today turns the first action into Edit Visit; without details the card
    // offers New Visit.
    const bool editing = details && details->todayVisit;
    m_visit = new CurrentPatientActionButton(editing ? QStringLiteral("edit") : QStringLiteral("add"),
        editing ? strings.editVisit() : strings.newVisit(), AppColors::primary, this);
    m_visit->setObjectName(QStringLiteral("cardVisitButton"));
    m_complete
        = new CurrentPatientActionButton(QStringLiteral("check_circle"), strings.completeVisit(), kCardGreen, this);
    m_complete->setObjectName(QStringLiteral("cardCompleteButton"));
    connect(m_visit, &QToolButton::clicked, this, &CurrentPatientCard::openVisit);
    connect(m_complete, &QToolButton::clicked, this, &CurrentPatientCard::complete);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(m_visit);
    actions->addWidget(m_complete);
    column->addLayout(actions);
    // Measured in the fonts the card's style sheets give its labels.
    ensurePolished();
    fitContent();
}

void CurrentPatientCard::fitContent()
{
    // A label cut on an action reads as another action: each keeps at least its whole label's width (measured
    // now, in the font its style sheet gave it when polished), and the card grows to hold both.
    for (QToolButton* action : { m_visit, m_complete })
        action->setMinimumWidth(action->sizeHint().width());
    QLayout* column = layout();
    // Brings the layout up to date with the minimum widths just set, before its sizes are read.
    column->activate();
    const int width = std::max(kWidth, column->totalMinimumSize().width());
    const int needed
        = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalMinimumSize().height();
    // The standard size is a floor: content needing 340 by 240 gives a card of 340 by 260. The
    // screen reads this height to size the row of cards.
    setFixedSize(width, std::max(kHeight, needed));
}

// Without a loaded patient, " sara " gives "S", and a name that is empty or only spaces gives "?".
QString CurrentPatientCard::initialsFor(const models::QueueEntry& entry, const std::optional<models::Patient>& patient)
{
    if (patient)
        return patient->initials();
    const QString name = entry.patientName.trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QStringList CurrentPatientCard::texts() const
{
    // findChildren follows the order in which the labels were created, which the constructor keeps
    // the same as the reading order. The warning icon has no text and is skipped, the buttons are
    // not labels, and a shortened name or note is returned as shortened.
    QStringList lines;
    for (const QLabel* label : findChildren<QLabel*>()) {
        const QString text = utils::withoutDirectionMarks(label->text());
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

void CurrentPatientCard::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that the release comes back to the card.
    event->accept();
}

void CurrentPatientCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Counts as a click only if the left button is let go inside the card, so dragging off it
    // cancels. A card without a loaded patient ignores it, while its visit button still emits
    // openVisit.
    if (event->button() == Qt::LeftButton && m_loaded && rect().contains(event->position().toPoint()))
        emit openVisit();
}

} // namespace screens
