#pragma once

#include <QDialog>

class QPushButton;

namespace widgets {

// A question with two answers, laid out in the catalogue's direction: a text button that answers no and a
// raised button that answers yes. Closing it any other way (Escape, the window's close) answers no.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    enum class Style { Normal, Destructive };

    ConfirmDialog(const QString& title, const QString& text, const QString& cancelText, const QString& confirmText,
                  Qt::LayoutDirection direction, Style style = Style::Normal, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

    // Shows the dialog modally and answers whether the user confirmed.
    static bool ask(QWidget* parent, const QString& title, const QString& text, const QString& cancelText,
                    const QString& confirmText, Qt::LayoutDirection direction, Style style = Style::Normal);

private:
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};

} // namespace widgets
