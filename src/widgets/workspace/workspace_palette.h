#pragma once

#include <QWidget>

class QLabel;

namespace widgets {

// A collapsible titled card of a side panel. Its open state is set once from initiallyOpen and afterwards
// only by the person tapping its header.
class WorkspacePalette : public QWidget {
    Q_OBJECT
public:
    WorkspacePalette(
        const QString& title, const QString& icon, QWidget* content, bool initiallyOpen, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void toggle();
    QWidget* header() const { return m_header; }
    QWidget* content() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }
    void setTitle(const QString& title);
    // Puts new content in place of the old; the open state stays.
    void setContent(QWidget* content);

signals:
    void toggled(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();

    bool m_open;
    QWidget* m_header;
    QLabel* m_title;
    QLabel* m_chevron;
    QWidget* m_content;
};

} // namespace widgets
