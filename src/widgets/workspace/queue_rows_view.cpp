/*
 * Draws queue entries as clickable rows from a model, a delegate and a list view. setRows on the
 * view fills the model, whose reset makes the list repaint; the delegate then asks the model for
 * each value by role and paints it. The view fixes its own height from rowHeight, which the
 * delegate also returns as its size hint, so rows and view must go on sharing that one figure. A
 * click comes back out as entryChosen with the entry itself.
 */
#include "widgets/workspace/queue_rows_view.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/icon_provider.h"

#include <QPainter>
#include <QStyle>

namespace widgets {

QueueRowsModel::QueueRowsModel(bool seen, const l10n::AppStrings& strings, QObject* parent)
    : QAbstractListModel(parent)
    , m_seen(seen)
    , m_strings(strings)
{
}

void QueueRowsModel::setRows(const QList<models::QueueEntry>& entries, const QSet<QString>& openPatientIds)
{
    // Entries and open tabs change inside one reset, so the view never reads new rows against the
    // old set.
    beginResetModel();
    m_entries = entries;
    m_open = openPatientIds;
    endResetModel();
}

QString QueueRowsModel::timeText(
    const l10n::AppStrings& strings, const models::QueueEntry& entry, bool seen, const QDateTime& now)
{
    if (seen && entry.completedAt)
        return l10n::clockTime(strings, entry.completedAt->toLocalTime().time());
    // A seen entry without a completion time falls through to here.
    if (entry.appointmentTime && !entry.appointmentTime->isEmpty())
        return l10n::clockTime(strings, *entry.appointmentTime);
    // An entry added at 10:00:00 and read at 10:07:50 gives 470 / 60 = 7 minutes. An added time in
    // the future, or one that is not valid, gives 0.
    const qint64 minutes = entry.addedAt.isValid() ? std::max<qint64>(0, entry.addedAt.secsTo(now) / 60) : 0;
    return strings.minuteCount(int(minutes));
}

int QueueRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant QueueRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const models::QueueEntry& e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return e.patientName;
    case PositionRole:
        return e.position;
    case TimeTextRole:
        // Counted anew at each read, so waiting minutes move on when the row is repainted.
        return timeText(m_strings, e, m_seen, utils::Clock::now());
    case OpenedRole:
        // An entry with no patient id is never marked as opened.
        return e.patientId && m_open.contains(*e.patientId);
    case DimmedRole:
        return m_seen;
    default:
        return {};
    }
}

namespace {

constexpr int kRowPad = 5;

QFont nameFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(theme::AppTheme::scaledPixels(13));
    return f;
}

QFont timeFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(theme::AppTheme::scaledPixels(11));
    return f;
}

} // namespace

int QueueRowDelegate::rowHeight(const QFont& base)
{
    // With lines of 17 and 14 pixels the sum is 5 + 17 + 1 + 14 + 5 = 42 and the minimum of 44
    // holds; with 24 and 20 it is 55. paint places its lines by the same figures.
    const int lines = QFontMetrics(nameFont(base)).height() + 1 + QFontMetrics(timeFont(base)).height();
    return std::max(kRowHeight, kRowPad + lines + kRowPad);
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { 200, rowHeight(option.font) };
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect row = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    const bool dimmed = index.data(QueueRowsModel::DimmedRole).toBool();
    const QColor text = dimmed ? AppColors::mutedText : AppColors::onSurface;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(row, AppColors::withOpacity(AppColors::primary, 0.05));

    // Places are worked out left to right and mirrored by visualRect: in a row 200 pixels wide the
    // box spans 6 to 33, or 166 to 193 in a right-to-left layout.
    const QRect box = QStyle::visualRect(dir, row, QRect(row.left() + 6, row.top() + (row.height() - 28) / 2, 28, 28));
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::withOpacity(AppColors::primary, dimmed ? 0.06 : 0.12));
    painter->drawRoundedRect(box, 6, 6);
    QFont f = option.font;
    f.setPixelSize(theme::AppTheme::scaledPixels(12));
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(text);
    painter->drawText(box, Qt::AlignCenter, index.data(QueueRowsModel::PositionRole).toString());

    const bool opened = index.data(QueueRowsModel::OpenedRole).toBool();
    // An opened row gives up more of its end to the tab mark. At 200 pixels the text has 200 - 42
    // - 26 = 132, ends at 173, and the mark starts at 177.
    const int end = opened ? 26 : 6;
    const int textStart = 6 + 28 + 8;
    const int textWidth = std::max(0, row.width() - textStart - end);
    const QFont name = nameFont(option.font);
    const QFontMetrics nm(name);
    const QRect nameRect
        = QStyle::visualRect(dir, row, QRect(row.left() + textStart, row.top() + kRowPad, textWidth, nm.height()));
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);
    painter->setFont(name);
    painter->drawText(nameRect, int(start), nm.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    const QFont small = timeFont(option.font);
    painter->setFont(small);
    painter->setPen(AppColors::withOpacity(text, 0.7));
    const QRect timeRect = QStyle::visualRect(dir, row,
        QRect(row.left() + textStart, row.top() + kRowPad + nm.height() + 1, textWidth, QFontMetrics(small).height()));
    painter->drawText(timeRect, int(start), index.data(QueueRowsModel::TimeTextRole).toString());
    if (opened) {
        const QRect mark = QStyle::visualRect(dir, row, QRect(row.right() - 22, row.top() + (row.height() - 18) / 2, 18, 18));
        IconProvider::paint(painter, mark, QStringLiteral("tab"), AppColors::primary);
    }
    painter->restore();
}

QueueRowsView::QueueRowsView(bool seen, const l10n::AppStrings& strings, QWidget* parent)
    : QListView(parent)
    , m_model(new QueueRowsModel(seen, strings, this))
{
    setModel(m_model);
    setItemDelegate(new QueueRowDelegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        // entryAt returns a copy, so the entry stays good even if a slot fills the model again
        // during the signal.
        if (index.isValid())
            emit entryChosen(m_model->entryAt(index.row()));
    });
}

void QueueRowsView::setRows(const QList<models::QueueEntry>& entries, const QSet<QString>& openPatientIds)
{
    m_model->setRows(entries, openPatientIds);
    // Three rows of 44 pixels give 134; an empty list leaves 2, and QueuePanel hides the view
    // then.
    setFixedHeight(int(entries.size()) * QueueRowDelegate::rowHeight(font()) + 2);
}

} // namespace widgets
