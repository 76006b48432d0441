#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace widgets {

// A themed input with its label and error line. The label stands inside the empty field and moves above it
// once the field has focus or content; an error text turns the border red and shows under the field.
class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(const QString& label = QString(), QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    QString label() const;
    void setLabel(const QString& label);

    // An empty text clears the error.
    void setErrorText(const QString& text);
    QString errorText() const;
    bool hasError() const { return !errorText().isEmpty(); }

    // Whether the label stands above the field (focus or content) rather than inside it.
    bool isLabelFloating() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateLabel();

    QLabel* m_label;
    QLineEdit* m_edit;
    QLabel* m_error;
};

} // namespace widgets
