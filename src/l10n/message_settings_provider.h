#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>

namespace l10n {

// One clinic's choices on this computer for the texts sent to its patients: the languages a message is
// written in, the clinic's own wording of each kind of message per language, and the kinds the queue
// offers. They are kept under the clinic (another clinic on the same computer neither offers nor sends
// them); without a clinic nothing is kept. compose() is the one place that turns a kind and its
// placeholder values into the text that is sent.
class MessageSettingsProvider : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLanguagesKey = "orvane_message_languages";
    static constexpr const char* kTemplatesKey = "orvane_message_templates";
    static constexpr const char* kQueueKindsKey = "orvane_queue_message_kinds";
    // Between the texts of two languages: a line break, eight U+2500, a line break.
    static const QString kSeparator;

    // Placeholders with their braces ("{name}") and the texts to put in, applied in this order.
    using PlaceholderValues = QList<std::pair<QString, QString>>;

    // The clinic this window is connected to, or the clinic of that project id.
    explicit MessageSettingsProvider(QObject* parent = nullptr);
    explicit MessageSettingsProvider(const QString& clinic, QObject* parent = nullptr);

    // Where the choice named key (kLanguagesKey, ...) of the clinic is kept in the preference store.
    static QString storedKey(const QString& clinic, const char* key);

    // The message kinds that have a wording of their own; any other kind has the empty default.
    static const QStringList& kinds();
    // The kinds the queue can offer: "turn", "queued", "followUp".
    static const QStringList& queueKinds();

    void loadSaved();

    const QStringList& codes() const { return m_languages; }
    bool isSelected(const QString& code) const { return m_languages.contains(code); }
    void toggleLanguage(const QString& code);
    // The selected languages in the supported order, or the interface language when none is selected.
    QStringList effectiveCodes(const QString& interfaceCode) const;

    // Throws std::invalid_argument for a code outside the four supported languages.
    static QString defaultTemplate(const QString& kind, const QString& code);
    QString templateFor(const QString& kind, const QString& code) const;
    bool isEdited(const QString& kind, const QString& code) const;
    void setTemplate(const QString& kind, const QString& code, const QString& text);
    void resetTemplate(const QString& kind, const QString& code);

    bool isInQueue(const QString& kind) const { return m_queueKinds.contains(kind); }
    void toggleQueueKind(const QString& kind);
    const QStringList& queueMessageKinds() const { return m_queueKinds; }

    QString compose(const QString& kind, const QString& interfaceCode, const PlaceholderValues& values) const;

signals:
    void changed();

private:
    bool loadTemplates();
    void toggleIn(QStringList& set, const QString& entry, const char* key);
    void saveTemplates();
    QString keyOf(const char* key) const { return storedKey(m_clinic, key); }

    QString m_clinic; // the project id; empty: no clinic, nothing kept

    QStringList m_languages;
    QHash<QString, QString> m_overrides;
    QStringList m_queueKinds;
};

} // namespace l10n
