/*
 * Writes the style sheet for a chip button from the application's colours. The outlined look has a
 * sheet of its own and returns early; filled and tinted share one template and differ in the
 * values put into it.
 */
#include "widgets/chip_style.h"

#include "branding/app_colors.h"

#include <QColor>

namespace widgets {

QString chipStyle(ChipLook look)
{
    // Translucent colours are named with HexArgb, since the plain name drops the alpha and would
    // make them opaque. On focus the border grows from 1 to 3 and the padding shrinks by 2, so 1 +
    // 14 and 3 + 12 both come to 15.
    if (look == ChipLook::outlined)
        return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 14px;"
                              " background: transparent; color: %4; }"
                              "QPushButton:checked { background: %2; border-color: %3; font-weight: 600; }"
                              "QPushButton:focus { border: 3px solid %3; padding: 2px 12px; }")
            .arg(AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb),
                AppColors::withOpacity(AppColors::primary, 0.14).name(QColor::HexArgb), AppColors::primary.name(),
                AppColors::onSurface.name());
    const bool filled = look == ChipLook::filled;
    const QString background = filled ? QStringLiteral("transparent") : AppColors::cardBackground.name();
    const QString checkedBackground
        = filled ? AppColors::primary.name() : AppColors::withOpacity(AppColors::primary, 0.12).name(QColor::HexArgb);
    const QString checkedText = filled ? AppColors::onPrimary.name() : AppColors::primary.name();
    // The values are passed in one arg() call and must follow the order of %1 to %9. For a filled
    // chip %8 is empty, so its weight does not change when checked.
    return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: %2px; padding: 4px 14px; background: %3;"
                          " color: %4; }"
                          "QPushButton:checked { background: %5; color: %6; border-color: %7;%8 }"
                          // The sheet replaces the theme's focus ring: a thicker border, in the light accent on
                          // a filled chosen chip, the padding giving up what it takes so the label stays put.
                          "QPushButton:focus { border: 3px solid %7; padding: 2px 12px; }"
                          "QPushButton:checked:focus { border-color: %9; }")
        .arg(AppColors::divider.name(), QString::number(filled ? 16 : 14), background, AppColors::onSurface.name(),
            checkedBackground, checkedText, AppColors::primary.name(),
            filled ? QString() : QStringLiteral(" font-weight: 600;"),
            filled ? AppColors::secondary.name() : AppColors::primary.name());
}

} // namespace widgets
