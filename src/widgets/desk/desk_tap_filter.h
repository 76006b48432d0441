#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

namespace widgets::desk {

// Turns left-button clicks on an item view's viewport into taps on the row under them: a tap is a release
// over the same row the press (or the double-click event that stands for the second press) was on. The
// view's own selection is not used; the desk's tap rule decides.
class DeskTapFilter : public QObject {
    Q_OBJECT
public:
    DeskTapFilter(QWidget* viewport, std::function<QString(const QPoint&)> idAt,
                  std::function<void(const QString&)> onTap);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QString(const QPoint&)> m_idAt;
    std::function<void(const QString&)> m_onTap;
    QString m_pressedId;
};

} // namespace widgets::desk
