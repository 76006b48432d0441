#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace widgets {

// A flat icon button of a page's bars and rows, its tooltip also its accessible name.
QToolButton* iconToolButton(QWidget* parent, const QString& objectName, const QString& icon, const QString& tooltip,
                            const QColor& color);

} // namespace widgets
