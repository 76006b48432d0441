#pragma once
// One open visit as a page of paper cards in board order: each writing block with its body, the vital
// signs panel with its form. A self-contained view over a VisitEditorController: hosts (the workspace
// board, the visit window) place it and call the editor's operations; it rebuilds its cards when the
// editor's block list changes and keeps the cards of blocks that stay.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers
namespace l10n {
class AppStrings;
}

namespace widgets {

class VisitBlockBody;
class VitalSignsForm;

class VisitEditorView : public QWidget {
    Q_OBJECT
public:
    VisitEditorView(
        controllers::VisitEditorController* controller, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    VisitBlockBody* bodyOf(const controllers::VisitBlock* block) const;
    VitalSignsForm* vitalsForm() const;
    int cardCount() const { return int(m_cards.size()); }

private:
    void follow();
    QWidget* makeCard(controllers::VisitBlock* block);

    QPointer<controllers::VisitEditorController> m_controller;
    const l10n::AppStrings& m_strings;
    QVBoxLayout* m_column;
    QList<const controllers::VisitBlock*> m_order;
    QHash<const controllers::VisitBlock*, QWidget*> m_cards;
    QHash<const controllers::VisitBlock*, VisitBlockBody*> m_bodies;
    QPointer<VitalSignsForm> m_vitals;
};

} // namespace widgets
