#pragma once

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace screens {

// Shows one page under a key made of the page view's type name and a generation: the page is built again
// whenever the key changes and kept otherwise.
class ShellPageHost : public QWidget {
    Q_OBJECT
public:
    explicit ShellPageHost(QWidget* parent = nullptr);

    // Builds the page with make() only when typeName or generation differ from the page shown.
    void show(const QString& typeName, int generation, const std::function<QWidget*()>& make);

    QWidget* page() const { return m_page; }
    QString key() const { return m_key; }

private:
    QVBoxLayout* m_layout;
    QWidget* m_page = nullptr;
    QString m_key;
};

} // namespace screens
