#include "widgets/workspace/panel_row.h"

#include <QHBoxLayout>
#include <QLabel>

namespace widgets {

PanelRow::PanelRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_value(new QLabel(value, this))
{
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_value->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    m_value->setWordWrap(true);
    m_value->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1, Qt::AlignTop);
}

} // namespace widgets
