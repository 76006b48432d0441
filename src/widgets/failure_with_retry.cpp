/*
 * Stacks a centred, wrapping text over a button between two equal stretches, which hold both in
 * the middle of the height; a click is passed on as retryRequested(), and reading again is left to
 * whoever is connected to it.
 */
#include "widgets/failure_with_retry.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

FailureWithRetry::FailureWithRetry(const QString& text, const QString& retryText, QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(text, this))
    , m_retry(new QPushButton(retryText, this))
{
    auto* column = new QVBoxLayout(this);
    QLabel* label = m_text;
    label->setObjectName(QStringLiteral("failureText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    column->addStretch(1);
    column->addWidget(label);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &FailureWithRetry::retryRequested);
}

} // namespace widgets
