#pragma once
// The card with which the doctor's current-patient screen invites the doctor into the all-day workspace:
// a title and a hint, and the open button beside them from 650 wide, under them below that.

#include <QFrame>
#include <functional>

class QBoxLayout;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class WorkspaceLauncher : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRowWidth = 650;

    WorkspaceLauncher(const l10n::AppStrings& strings, std::function<void()> open, QWidget* parent = nullptr);

    QPushButton* openButton() const { return m_open; }
    bool buttonBesideText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_arrangement;
    QPushButton* m_open;
};

} // namespace widgets
