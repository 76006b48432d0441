/*
 * Reads and writes saved workspace layouts and their starting blocks. Reading is where values are
 * repaired: unknown state words become defaults, and sizes are cut to whole numbers or held within
 * their limits. Values that are not maps, and layouts without a name, give nothing. Writing stores
 * the fields as they are, using the same word tables that reading uses.
 */
#include "models/workspace_layout.h"

#include "models/record_lists.h"

#include <cmath>

namespace models {

namespace {

const QString kLayoutName = QStringLiteral("name");
const QString kLeft = QStringLiteral("left");
const QString kRight = QStringLiteral("right");
const QString kLeftWidth = QStringLiteral("leftWidth");
const QString kRightWidth = QStringLiteral("rightWidth");
const QString kRibbon = QStringLiteral("ribbon");
const QString kView = QStringLiteral("view");
const QString kBlocks = QStringLiteral("blocks");
const QString kBlockType = QStringLiteral("type");
const QString kW = QStringLiteral("w");
const QString kH = QStringLiteral("h");
const QString kBlockPaperId = QStringLiteral("paperId");

// The words in these three tables are the stored form and also what the name functions return.
// Changing one makes layouts saved with the old word read as the default.
constexpr EnumWire<PanelState> kPanelStates[] = {
    {PanelState::open, "open"}, {PanelState::rail, "rail"}, {PanelState::hidden, "hidden"}};
constexpr EnumWire<RibbonMode> kRibbonModes[] = {{RibbonMode::full, "full"}, {RibbonMode::compact, "compact"}};
constexpr EnumWire<BoardView> kBoardViews[] = {{BoardView::board, "board"}, {BoardView::page, "page"}};

// These states are read leniently: a value of any other kind or word is the default.
template <class E, std::size_t N>
E lenientEnum(const cloud::ValueMap& m, const QString& key, const EnumWire<E> (&table)[N], E fallback)
{
    const cloud::Value v = m.value(key);
    return v.isString() ? enumFromWire(v.toString(), table, fallback) : fallback;
}

// A number's whole part held within [low, high]; anything else gives the fallback.
int wholeWithin(const cloud::Value& v, int low, int high, int fallback)
{
    // Clamping would let NaN through, and converting that to int is undefined, so non-finite
    // numbers are turned away first.
    if (!v.isNumber() || !std::isfinite(v.toDouble()))
        return fallback;
    // The limits are applied while the value is still a double, so a huge number is cut down
    // before the conversion. For 3 to 12, 7.9 gives 7, 2.9 gives 3 and 1e12 gives 12.
    return int(std::clamp(std::trunc(v.toDouble()), double(low), double(high)));
}

} // namespace

QString panelStateName(PanelState state)
{
    return enumToWire(state, kPanelStates);
}

QString ribbonModeName(RibbonMode mode)
{
    return enumToWire(mode, kRibbonModes);
}

QString boardViewName(BoardView view)
{
    return enumToWire(view, kBoardViews);
}

std::optional<StartingBlock> StartingBlock::fromMap(const cloud::Value& value)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    StartingBlock b;
    const cloud::Value type = m.value(kBlockType);
    b.type = isAbsent(type) ? VisitItemType::other : visitItemTypeFromString(textForm(type));
    // A missing or non-numeric width gives the full 12 columns and such a height gives 6 rows; a
    // height of 50 becomes 30.
    b.w = wholeWithin(m.value(kW), 3, 12, 12);
    b.h = wholeWithin(m.value(kH), 3, 30, 6);
    b.paperId = readOptionalTrimmedText(m, kBlockPaperId);
    b.name = readOptionalTrimmedText(m, kLayoutName);
    return b;
}

cloud::ValueMap StartingBlock::toMap() const
{
    cloud::ValueMap m{{kBlockType, visitItemTypeName(type)}, {kW, w}, {kH, h}};
    putSparse(m, kBlockPaperId, paperId);
    putSparse(m, kLayoutName, name);
    return m;
}

double WorkspaceLayout::width(const cloud::Value& value, double fallback)
{
    // The fallback is clamped as well, so the result is within the limits whatever the caller
    // passes: 500 gives 420, and a text gives the fallback.
    const double w = value.isNumber() && std::isfinite(value.toDouble()) ? value.toDouble() : fallback;
    return std::clamp(w, 180.0, 420.0);
}

std::optional<WorkspaceLayout> WorkspaceLayout::fromMap(const cloud::Value& value)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    WorkspaceLayout l;
    // Trimmed before the test, so a name of spaces counts as blank and the layout is dropped.
    l.name = readText(m, kLayoutName).trimmed();
    if (l.name.isEmpty())
        return std::nullopt;
    l.left = lenientEnum(m, kLeft, kPanelStates, PanelState::open);
    l.right = lenientEnum(m, kRight, kPanelStates, PanelState::open);
    l.leftWidth = width(m.value(kLeftWidth), 250);
    l.rightWidth = width(m.value(kRightWidth), 268);
    l.ribbon = lenientEnum(m, kRibbon, kRibbonModes, RibbonMode::full);
    l.view = lenientEnum(m, kView, kBoardViews, BoardView::board);
    // Entries that are not maps are skipped and the others keep their order. An error thrown by
    // one block ends the reading of the whole layout.
    for (const cloud::Value& e : readList(m, kBlocks)) {
        if (const auto block = StartingBlock::fromMap(e))
            l.blocks << *block;
    }
    return l;
}

cloud::ValueMap WorkspaceLayout::toMap() const
{
    return {{kLayoutName, name},
            {kLeft, panelStateName(left)},
            {kRight, panelStateName(right)},
            {kLeftWidth, leftWidth},
            {kRightWidth, rightWidth},
            {kRibbon, ribbonModeName(ribbon)},
            {kView, boardViewName(view)},
            {kBlocks, recordListValue(blocks)}};
}

} // namespace models
