#pragma once

#include <QWidget>

class QLabel;

namespace screens {

// Stands in for a page whose subsystem is not part of this build yet: its icon and its name, nothing else.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& icon, const QString& title, QWidget* parent = nullptr);

    QString title() const;

private:
    QLabel* m_title;
};

} // namespace screens
