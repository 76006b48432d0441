#pragma once

#include "models/paper_type.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QCompleter;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStringListModel;
class QToolButton;
class QVBoxLayout;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

// One of the patient's lists (chronic conditions, medications, allergies, referral) on a panel paper: an entry
// with the paper's learned lines as suggestions, and the values with a remove mark each. Every change is
// written to the patient's record at once through the tab; the panel shows the tab's copy, so a failed write
// leaves the old list on screen.
class PatientListPanel : public QWidget {
    Q_OBJECT
public:
    PatientListPanel(controllers::VisitEditorController* tab, models::PaperType paper, const l10n::AppStrings& strings,
        QWidget* parent = nullptr);

    // The patient record's list a paper edits: its own list, chronic conditions for any other paper.
    static QString fieldFor(models::PaperContent content);

    QCoro::Task<void> add(QString text);
    QCoro::Task<void> remove(QString value);

    QStringList values() const; // the tab's current list
    QStringList suggestions() const; // offered for what the entry holds now
    QLineEdit* entry() const { return m_entry; }
    QList<QToolButton*> removeMarks() const;
    bool isBusy() const { return m_busy; }
    bool isLoading() const;

private:
    QCoro::Task<void> write(QStringList values);
    void schedule();
    void rebuild();
    void offer();

    QPointer<controllers::VisitEditorController> m_tab;
    const models::PaperType m_paper;
    const l10n::AppStrings& m_strings;
    const QString m_key;
    QLabel* m_loading;
    QWidget* m_body;
    QLineEdit* m_entry;
    QCompleter* m_completer;
    QStringListModel* m_offered;
    QLabel* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_rows = nullptr;
    QStringList m_shown;
    bool m_busy = false;
    bool m_pending = false;
};

} // namespace widgets
