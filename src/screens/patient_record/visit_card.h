#pragma once

#include "models/treatment.h"
#include "models/visit.h"

#include <QFrame>
#include <QPointer>
#include <functional>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace screens::record {

class VisitItemsCache;
struct TimelineEntry;

// One visit of the history. A doctor sees its menu and what was written; anyone else only that the visit
// took place, and nothing of it is read for them.
class VisitCard : public QFrame {
    Q_OBJECT
public:
    struct Inputs {
        const l10n::AppStrings* strings = nullptr;
        bool isDoctor = false;
        bool showProcedures = false;
        QList<models::Treatment> procedures; // of this visit, not cancelled
        QString currency;
        VisitItemsCache* items = nullptr;
        // The visit's pictures panel (doctors); none leaves it out.
        std::function<QWidget*(const models::Visit&, QWidget*)> attachments;
    };

    VisitCard(models::Visit visit, Inputs inputs, QWidget* parent = nullptr);

    const models::Visit& visit() const { return m_visit; }
    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }

signals:
    // "edit", "print", "share" or "delete".
    void actionChosen(const QString& action);

private:
    void showItems();

    models::Visit m_visit;
    Inputs m_inputs;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QVBoxLayout* m_itemsColumn = nullptr;
};

// A day of completed procedures that belong to no visit.
QFrame* makeProcedureDayCard(const TimelineEntry& entry, const l10n::AppStrings& strings, QWidget* parent);

} // namespace screens::record
