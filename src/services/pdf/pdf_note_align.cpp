/*
 * Turns a stored alignment name into its enum value by exact, case-sensitive comparison, so "Left"
 * or a missing name gives autoAlign.
 */
#include "services/pdf/pdf_note_align.h"

namespace pdf {

NoteAlign noteAlignFromName(const std::optional<QString>& name)
{
    if (!name)
        return NoteAlign::autoAlign;
    if (*name == QLatin1String("left"))
        return NoteAlign::left;
    if (*name == QLatin1String("center"))
        return NoteAlign::center;
    if (*name == QLatin1String("right"))
        return NoteAlign::right;
    return NoteAlign::autoAlign;
}

} // namespace pdf
