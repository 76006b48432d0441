#pragma once

#include <QLineEdit>
#include <functional>

namespace widgets::desk {

// The desk's dense search field (200 x 30 in every desk, wider when its hint needs it), with a search icon at
// its start and a faded hint. onChanged gets the whole text on every change; the page decides when to search:
//
//     auto* search = new QueueSearchField(s.searchPatients(), this);
//     search->setOnChanged([this](const QString& text) { m_filter = text; refresh(); });
//
// The field is kept by the page across refreshes, so the typed text stays.
class QueueSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit QueueSearchField(const QString& hint = QString(), QWidget* parent = nullptr, int width = kDefaultWidth);

    // The field grows past its width when the hint needs it (a longer language, the largest text size).
    void setHint(const QString& hint);
    void setOnChanged(std::function<void(const QString&)> onChanged) { m_onChanged = std::move(onChanged); }

    static constexpr int kDefaultWidth = 200;
    static constexpr int kHeight = 30;

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToHint();

    std::function<void(const QString&)> m_onChanged;
    int m_width;
};

} // namespace widgets::desk
