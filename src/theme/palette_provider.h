#pragma once

#include "theme/app_palette.h"

#include <QObject>

namespace theme {

// The palette this workstation chose. Loading fills AppColors silently (nothing is shown yet); a later
// choice fills them, tells listeners (the window root rebuilds), then saves the choice on this computer.
class PaletteProvider : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "orvane_palette_id";

    // Holds "emerald" until loadSaved; AppColors are left as they are.
    explicit PaletteProvider(QObject* parent = nullptr);

    // Once per window, after the clinic configuration has set the edition: the saved choice (the edition's own
    // palette when none was saved) becomes the application's colours.
    void loadSaved();
    // The same choice, leaving AppColors as they are: for a page that shows the choice without owning the
    // window's colours, so that opening and closing it changes nothing the rest of the application draws.
    void readSaved();
    // An id that names no palette means the first palette; choosing the current one changes nothing.
    void setPalette(const QString& id);

    const AppPalette& palette() const { return *m_palette; }

signals:
    void changed();

private:
    const AppPalette* m_palette;
};

} // namespace theme
