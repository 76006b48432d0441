#pragma once
// A doctor's saved arrangement of the visit workspace, and the shape of a board as starting blocks.
// Kept per user in the local preferences and in the user's workspace settings document.

#include "models/visit.h"

#include <QList>
#include <QString>
#include <optional>

namespace models {

enum class PanelState { open, rail, hidden };
enum class RibbonMode { full, compact };
enum class RibbonTab { home, text };
enum class BoardView { board, page };

QString panelStateName(PanelState state);
QString ribbonModeName(RibbonMode mode);
QString boardViewName(BoardView view);

// One block of a board shape; it becomes a paper again through paperFor(type, paperId, name).
struct StartingBlock {
    VisitItemType type = VisitItemType::other;
    int w = 12; // board columns, 3 to 12
    int h = 6; // board rows, 3 to 30
    std::optional<QString> paperId;
    std::optional<QString> name; // the paper name of a clinic paper

    // Nothing for a value that is not a map; a paperId or name that is not a text throws RecordTypeError.
    static std::optional<StartingBlock> fromMap(const cloud::Value& value);
    cloud::ValueMap toMap() const;
};

struct WorkspaceLayout {
    QString name;
    PanelState left = PanelState::open;
    PanelState right = PanelState::open;
    double leftWidth = 250; // logical pixels, 180 to 420
    double rightWidth = 268;
    RibbonMode ribbon = RibbonMode::full;
    BoardView view = BoardView::board;
    QList<StartingBlock> blocks;

    // Nothing for a value that is not a map or a blank name; a name or blocks of the wrong kind throws
    // RecordTypeError.
    static std::optional<WorkspaceLayout> fromMap(const cloud::Value& value);
    cloud::ValueMap toMap() const;

    // A stored width: the number when it is one, else the fallback, held within 180 to 420.
    static double width(const cloud::Value& value, double fallback);
};

} // namespace models
