/*
 * Turns a note alignment into its stored name and back. Reading compares with the names that
 * writing produces, so the two directions stay in agreement.
 */
#include "services/visits/note_align.h"

namespace services {

QString noteAlignName(NoteAlign align)
{
    switch (align) {
    case NoteAlign::left:
        return QStringLiteral("left");
    case NoteAlign::center:
        return QStringLiteral("center");
    case NoteAlign::right:
        return QStringLiteral("right");
    case NoteAlign::autoAlign:
        // Leaves the switch, so that auto and a value outside the enumeration share the final
        // return.
        break;
    }
    return QStringLiteral("auto");
}

NoteAlign noteAlignFromName(const std::optional<QString>& name)
{
    if (!name)
        return NoteAlign::autoAlign;
    for (NoteAlign a : {NoteAlign::autoAlign, NoteAlign::left, NoteAlign::center, NoteAlign::right}) {
        if (noteAlignName(a) == *name)
            return a;
    }
    return NoteAlign::autoAlign;
}

} // namespace services
