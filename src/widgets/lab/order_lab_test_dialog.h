#pragma once

#include "models/app_user.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The doctor's answer in the lab order dialog; the caller turns it into orders.
struct LabOrderResult {
    QString text; // trimmed; one test a line
    std::optional<QString> labId;
    std::optional<QString> labName;
    bool cancel = false; // the existing order is to be dropped
};

// A lab order and the lab account that is to receive it. Writes nothing itself.
class OrderLabTestDialog : public QDialog {
    Q_OBJECT
public:
    OrderLabTestDialog(QList<models::AppUser> labs, const QString& initialText, std::optional<QString> initialLabId,
                       const l10n::AppStrings& strings, QWidget* parent = nullptr);

    // Opens it modally: the answer, or none when closed without one.
    static std::optional<LabOrderResult> ask(QWidget* parent, const l10n::AppStrings& strings,
                                             QList<models::AppUser> labs, const QString& initialText = QString(),
                                             std::optional<QString> initialLabId = std::nullopt);

    std::optional<LabOrderResult> answer() const { return m_answer; }
    std::optional<models::AppUser> chosenLab() const;
    QPlainTextEdit* textEdit() const { return m_text; }
    QComboBox* labChoice() const { return m_lab; } // only with two or more labs
    QLabel* labError() const { return m_labError; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* cancelOrderButton() const { return m_cancelOrder; } // only while editing an order

    void handleSave();

private:
    QList<models::AppUser> m_labs;
    const l10n::AppStrings& m_strings;
    int m_chosen = -1;
    std::optional<LabOrderResult> m_answer;
    QPlainTextEdit* m_text = nullptr;
    QComboBox* m_lab = nullptr;
    QLabel* m_labError = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_cancelOrder = nullptr;
};

} // namespace widgets
