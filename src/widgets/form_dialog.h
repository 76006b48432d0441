#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace widgets {

class BusyButton;
class TextField;

// The small forms of the sign-in and staff screens: a title, the form's rows, and at the end a text button that
// closes the dialog and a raised button that acts, which shows a progress ring while the action runs.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    enum class Cancel { DisabledWhileBusy, AlwaysEnabled };

    FormDialog(const QString& title, const QString& cancelText, const QString& actionText, Qt::LayoutDirection direction,
               Cancel cancel, QWidget* parent = nullptr);

    BusyButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool isBusy() const { return m_busy; }

protected:
    void showEvent(QShowEvent* event) override;
    // Rows go between the title and the buttons, in the order added.
    void addRow(QWidget* row);
    // A dimmed line of explanation under the title.
    QLabel* addHint(const QString& text);
    TextField* addField(const QString& label, bool hidden = false);
    void setBusy(bool busy);

private:
    QVBoxLayout* m_rows;
    BusyButton* m_action;
    QPushButton* m_cancel;
    Cancel m_cancelRule;
    bool m_busy = false;
    bool m_arranged = false;
};

} // namespace widgets
