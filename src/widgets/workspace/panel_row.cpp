#include "widgets/workspace/panel_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace widgets {

PanelRow::PanelRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_value(new QLabel(value, this))
{
    // The label wraps before the value is cut: a phone number or a date has no place to break.
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_value->setWordWrap(true);
    m_value->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1, Qt::AlignTop);
    alignToDirection();
    keepValueWordsWhole();
}

void PanelRow::setValue(const QString& value)
{
    if (m_value->text() == value)
        return;
    m_value->setText(value);
    keepValueWordsWhole();
}

QWidget* PanelRow::column(
    const QList<std::pair<QString, QString>>& lines, const QMargins& margins, int spacing, QWidget* parent)
{
    auto* rows = new QWidget(parent);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    for (const auto& [label, value] : lines)
        column->addWidget(new PanelRow(label, value, rows));
    return rows;
}

bool PanelRow::refillInPlace(QWidget* rows, const QList<std::pair<QString, QString>>& lines)
{
    if (!rows)
        return false;
    const QList<QWidget*> children = rows->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (children.size() != lines.size())
        return false;
    QList<PanelRow*> found;
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = qobject_cast<PanelRow*>(children.at(i));
        // A row marked as special (a failure with its colours) is made again.
        if (!row || !row->objectName().isEmpty() || row->m_label->text() != lines.at(i).first)
            return false;
        found << row;
    }
    for (int i = 0; i < lines.size(); ++i)
        found.at(i)->setValue(lines.at(i).second);
    return true;
}

void PanelRow::keepValueWordsWhole()
{
    m_value->ensurePolished();
    const QFontMetrics metrics(m_value->font());
    int widest = 0;
    for (const QString& word : m_value->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    m_value->setMinimumWidth(widest + 2);
}

// A wrapping label places "leading" and "trailing" by its own text's direction, so a number in a
// right-to-left row would sit beside its label; the sides are fixed from the row's direction instead.
void PanelRow::alignToDirection()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_label->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | (rtl ? Qt::AlignRight : Qt::AlignLeft));
    m_value->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | (rtl ? Qt::AlignLeft : Qt::AlignRight));
}

void PanelRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        alignToDirection();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        keepValueWordsWhole();
}

} // namespace widgets
