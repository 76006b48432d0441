#pragma once

#include "models/treatment.h"

#include <QDialog>
#include <optional>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Asks once, for the session's open procedures, whether they are all done. Closing it any other way than
// by its two buttons is no answer.
class FinishProceduresDialog : public QDialog {
    Q_OBJECT
public:
    FinishProceduresDialog(const l10n::AppStrings& strings, const QList<models::Treatment>& treatments,
                           QWidget* parent = nullptr);

    QPushButton* notYetButton() const { return m_notYet; }
    QPushButton* allDoneButton() const { return m_allDone; }
    QStringList shownLines() const { return m_lines; }
    std::optional<bool> answer() const { return m_answer; }

private:
    QPushButton* m_notYet;
    QPushButton* m_allDone;
    QStringList m_lines;
    std::optional<bool> m_answer;
};

// true: "all done"; false: "not yet"; none: dismissed, which callers treat as not closing the visit.
std::optional<bool> showFinishProceduresDialog(QWidget* context, const l10n::AppStrings& strings,
                                               const QList<models::Treatment>& treatments);

} // namespace widgets
