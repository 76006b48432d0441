/*
 * Holds one page at a time in a layout without margins and replaces it when the key of type name
 * and generation changes.
 */
#include "screens/shell/shell_page_host.h"

#include <QVBoxLayout>

namespace screens {

ShellPageHost::ShellPageHost(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void ShellPageHost::show(const QString& typeName, int generation, const std::function<QWidget*()>& make)
{
    const QString key = QStringLiteral("shell-page-%1-%2").arg(typeName).arg(generation);
    if (key == m_key && m_page)
        return;
    // The old page may be the sender of the signal that led here, so its deletion waits for the
    // event loop; hiding it keeps it off the screen until then.
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->deleteLater();
        m_page->hide();
    }
    m_key = key;
    m_page = make();
    m_page->setParent(this);
    m_page->setObjectName(key);
    m_layout->addWidget(m_page);
    m_page->show();
}

} // namespace screens
