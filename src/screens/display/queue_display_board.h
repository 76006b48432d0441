#pragma once

#include "models/display_settings.h"
#include "models/queue_entry.h"

#include <QList>
#include <QWidget>

namespace l10n {
class AppStrings;
}

namespace screens {

// The queue side of the waiting-room display: the "Next in Line" header with its count and one card per
// entry, the one with the doctor highlighted. Painted in one pass, so a new list redraws the same widget
// without building anything: nothing flickers when the queue changes.
class QueueDisplayBoard : public QWidget {
    Q_OBJECT
public:
    QueueDisplayBoard(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    // Today's entries of stage "queue" that are waiting or with the doctor, in the order given.
    static QList<models::QueueEntry> queueDisplayEntries(const QList<models::QueueEntry>& entries);

    void setEntries(const QList<models::QueueEntry>& entries);
    const QList<models::QueueEntry>& entries() const { return m_entries; }
    void setNameMode(const QString& nameMode);

    // What each card says, for tests and the screen reader: the upper line ("NOW SERVING" or empty), the
    // large line and the small line.
    struct CardText {
        QString banner;
        QString large;
        QString small;
        bool highlighted = false;
    };
    QList<CardText> cardTexts() const;
    QString headerText() const;
    QString countText() const;
    int paintCount() const { return m_paints; }
    // The size of the type against a window of 1280 x 720, which grows and shrinks with the board's height.
    double typeScale() const;
    // From the last paint: the pixel size the first card's large line was drawn at, and whether any line of a
    // card had to be cut.
    int firstNamePixels() const { return m_firstNamePixels; }
    bool cutAName() const { return m_cutAName; }

signals:
    void entriesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const l10n::AppStrings& m_strings;
    QList<models::QueueEntry> m_entries;
    models::DisplaySettings m_names;
    int m_paints = 0;
    int m_firstNamePixels = 0;
    bool m_cutAName = false;
};

} // namespace screens
