/*
 * Builds the medical part of a patient record and replaces it whole when the patient changes. The
 * constructor and setPatient both go through one rebuild, which empties the column, then adds
 * either a single lock line or the allergy banner and the facts card. The user's right to see the
 * facts is read once, at construction, and decides the branch on each rebuild. Chips sit in a
 * small wrapping layout that uses the same routine to measure its height and to place its items,
 * so the two cannot disagree. The banner and card pointers double as flags for whether those parts
 * exist.
 */
#include "screens/patients/medical_section.h"

#include "branding/app_colors.h"
#include "utils/readable_ink.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace screens {
namespace medical_section_detail {

// Lays its children out in lines, wrapping at the width, starting on the reading side.
class ChipFlowLayout : public QLayout {
public:
    // One spacing value serves both between chips on a line and between lines.
    ChipFlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) { setContentsMargins(0, 0, 0, 0); }
    ~ChipFlowLayout() override
    {
        // A layout owns the items given to addItem and must delete them. The chip labels
        // themselves belong to the wrapping widget and are not deleted here.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // value() gives null for an index out of range, which is how Qt's layout code finds the end of
    // the items; at() would assert instead.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        // The range check is needed because QList::takeAt requires a valid index, while callers
        // such as the destructor loop run until they get null.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of arrange: the same line breaking at the given width with nothing moved.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        // The base class records the rectangle, which geometry() later returns.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // The hint is no wider than the widest single chip, so a long list does not force the section
    // wide; the height it needs comes from heightForWidth.
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        // The largest width and the largest height among the items, without margins, which the
        // constructor set to zero.
        QSize size;
        for (const QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Walks the items once, with x and y as offsets from the starting corner, and returns the
    // total height. With width 200, spacing 8 and chips 90, 80 and 60 wide, each 26 high: the
    // first sits at 0, the second at 98 and ends at 178, the third would run from 186 to 246 and
    // so wraps to y = 34. The result is 34 + 26 = 60.
    int arrange(const QRect& rect, bool place) const
    {
        int x = 0;
        int y = 0;
        int lineHeight = 0;
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        for (QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            // The test on x keeps the first chip of a line from wrapping. A chip wider than the
            // whole line therefore gets a line of its own, with no empty line before it.
            if (x > 0 && x + hint.width() > rect.width()) {
                x = 0;
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (place) {
                // Offsets are mirrored for right-to-left. QRect::right() is one less than the true
                // edge, hence the + 1: in a rectangle from 0 with width 200, a chip 90 wide at x =
                // 0 lands at 110 and ends exactly at 200.
                const int left = rtl ? rect.right() + 1 - x - hint.width() : rect.left() + x;
                item->setGeometry(QRect(QPoint(left, rect.top() + y), hint));
            }
            x += hint.width() + m_spacing;
            lineHeight = std::max(lineHeight, hint.height());
        }
        // The last line's height is added here since y only moves on at a wrap; with no items the
        // result is 0.
        return y + lineHeight;
    }

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// HexArgb keeps the alpha as #AARRGGBB, a form style sheets accept. A plain name() would drop it
// and paint the colour solid.
QString rgba(const QColor& color, double opacity)
{
    return AppColors::withOpacity(color, opacity).name(QColor::HexArgb);
}

QLabel* miniLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("textStyle", QStringLiteral("caption"));
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    return label;
}

} // namespace medical_section_detail

namespace MedicalDetail = medical_section_detail;

// The strings are held by reference and read again on each rebuild, so they must outlive this
// widget. A change of the user's rights needs a new section.
MedicalSection::MedicalSection(const l10n::AppStrings& strings, const models::AppUser& user,
                               const models::Patient& patient, QWidget* parent)
    : QWidget(parent), m_strings(strings), m_showsFacts(user.isDoctor()), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("medicalSection"));
    setLayoutDirection(strings.direction());
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    rebuild(patient);
}

void MedicalSection::setPatient(const models::Patient& patient)
{
    rebuild(patient);
}

bool MedicalSection::hasAllergyBanner() const
{
    return m_banner != nullptr;
}

bool MedicalSection::hasCard() const
{
    return m_card != nullptr;
}

