#include "ui_audit/audit_rules.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace uiaudit {

namespace {

QPushButton* defaultButtonOf(QWidget* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible())
            return button;
    }
    // A dialog whose Return goes through its amount field names the button the field presses.
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        const QString save = field->property("numberSave").toString();
        if (save.isEmpty())
            continue;
        if (auto* button = dialog->findChild<QPushButton*>(save); button && button->isVisible())
            return button;
    }
    return nullptr;
}

// Where the button stands on the screen: a dialog that grows and is placed again moves its buttons with it.
QRect onScreen(const QPushButton* button)
{
    return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
}

// What a person types in a field: digits go into a number field and a text field alike.
QString typedInto(const QLineEdit* field)
{
    return field->validator() || field->inputMask().size() ? QStringLiteral("12") : QStringLiteral("12 ab");
}

} // namespace

// A button that moves while the person types is pressed where it was: what stands there now takes the click
// (a switch that appeared above the button). Each field of the dialog is typed into and emptied in turn; the
// default button must stay where it stood on the screen before the first letter.
QList<Fault> defaultButtonStays(QWidget* dialog, const std::function<void()>& settle)
{
    const QPointer<QPushButton> button = defaultButtonOf(dialog);
    if (!button)
        return {};
    const QRect before = onScreen(button);
    QList<Fault> faults;
    QList<QPointer<QLineEdit>> fields;
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
        fields << field;
    for (const QPointer<QLineEdit>& field : fields) {
        if (!field || !field->isVisible() || !field->isEnabled() || field->isReadOnly()
            || qobject_cast<QAbstractSpinBox*>(field->parentWidget()))
            continue;
        const QString kept = field->text();
        field->setFocus(Qt::OtherFocusReason);
        // Typed over, then emptied: what either shows or hides must leave the button where it stood.
        bool moved = false;
        for (const bool emptied : { false, true }) {
            if (!field)
                break;
            field->selectAll();
            if (emptied)
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, typedInto(field));
            settle();
            if (!button || !button->isVisible())
                break;
            const QRect after = onScreen(button);
            if ((after.topLeft() - before.topLeft()).manhattanLength() > 2) {
                faults.append({ FaultKind::movedButton, describe(button),
                    QStringLiteral("moved from %1,%2 to %3,%4 while %5 %6")
                        .arg(before.x())
                        .arg(before.y())
                        .arg(after.x())
                        .arg(after.y())
                        .arg(emptied ? QStringLiteral("emptying") : QStringLiteral("typing in"))
                        .arg(describe(field)) });
                moved = true;
                break;
            }
        }
        if (moved || !button || !button->isVisible())
            break;
        if (field)
            field->setText(kept);
        settle();
    }
    return faults;
}

} // namespace uiaudit
