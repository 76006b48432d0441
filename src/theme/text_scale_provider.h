#pragma once

#include <QList>
#include <QObject>

namespace theme {

// The text scale this workstation chose, one of four fixed factors; the window root applies it to all text.
class TextScaleProvider : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "orvane_text_scale";

    explicit TextScaleProvider(QObject* parent = nullptr);

    // The allowed factors, smallest first: 0.9, 1.0, 1.15, 1.35.
    static const QList<double>& factors();
    static bool isAllowed(double factor);

    // Takes the saved factor when it is exactly one of the four; anything else leaves 1.0.
    void loadSaved();
    // Any other factor than the four is ignored; the current one changes nothing.
    void setScale(double factor);

    double scale() const { return m_scale; }

signals:
    void changed();

private:
    double m_scale = 1.0;
};

} // namespace theme
