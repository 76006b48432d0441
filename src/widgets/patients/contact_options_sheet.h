#pragma once

#include "widgets/row_button.h"

#include <QDialog>

namespace l10n {
class AppStrings;
}

namespace widgets {

// One action row of the contact sheet: a round badge with the icon in the row's colour on a faint tint of
// it, then the label; the whole row is the target.
class ContactTile : public RowButton {
    Q_OBJECT
public:
    ContactTile(const QString& iconName, const QColor& color, const QString& label, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    QColor m_color;
};

// The sheet from which a user calls a patient, writes on the messaging application (with a prepared message
// when given) or copies the number. Every action closes the sheet first; its outcome shows as a message bar
// over the window the sheet was opened from.
class ContactOptionsSheet : public QDialog {
    Q_OBJECT
public:
    enum class Action { None, Call, Message, Copy };

    ContactOptionsSheet(const l10n::AppStrings& strings, const QString& name, const QString& phone,
                        QWidget* parent = nullptr);

    ContactTile* callTile() const { return m_call; }
    ContactTile* messageTile() const { return m_message; }
    ContactTile* copyTile() const { return m_copy; }
    Action chosen() const { return m_chosen; }

private:
    ContactTile* m_call;
    ContactTile* m_message;
    ContactTile* m_copy;
    Action m_chosen = Action::None;
};

// Shows the sheet for a patient and carries out the chosen action; returns when the sheet is closed.
// A blank phone shows only the no-phone message.
void showContactOptions(QWidget* context, const l10n::AppStrings& strings, const QString& name,
                        const QString& phone, const QString& message = QString());

} // namespace widgets
