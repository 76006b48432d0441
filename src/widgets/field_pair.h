#pragma once

#include <QWidget>

class QBoxLayout;

namespace widgets {

// Two fields side by side while the pair is at least kSideBySideFrom wide, one under the other below that
// (the phone and invoice number of the money forms).
class FieldPair : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideFrom = 480;

    FieldPair(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    bool sideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout;
};

} // namespace widgets
