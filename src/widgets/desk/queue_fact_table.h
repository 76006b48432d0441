#pragma once

#include "widgets/desk/desk_values.h"

#include <QFrame>

class QVBoxLayout;

namespace widgets::desk {

// A card of label/value lines (a summary beside a report): an optional 30-pixel header band, then one line
// per fact, faded label at the start and bold value at the end, alternately shaded.
//
//     facts->setFacts({{s.visits(), "42"}, {s.collected(), formatCurrencyAmount(sum, currency)}}, s.summary());
class QueueFactTable : public QFrame {
    Q_OBJECT
public:
    explicit QueueFactTable(QWidget* parent = nullptr);

    void setFacts(const QList<QueueFactRow>& rows, const std::optional<QString>& header = std::nullopt);

    static constexpr int kRowHeight = 34;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Labels and values stand at the page's start and end sides, whatever script a label is written in (an
    // Arabic diagnosis on an English page starts at the left like the others).
    void alignToPage();

    QVBoxLayout* m_column;
};

} // namespace widgets::desk
