#pragma once
// The visit workspace screen's handlers and the values its parts show, handed to the frame, the ribbon,
// the tab strip, the panels and the boards. Parts call these and the workspace controller; they never
// change a visit or the queue themselves. An empty handler is a command that cannot run (shown disabled).

#include "models/paper_type.h"
#include "models/queue_entry.h"
#include "models/visit.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class QWidget;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers

namespace widgets {

struct WorkspaceActions {
    // What the parts show.
    bool canComplete = false; // the active tab's patient is in the room: the end-session commands run
    int activeNotOpen = 0; // patients in the room without a tab
    QList<models::QueueEntry> untabbedActive;
    QSet<QString> activePatientIds;
    bool freeVisit = false; // the active tab's queue row is free
    QString doctorId; // whose workspace it is: a patient in the room with another doctor is not with this one

    // Saving (ribbon).
    std::function<void()> save;
    std::function<void()> saveAndClose;
    std::function<void()> saveAndPrint;
    std::function<void()> saveAndEndSession;
    std::function<void()> endSessionKeepOpen;

    // Patient actions (ribbon).
    std::function<void()> openActivePatients;
    std::function<void()> orderLabTest;
    std::function<void()> pickFollowUp;
    std::function<void()> showSuggestions;
    std::function<void()> showAiSummary;
    std::function<void()> openAiChat;
    std::function<void()> editPatient;
    std::function<void()> showCollections;
    std::function<void()> toggleFreeVisit; // empty when the active tab has no queue row of today
    std::function<void(int slot)> saveLayout;
    std::function<void()> newPaper;
    std::function<void()> closeWorkspace;
    std::function<void()> openDictionary; // the learned-lines screen over the workspace

    // Boards.
    std::function<void(controllers::VisitBlock* block, QString title)> printBlock;
    std::function<void(controllers::VisitEditorController* tab, controllers::VisitBlock* block)> removeBlock;
    // The body of a panel paper (patient information, plan, vital signs, chart, attachments, lists).
    std::function<QWidget*(controllers::VisitEditorController* tab, const models::PaperType& paper, QWidget* parent)>
        panelFor;

    // Tabs and queue.
    std::function<void(const models::QueueEntry& entry)> openQueueEntry;
    std::function<void(const models::Visit& visit)> openVisitFromHistory;
    std::function<void()> returnToToday;
    std::function<void()> nextPatient;
    std::function<void()> findPatient;
    std::function<void(int index)> selectTab;
    std::function<void(int index)> closeTab;
};

} // namespace widgets
