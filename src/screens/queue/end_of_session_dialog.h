#pragma once

#include "controllers/session_outcome.h"
#include "models/treatment.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace l10n {
class AppStrings;
}

namespace screens {

// What the session summary answers.
using SessionOutcome = controllers::SessionOutcome;

// The session summary: what each owed procedure still owes, the session total, and an amount that can be
// changed (then the rest may be written off). A click outside does not close it; Cancel, Escape and the
// window's close give no outcome.
class EndSessionDialog : public QDialog {
    Q_OBJECT
public:
    EndSessionDialog(const l10n::AppStrings& strings, const QString& currency,
                     const QList<models::Treatment>& treatments, QWidget* parent = nullptr);

    double due() const { return m_due; }
    std::optional<SessionOutcome> outcome() const { return m_outcome; }

    QPushButton* editAmountButton() const { return m_edit; }
    QLineEdit* amountEdit() const { return m_amount; }
    QCheckBox* writeOffBox() const { return m_writeOff; }
    QPushButton* saveOnlyButton() const { return m_saveOnly; }
    QPushButton* saveAndCollectButton() const { return m_saveAndCollect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QStringList rowTexts() const { return m_rowTexts; }

private:
    double value() const;
    // Below what is due as the field shows it: a due of 150000.4 pre-fills "150000", which is not a reduction
    // (else an untouched "Save only" would write the whole debt off).
    bool reduced() const;
    void refresh();
    void finish(bool collect);

    const l10n::AppStrings& m_strings;
    double m_due = 0;
    QPushButton* m_edit;
    QWidget* m_amountRow;
    QLineEdit* m_amount;
    QLabel* m_amountError;
    QCheckBox* m_writeOff;
    QPushButton* m_cancel;
    QPushButton* m_saveOnly;
    QPushButton* m_saveAndCollect;
    QStringList m_rowTexts;
    bool m_editing = false;
    std::optional<SessionOutcome> m_outcome;
};

// The outcome, or none when the user cancels.
std::optional<SessionOutcome> showEndSessionDialog(QWidget* context, const l10n::AppStrings& strings,
                                                   const QString& currency,
                                                   const QList<models::Treatment>& treatments);

} // namespace screens
