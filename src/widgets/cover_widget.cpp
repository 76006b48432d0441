/*
 * Keeps one widget stretched over another through an event filter object that is a child of the
 * cover and so is destroyed with it.
 */
#include "widgets/cover_widget.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace widgets {
namespace {

class CoverFollower : public QObject {
public:
    CoverFollower(QWidget* cover, QWidget* target) : QObject(cover), m_cover(cover)
    {
        target->installEventFilter(this);
        m_cover->setGeometry(target->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The target already has its new size when its resize event arrives.
        if (event->type() == QEvent::Resize)
            m_cover->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* m_cover;
};

} // namespace

void keepCovering(QWidget* cover, QWidget* target)
{
    if (cover && target)
        new CoverFollower(cover, target);
}

} // namespace widgets
