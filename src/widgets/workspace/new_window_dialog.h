#pragma once

#include <QDialog>
#include <QString>
#include <Qt>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Asks for the name of a new custom paper ("window"), or a new name of one, and answers it cleaned. It stores
// nothing: the caller hands the name to the paper service.
class NewWindowDialog : public QDialog {
    Q_OBJECT
public:
    NewWindowDialog(
        const l10n::AppStrings& strings, const QString& initial, const QString& title, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* counter() const { return m_counter; }
    // The cleaned name once confirmed.
    std::optional<QString> name() const { return m_name; }

    // An empty name keeps the dialog open.
    void confirm();

private:
    QLineEdit* m_field;
    QLabel* m_counter;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    std::optional<QString> m_name;
};

// Opens the dialog modally: the cleaned name, or nothing when cancelled or dismissed. With a direction the
// dialog takes it, else it follows parent's. An empty title: the new-window title.
std::optional<QString> showNewWindowDialog(QWidget* parent, const l10n::AppStrings& strings,
    const QString& initial = QString(), std::optional<Qt::LayoutDirection> textDirection = std::nullopt,
    const QString& title = QString());

} // namespace widgets
