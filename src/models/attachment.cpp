/*
 * Maps an attachment to and from its stored fields, both directions sharing one set of key names.
 * The id comes from the caller and stays out of the map.
 */
#include "models/attachment.h"

#include "models/record_mapping.h"

namespace models {

namespace {
const QString kUrl = QStringLiteral("url");
const QString kPublicId = QStringLiteral("publicId");
const QString kNote = QStringLiteral("note");
const QString kAddedAt = QStringLiteral("addedAt");
const QString kAddedBy = QStringLiteral("addedBy");
} // namespace

Attachment Attachment::fromFirestore(const QString& id, const cloud::ValueMap& data)
{
    // Filled by position: the order must follow the struct's members, and two swapped texts would
    // still compile.
    return {id,
            readText(data, kUrl),
            readText(data, kPublicId),
            readText(data, kNote),
            readTime(data, kAddedAt),
            readText(data, kAddedBy)};
}

cloud::ValueMap Attachment::toMap() const
{
    return {{kUrl, url}, {kPublicId, publicId}, {kNote, note}, {kAddedAt, timeValue(addedAt)}, {kAddedBy, addedBy}};
}

} // namespace models
