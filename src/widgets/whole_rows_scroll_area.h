#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

namespace widgets {

// A scroll area over a column of rows of one height (a menu) that never shows a row in part: when the rows do
// not all fit, its view ends under the last row that fits whole, what is left stays empty below, and it scrolls
// one row at a time. A half-shown row at the edge reads as a word of its own and takes clicks for a command
// that is not seen.
class WholeRowsScrollArea : public QScrollArea {
public:
    explicit WholeRowsScrollArea(QWidget* parent = nullptr);

    // The rows of the area's widget, top to bottom; the widget's layout gives their spacing.
    void setRows(const QList<QWidget*>& rows);
    // The height of one row with the spacing under it (0 without rows).
    int rowPitch() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    void snap(int value);

    QList<QPointer<QWidget>> m_rows;
};

} // namespace widgets
