#pragma once
// Driving the modal dialogs that screens open with exec(): the test arranges what to do with the next
// dialog, then presses the button that opens it.

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace testing_support {

// How long a dialog may stay open after its action before it is closed by force.
inline constexpr int kDialogGuardMs = 10000;

// Runs action on the next shown dialog of type T. A dialog that is still open kDialogGuardMs after its
// action (a failed check inside the action, or a step that never ended) is rejected with a warning, so the
// caller's exec() returns and the test fails on its own checks rather than hanging. Given a context, the
// watch ends with it, quietly: a dialog that must not come at all is watched for as long as it could.
template <typename T>
void onNextDialog(std::function<void(T*)> action, int attempts = 500, QObject* context = nullptr)
{
    QObject* owner = context ? context : static_cast<QObject*>(qApp);
    QTimer::singleShot(10, owner, [action, attempts, context] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<T*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            const QPointer<QDialog> guarded(dialog);
            action(dialog);
            QTimer::singleShot(kDialogGuardMs, [guarded] {
                if (guarded && guarded->isVisible()) {
                    qWarning() << "dialog" << guarded->objectName() << "left open by the test: closed";
                    guarded->reject();
                }
            });
            return;
        }
        if (attempts > 0)
            onNextDialog<T>(action, attempts - 1, context);
        else
            qWarning() << "the awaited dialog never opened";
    });
}

} // namespace testing_support
