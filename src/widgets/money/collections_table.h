#pragma once

#include "models/payment_collections.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>

namespace l10n {
class AppStrings;
}

namespace widgets {

class CollectionsCanvas;

// The money collected in a period, one row per patient: a column for visit fees, one per procedure (at most
// ten, the rest folded into "Other procedures"), invoices when any group has some, and the total, closed by a
// totals row. It only lays out what it is given; grouping and summing are the collections functions'. Narrower
// than it needs, it sits in a sideways scroll area that turns the wheel into sideways scrolling and that any
// pointer can drag.
class CollectionsTable : public QWidget {
    Q_OBJECT
public:
    using MoneyText = std::function<QString(double)>;

    static constexpr int kRowLimit = 200;
    static constexpr int kProcedureLimit = 10;

    // One amount column: its label and its value for a patient group.
    struct Column {
        QString label;
        std::function<double(const models::PatientCollections&)> value;
    };
    // The widths a table of `columns` amount columns takes in `offered` pixels.
    struct Widths {
        int name = 190;
        int amount = 120;
        bool scrolls = false;
        int table = 0; // (columns + 1) × amount + name + 8
    };

    CollectionsTable(QList<models::PatientCollections> groups, const l10n::AppStrings& strings, MoneyText money,
                     models::CollectionTotals totals, int rowLimit = kRowLimit, int procedureLimit = kProcedureLimit,
                     QWidget* parent = nullptr);

    // The width at which every cell has its widest size; the reports card and the workspace dialog size
    // themselves by it.
    static int idealWidth(const QList<models::PatientCollections>& groups, const l10n::AppStrings& strings);
    int idealWidth() const; // of the columns this table chose
    static QList<Column> columnsFor(const QList<models::PatientCollections>& groups, const l10n::AppStrings& strings,
                                    int procedureLimit = kProcedureLimit);
    static Widths widthsFor(int offered, int columns);

    QStringList columnLabels() const;
    int shownRows() const;
    QString moreNote() const; // empty when every group is shown
    // The text of a cell: row -1 is the head, 0.. the groups shown, shownRows() the totals; column 0 is the
    // name, then the amount columns, then the total.
    QString cellText(int row, int column) const;
    Widths widths() const { return m_widths; }
    QScrollArea* scrollArea() const { return m_scroll; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CollectionsCanvas;
    void relayout(int offered);
    static int idealWidthOf(int columns);

    QList<models::PatientCollections> m_groups; // the shown ones
    qsizetype m_groupCount = 0;
    const l10n::AppStrings& m_strings;
    MoneyText m_money;
    models::CollectionTotals m_totals;
    models::PatientCollections m_totalsGroup;
    int m_rowLimit;
    QList<Column> m_columns;
    Widths m_widths;
    QScrollArea* m_scroll;
    CollectionsCanvas* m_canvas;
};

// The sideways scroll area: a wheel turn moves the table sideways by the larger of its two deltas (a tie takes
// the vertical one), without animation; at either end it stays put and the page may scroll instead.
class AcrossScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit AcrossScroll(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace widgets
