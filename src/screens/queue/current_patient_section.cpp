/*
 * Shows a titled card with a list of queue entries and reports which entry the user opens.
 * setEntries hands the entries to the model, which the view reads through roles and the delegate
 * paints; the same call sets the count, the empty text and the height of the list. A mouse click
 * and the row keys both end in entryActivated, which carries the entry rather than a row number.
 * The model holds the section's only list of entries, so an id is turned back into a row by
 * searching there.
 */
#include "screens/queue/current_patient_section.h"

#include "branding/app_colors.h"
#include "services/patients/contact_service.h"
#include "theme/app_theme.h"
#include "widgets/desk/desk_row_keys.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace screens {
namespace {

// Starting above Qt::UserRole keeps these roles apart from Qt's own. The delegate reads position
// and phone through them, and the name through the ordinary display role.
enum CurrentPatientRowRole { CurrentPatientPositionRole = Qt::UserRole + 1, CurrentPatientPhoneRole };
// Row height in pixels, shared by the delegate's size hint, the row keys and the list's fixed
// height; the three must agree, or rows would be cut off.
constexpr int kCurrentPatientRowHeight = 56;
constexpr int kCurrentPatientRowsShown = 8;

} // namespace

// Swaps the whole list inside a model reset. A reset makes the view forget its current row and
// selection, so a caller that wants to keep the choice has to save it first.
void CurrentPatientRowsModel::setEntries(const QList<models::QueueEntry>& entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int CurrentPatientRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CurrentPatientRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const models::QueueEntry& e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.patientName;
    case CurrentPatientPositionRole:
        return e.position;
    case CurrentPatientPhoneRole:
        // The phone leaves the model ready for display; when the result is empty, the delegate
        // gives the whole row to the name.
        return services::ContactService::shown(e.phone);
    default:
        return {};
    }
}

CurrentPatientRowDelegate::CurrentPatientRowDelegate(const QColor& accent, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_accent(accent)
{
}

// The height is the same for every row and every font, which the view's uniform item sizes depend
// on.
QSize CurrentPatientRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kCurrentPatientRowHeight);
}

// Draws the row entirely by itself, without the base class, so the chosen and hovered looks exist
// only here. Positions are worked out as if for left to right and then mirrored through the visual
// helper.
void CurrentPatientRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Paired with the restore at the end: the view goes on using this painter for the next rows,
    // so font, pen and direction must not leak.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = option.direction;
    p->setLayoutDirection(dir);
    // Leaves 2 px free above and below, so a 56 px item is painted 52 px high with a 4 px gap
    // between neighbours.
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    // Mirrors a rectangle inside the item for right-to-left layouts. In an item covering x 0 to
    // 299, the square at 8 to 39 moves to 260 to 291, again 8 px from the edge.
    const auto visual = [&](const QRect& r) { return QStyle::visualRect(dir, option.rect, r); };
    // The row the keys chose shows while the list has the focus; a click opens its row at once anyway.
    if ((option.state & QStyle::State_Selected) && option.widget && option.widget->hasFocus()) {
        QColor tint = m_accent;
        tint.setAlpha(40);
        p->setBrush(tint);
        p->setPen(QPen(m_accent, 2));
        // The 2 px pen straddles its path, so the path is pulled in by 1 px to keep the frame
        // inside the row.
        p->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 8, 8);
    } else if (option.state & QStyle::State_MouseOver) {
        p->fillRect(row, QColor(m_accent.red(), m_accent.green(), m_accent.blue(), 18));
    }
    const QRect square = visual(QRect(row.left() + 8, row.top() + (row.height() - 32) / 2, 32, 32));
    QColor fill = m_accent;
    fill.setAlpha(36);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(square, 6, 6);
    QFont font = option.font;
    font.setBold(true);
    p->setFont(font);
    p->setPen(m_accent);
    p->drawText(square, Qt::AlignCenter, index.data(CurrentPatientPositionRole).toString());

    // Text starts 52 px in: the 8 px margin, the 32 px square and a 12 px gap. In an item 300 px
    // wide this leaves 299 - 8 - 52 = 239 px for the text.
    const int textLeft = row.left() + 8 + 32 + 12;
    const int textWidth = row.right() - 8 - textLeft;
    // The result is marked as absolute, so the painter, which has the same direction set, does not
    // flip it a second time.
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);
    // Measured with the bold font because the name is drawn in it; the regular font's widths would
    // place the ellipsis wrongly.
    const QFontMetrics nameMetrics(font);
    const QString phone = index.data(CurrentPatientPhoneRole).toString();
    const int half = row.height() / 2;
    p->setPen(AppColors::onSurface);
    p->drawText(visual(QRect(textLeft, phone.isEmpty() ? row.top() : row.top() + 2, textWidth,
                    phone.isEmpty() ? row.height() : half)),
        int(start), nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    // The phone takes the lower half in a smaller, paler font. U+2066 and U+2069 around it isolate
    // it as left-to-right text, so a leading plus sign stays in front in a right-to-left row.
    if (!phone.isEmpty()) {
        QFont small = option.font;
        // A font set in points reports a pixel size of -1, hence the two ways to shrink it. In
        // pixels, 14 becomes 126 / 10 = 12, and nothing goes below 9.
        if (small.pixelSize() > 0)
            small.setPixelSize(std::max(9, small.pixelSize() * 9 / 10));
        else
            small = widgets::scaledFont(small, 0.9);
        p->setFont(small);
        QColor dim = AppColors::onSurface;
        dim.setAlpha(160);
        p->setPen(dim);
        // Phone numbers read left to right in every language.
        p->drawText(visual(QRect(textLeft, row.top() + half - 2, textWidth, half)), int(start),
            QChar(0x2066) + phone + QChar(0x2069));
    }
    p->restore();
}

