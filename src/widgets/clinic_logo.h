#pragma once

#include <QPixmap>
#include <QWidget>

namespace widgets {

// The connected clinic's logo in a square of the given size with rounded corners; until the logo is
// there (or when there is none) the edition's own logo, and failing that a lettered square.
class ClinicLogo : public QWidget {
    Q_OBJECT
public:
    explicit ClinicLogo(int size, QWidget* parent = nullptr);

    int logoSize() const { return m_size; }
    bool showsClinicLogo() const { return !m_logo.isNull(); }
    bool showsAsset() const { return m_logo.isNull() && !m_asset.isNull(); }

    // Draws what a logo of this size shows when the clinic has none and the asset cannot be loaded.
    static QPixmap letterFallback(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    int m_size;
    QPixmap m_logo;
    QPixmap m_asset;
};

} // namespace widgets