QWidget* MedicalSection::chipWrap(const QStringList& texts, const QColor& color, QWidget* parent) const
{
    auto* wrap = new QWidget(parent);
    auto* flow = new MedicalDetail::ChipFlowLayout(wrap, 8);
    for (const QString& text : texts) {
        auto* chip = new QLabel(text, wrap);
        // The label's fill is translucent, so its contrast is worked out against the 10% tint as
        // it looks on the card, and the text starts from a 60% tint over the normal text colour.
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px;"
                                           " padding: 4px 9px; color: %3; font-size: 13px; font-weight: 500; }")
                                .arg(MedicalDetail::rgba(color, 0.10), MedicalDetail::rgba(color, 0.25),
                                     // A light colour (the beige secondary) is darkened so the text stays legible.
                                     utils::readableInk(AppColors::compositeOver(AppColors::withOpacity(color, 0.6),
                                                                                 AppColors::onSurface),
                                                        AppColors::compositeOver(AppColors::withOpacity(color, 0.10),
                                                                                 AppColors::cardBackground),
                                                        utils::kTextContrast)
                                         .name()));
        flow->addWidget(chip);
    }
    return wrap;
}

void MedicalSection::rebuild(const models::Patient& patient)
{
    // takeAt hands the item over to the caller, who must delete it, but leaves its widget alive as
    // a child of the section. The widget goes through deleteLater, so it is destroyed only once
    // control is back in the event loop.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Cleared before the early returns below; otherwise the flags would still point at widgets
    // awaiting deletion.
    m_banner = nullptr;
    m_card = nullptr;

    // This branch returns before any field of the patient is read, so neither the banner nor the
    // card exists for such a user.
    if (!m_showsFacts) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("medicalHiddenLine"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* lock = new QLabel(line);
        lock->setPixmap(widgets::IconProvider::icon(QStringLiteral("lock"), AppColors::secondary, 18).pixmap(18, 18));
        auto* text = new QLabel(m_strings.medicalInfoHidden(), line);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        text->setWordWrap(true);
        row->addWidget(lock, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        m_column->addWidget(line);
        return;
    }

    const QColor red = theme::AppTheme::errorColor();
    if (!patient.allergies.isEmpty()) {
        auto* banner = new QFrame(this);
        banner->setObjectName(QStringLiteral("allergyBanner"));
        // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule
        // would draw the border around the icon and the text as well.
        banner->setStyleSheet(QStringLiteral("QFrame#allergyBanner { background: %1; border: 1px solid %2;"
                                             " border-radius: 12px; }")
                                  .arg(MedicalDetail::rgba(red, 0.08), MedicalDetail::rgba(red, 0.40)));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(8);
        auto* icon = new QLabel(banner);
        icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("warning"), red, 18).pixmap(18, 18));
        auto* text = new QLabel(m_strings.allergies() + QStringLiteral(": ")
                                    + patient.allergies.join(QStringLiteral("، ")),
                                banner);
        text->setObjectName(QStringLiteral("allergyText"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600; background: transparent;"
                                           " border: none;")
                                .arg(red.name()));
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        m_column->addWidget(banner);
        m_banner = banner;
    }

    // Trimmed first, so notes made of spaces or line breaks count as none and do not bring up an
    // empty card.
    const QString notes = patient.notes.value_or(QString()).trimmed();
    if (patient.chronicConditions.isEmpty() && patient.activeMedications.isEmpty() && notes.isEmpty())
        return;
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("medicalCard"));
    card->setStyleSheet(QStringLiteral("QFrame#medicalCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(8);
    bool first = true;
    // Called before each part that is present, it adds space before every part but the first. With
    // medications and notes but no conditions, the medications start at the top of the card and
    // only the notes get the extra gap.
    const auto gap = [&] {
        if (!first)
            inner->addSpacing(8); // 16 with the layout's own 8
        first = false;
    };
    if (!patient.chronicConditions.isEmpty()) {
        gap();
        inner->addWidget(MedicalDetail::miniLabel(m_strings.chronicConditions(), card));
        inner->addWidget(chipWrap(patient.chronicConditions, AppColors::secondary, card));
    }
    if (!patient.activeMedications.isEmpty()) {
        gap();
        inner->addWidget(MedicalDetail::miniLabel(m_strings.activeMedications(), card));
        inner->addWidget(chipWrap(patient.activeMedications, AppColors::primary, card));
    }
    if (!notes.isEmpty()) {
        gap();
        inner->addWidget(MedicalDetail::miniLabel(m_strings.notes(), card));
        auto* text = new QLabel(notes, card);
        text->setObjectName(QStringLiteral("medicalNotes"));
        text->setWordWrap(true);
        // Notes start on the reading side even when written in Latin letters.
        text->setAlignment(Qt::AlignAbsolute | Qt::AlignTop
                           | (m_strings.direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        text->setStyleSheet(QStringLiteral("font-size: 15px; border: none; background: transparent;"));
        inner->addWidget(text);
    }
    // Reached only when at least one part was added, so a set m_card means a card with content.
    m_column->addWidget(card);
    m_card = card;
}

} // namespace screens