CurrentPatientSection::CurrentPatientSection(
    const QString& title, const QString& icon, const QColor& accent, const QString& emptyText, QWidget* parent)
    : QFrame(parent)
    , m_count(new QLabel(this))
    , m_empty(new QLabel(emptyText, this))
    , m_view(new QListView(this))
    , m_model(new CurrentPatientRowsModel(this))
    , m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("currentPatientSection"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector uses the object name set above, so the border and rounded corners stay on this
    // frame instead of spreading to the widgets inside it.
    setStyleSheet(QStringLiteral("#currentPatientSection { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                 "#currentPatientSection QLabel { background: transparent; }")
                      .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    auto* header = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(widgets::IconProvider::icon(icon, accent, 22).pixmap(22, 22));
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px; color: %2;")
                                  .arg(theme::AppTheme::scaledPixels(16))
                                  .arg(accent.name()));
    m_count->setObjectName(QStringLiteral("sectionCount"));
    m_count->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 10px;"
                                          " font-weight: bold;")
                               .arg(accent.name()));
    header->addWidget(iconLabel);
    header->addWidget(titleLabel, 1);
    header->addWidget(m_count);

    m_empty->setObjectName(QStringLiteral("sectionEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(80);
    m_view->setModel(m_model);
    // The view does not take ownership of a delegate; giving it the view as parent is what deletes
    // it.
    m_view->setItemDelegate(new CurrentPatientRowDelegate(accent, m_view));
    m_view->setMouseTracking(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit entryActivated(m_model->entryAt(index.row()));
    });
    // Both functions look the row up again by id at the time of the call, and an id that is no
    // longer listed does nothing.
    m_chooseRow = [this](const QString& id) {
        if (const int row = rowOf(id); row >= 0)
            m_view->setCurrentIndex(m_model->index(row));
    };
    m_openRow = [this](const QString& id) {
        if (const int row = rowOf(id); row >= 0)
            emit entryActivated(m_model->entryAt(row));
    };
    // The helper is given the addresses of m_chooseRow and m_openRow, not copies, which is why
    // they are members and not locals of this constructor.
    new widgets::desk::DeskRowKeys(m_view,
        { [this] { return m_model->rowCount(); },
            [this](int row) { return m_view->selectionModel()->isRowSelected(row); },
            [this](int row) { return m_model->entryAt(row).id; }, [] { return kCurrentPatientRowHeight; }, 0,
            &m_chooseRow, &m_openRow });
    m_button->setObjectName(QStringLiteral("sectionButton"));
    m_button->setFlat(true);
    m_button->hide();
    connect(m_button, &QPushButton::clicked, this, &CurrentPatientSection::buttonClicked);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addLayout(header);
    column->addWidget(m_empty);
    column->addWidget(m_view);
    column->addWidget(m_button);
}

// Returns the first row with this id, or -1, which the callers take as nothing to do.
int CurrentPatientSection::rowOf(const QString& id) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->entryAt(row).id == id)
            return row;
    }
    return -1;
}

// The number on the badge is the caller's count and may differ from the rows given; whether the
// list or the empty text shows depends on the entries alone.
void CurrentPatientSection::setEntries(const QList<models::QueueEntry>& entries, int count)
{
    // The row the keys chose stays chosen while it is still listed.
    const QModelIndex chosen = m_view->currentIndex();
    // A view can have a current row that is not selected, and only a selected one counts as
    // chosen. Its id is read before the reset, while the old list is still in the model.
    const QString chosenId = chosen.isValid() && m_view->selectionModel()->isSelected(chosen)
        ? m_model->entryAt(chosen.row()).id
        : QString();
    m_model->setEntries(entries);
    if (!chosenId.isEmpty())
        m_chooseRow(chosenId);
    m_count->setText(QString::number(count));
    m_empty->setVisible(entries.isEmpty());
    m_view->setVisible(!entries.isEmpty());
    // All rows up to a few, then the list scrolls.
    const bool scrolls = entries.size() > kCurrentPatientRowsShown;
    m_view->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Three entries give 3 * 56 + 4 = 172 px; twenty give 8 * 56 + 4 = 452 px and a scroll bar
    // when needed. Exactly eight still fit without one.
    m_view->setFixedHeight(
        int(std::min<qsizetype>(entries.size(), kCurrentPatientRowsShown)) * kCurrentPatientRowHeight + 4);
}

void CurrentPatientSection::setButtonText(const QString& text)
{
    m_button->setText(text);
    m_button->setVisible(!text.isEmpty());
}

} // namespace screens
