#include "widgets/enter_presses_button.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

namespace widgets {
namespace {

class EnterPressesButton : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (const auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
            return false;
        if (!button->isEnabled() || !button->hasFocus())
            return false;
        button->click();
        return true;
    }
};

} // namespace

void letEnterPressButton(QWidget* widget)
{
    static EnterPressesButton filter;
    // Buttons drawn by the application (the desk toolbar's, the ribbon's) are bare abstract buttons and want it
    // too; a check box or radio button keeps Enter for the dialog's default, as desktop forms do.
    if (qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QCheckBox*>(widget)
        && !qobject_cast<QRadioButton*>(widget))
        widget->installEventFilter(&filter);
}

} // namespace widgets
