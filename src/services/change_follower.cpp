/*
 * Turns each stream's answers into one delayed changed() through a single-shot timer.
 */
#include "services/change_follower.h"

#include <QDebug>

namespace services {

ChangeFollower::ChangeFollower(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ChangeFollower::changed);
}

ChangeFollower::~ChangeFollower() = default;

void ChangeFollower::clear()
{
    m_subscriptions.clear();
    m_settle.stop();
}

void ChangeFollower::changeSeen()
{
    // A running timer is left alone: answers at 0, 100 and 200 ms give one changed() at about 250
    // ms.
    if (!m_settle.isActive())
        m_settle.start();
}

void ChangeFollower::failed(const cloud::CloudError& error)
{
    qDebug().noquote() << QStringLiteral("[follow] a stream stopped: ") + error.toString();
}

} // namespace services
