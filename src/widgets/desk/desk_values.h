#pragma once

#include "services/reports/report_periods.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <Qt>
#include <functional>
#include <optional>

// The plain values the desk controls are built from. A page fills them from its own data on every change
// and hands them to the controls; the controls never change them.
namespace widgets::desk {

// What a cell of a desk table or compact list shows: one line of text, optionally after an icon (a Material
// icon name), in its own colour, weight and opacity; as a tinted pill (a status chip) or a square badge (a row
// number); with a second text after it on the same line (a status after a name) or below it (a second
// figure stacked under the first).
struct QueueCell {
    enum class Shape { plain, pill, badge };

    QString text;
    QString icon;
    QColor color; // invalid: onSurface
    QFont::Weight weight = QFont::Normal;
    Shape shape = Shape::plain;
    double opacity = 1.0; // a faded value, e.g. 0.4 for "—"
    QString after; // same line, after a gap, in afterColor (invalid: color)
    QColor afterColor;
    QString below; // a second line under the text, in belowColor (invalid: color)
    QColor belowColor;
    QString toolTip;

    static QueueCell plain(const QString& text) { return QueueCell{text}; }
    static QueueCell bold(const QString& text, const QColor& color = QColor())
    {
        return QueueCell{text, {}, color, QFont::Bold};
    }
};

// A toolbar button. Without onTap the button is disabled.
struct QueueAction {
    QString icon;
    QString label; // also the tooltip
    std::function<void()> onTap;
    QColor color; // invalid: onSurface
    bool primary = false; // filled with the primary colour while enabled
};

struct QueueTabItem {
    int index = 0; // the page's own number of the tab, reported on tap
    QString label;
    std::optional<int> count; // a badge when present (0 included)
};

struct QueueColumn {
    QString label;
    std::optional<int> width; // fixed pixels; none: flexible
    int flex = 1; // share of the free width among the flexible columns
    Qt::AlignmentFlag align = Qt::AlignLeading; // AlignLeading, AlignHCenter or AlignTrailing
    // When the columns do not fit the table's width, those with a drop order leave it, lowest first, rather
    // than the rows running past the table's side. 0: always shown.
    int dropOrder = 0;
    // A flexible column's room: the columns with a drop order leave before it gets less than this. Below it
    // the column still shrinks to kFlexibleMinimum when nothing more can leave.
    int room = kFlexibleMinimum;

    // A flexible column counts this much towards the table's minimum width.
    static constexpr int kFlexibleMinimum = 140;

    bool operator==(const QueueColumn&) const = default;
};

struct QueueRowData {
    QString id;
    QList<QueueCell> cells; // in column order; cells beyond the columns are not shown
    QColor accent; // the bar along the row's start edge
    bool dimmed = false;
    QColor background; // invalid: the table's alternating shade
};

struct QueueCompactRow {
    QString id;
    QColor accent;
    bool dimmed = false;
    QColor background;
    std::optional<QueueCell> leading;
    QueueCell title;
    std::optional<QString> subtitle;
    QueueCell trailing;
};

struct QueueStat {
    QString icon;
    QString label;
    QString value;
    QColor color;
};

struct QueuePeriodPreset {
    QString label;
    services::DateRange range;
};

struct QueueFactRow {
    QString label;
    QString value;
};

} // namespace widgets::desk
