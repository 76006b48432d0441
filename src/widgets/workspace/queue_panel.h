#pragma once

#include "models/queue_entry.h"
#include "platform/cloud/live_stream.h"
#include "widgets/treatments/treatment_plan_panel.h"
#include "widgets/workspace/visit_picker.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class QueueRowsView;
class WorkspacePalette;

// The start-side panel's content: today's queue followed live (who is in the room, who waits, who has been
// seen, the day's counts) and, for the active tab, the picker of the patient's earlier visits. It writes
// nothing: a chosen patient or visit goes to the screen's actions.
class QueuePanel : public QWidget {
    Q_OBJECT
public:
    using QueueStream = cloud::LiveStream<QList<models::QueueEntry>>;

    struct ActiveTab {
        QString patientId;
        std::optional<QString> visitId;
    };
    struct Inputs {
        std::optional<ActiveTab> active; // none: no tab is open
        QSet<QString> openPatientIds;
        // The active tab's treatment plan; none without a tab or in a clinic without procedures.
        std::optional<TreatmentPlanInputs> plan;
        // Whose workspace it is: only the room's patients not assigned to another doctor are with this one.
        QString doctorId;
    };
    struct Actions {
        std::function<void(const models::QueueEntry&)> openQueueEntry;
        VisitPicker::Actions picker;
        // Makes the plan card's panel (once; later inputs go to it).
        std::function<TreatmentPlanPanel*(const TreatmentPlanInputs&)> makePlan;
    };

    // The stream is listened to from now until the panel goes.
    QueuePanel(const l10n::AppStrings& strings, QueueStream today, VisitPicker::Loader loadVisits, Actions actions,
        QWidget* parent = nullptr);
    ~QueuePanel() override;

    void setInputs(const Inputs& inputs);
    // Shows a list of today's queue (what the live stream delivers).
    void showQueue(const QList<models::QueueEntry>& entries);

    QPushButton* nextButton() const { return m_next; }
    QList<QWidget*> nowCards() const { return m_nowCards; }
    WorkspacePalette* waitingCard() const { return m_waitingCard; }
    WorkspacePalette* seenCard() const { return m_seenCard; }
    QueueRowsView* waitingRows() const { return m_waiting; }
    QueueRowsView* seenRows() const { return m_seen; }
    QLabel* waitingEmpty() const { return m_waitingEmpty; }
    VisitPicker* picker() const { return m_picker; }
    WorkspacePalette* planCard() const { return m_planCard; }
    QString todaySummary() const; // the Today card's two rows, "label: value" a line

private:
    void rebuild();

    const l10n::AppStrings& m_strings;
    Actions m_actions;
    Inputs m_inputs;
    QList<models::QueueEntry> m_entries;
    bool m_outOfReach = false; // the day's list could not be read: the server is out of reach
    std::unique_ptr<cloud::Subscription> m_subscription;

    QVBoxLayout* m_column;
    WorkspacePalette* m_pickerCard;
    VisitPicker* m_picker;
    QPushButton* m_next;
    QWidget* m_nowBox;
    QVBoxLayout* m_nowColumn;
    QList<QWidget*> m_nowCards;
    WorkspacePalette* m_waitingCard;
    QueueRowsView* m_waiting;
    QLabel* m_waitingEmpty;
    WorkspacePalette* m_seenCard;
    QueueRowsView* m_seen;
    QLabel* m_seenEmpty;
    WorkspacePalette* m_todayCard;
    QWidget* m_todayRows;
    WorkspacePalette* m_planCard = nullptr;
    TreatmentPlanPanel* m_plan = nullptr;
};

} // namespace widgets
