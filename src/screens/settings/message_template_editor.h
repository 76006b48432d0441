#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace l10n {
class MessageSettingsProvider;
}

namespace screens {

// The wording of one message kind in one language. What was typed is kept when the field loses its focus,
// and also when the editor goes away while its field still has the focus (its section closed, its language
// deselected, the page left while typing).
class MessageTemplateEditor : public QWidget {
    Q_OBJECT
public:
    MessageTemplateEditor(l10n::MessageSettingsProvider& messages, const QString& kind, const QString& code,
                          const QString& heading, const QString& resetText, QWidget* parent = nullptr);
    ~MessageTemplateEditor() override;

    QPlainTextEdit* field() const { return m_field; }
    QPushButton* resetButton() const { return m_reset; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();
    void refreshReset();

    l10n::MessageSettingsProvider& m_messages;
    QString m_kind;
    QString m_code;
    QPlainTextEdit* m_field;
    QPushButton* m_reset;
};

} // namespace screens
