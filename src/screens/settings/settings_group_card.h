#pragma once

#include <QFrame>
#include <QToolButton>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace screens {

// A tappable row of the settings page whose contents are laid out by its own layout (icon, texts, trailing
// marks): it asks that layout for its size, so no text is cut in any language or text size.
class SettingsRowButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// One collapsible group of the settings page: icon and title as its header, the children one under the
// other with thin dividers between them. The children stay alive while collapsed, so typed text survives.
// Whether a group is open is kept per id for as long as the process runs, so a rebuilt page (another
// language, palette or a reload) opens the same groups.
class SettingsGroupCard : public QFrame {
    Q_OBJECT
public:
    SettingsGroupCard(const QString& id, const QString& title, const QString& icon, const QList<QWidget*>& children,
                      bool initiallyExpanded = false, QWidget* parent = nullptr);

    QString id() const { return m_id; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* header() const { return m_header; }
    QWidget* content() const { return m_content; }
    // The button Enter presses from a field of the group that leaves the key to its parents (a one-line
    // field, a choice): the group's Save, as a dialog's default button.
    void setDefaultButton(QPushButton* button);

    // Forgets every kept open state (a new window would not have it).
    static void forgetExpandedStates();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_id;
    QToolButton* m_header;
    QWidget* m_content;
    QPushButton* m_defaultButton = nullptr;
};

} // namespace screens
