#pragma once

#include <QObject>

class QCoreApplication;

namespace widgets {

// Scrolling a form must never change a value: a wheel turned over a drop-down or a number box that does not
// have the keyboard focus scrolls the page around it instead. Once the person clicks into the field the
// wheel works on it as usual.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One guard for the whole application, owned by it.
    static void install(QCoreApplication* application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace widgets
