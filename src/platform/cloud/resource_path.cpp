/*
 * Checks ids and builds the immutable paths made of them. Text from outside comes in through
 * parse() or child(), which pass each new id through validateId() before the private constructor
 * stores the segments and their joined form. parent() only shortens a path, so it has nothing to
 * check again.
 */
#include "platform/cloud/resource_path.h"

#include "platform/cloud/value.h"

namespace cloud {

namespace {

constexpr qsizetype maxPathBytes = 6144;

} // namespace

// m_joined is built from the member, as the parameter has been moved from by then; this relies on
// m_segments being declared first.
ResourcePath::ResourcePath(QStringList segments)
    : m_segments(std::move(segments))
    , m_joined(m_segments.join(QLatin1Char('/')))
{
}

void ResourcePath::validateId(const QString& id)
{
    if (id.isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A document or collection id is empty."));
    if (id.contains(QLatin1Char('/')))
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("The id \"%1\" contains \"/\".").arg(id));
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The id \"%1\" is reserved.").arg(id));
    // Needs at least one character between the underscores: "__a__" is refused, "____" passes.
    if (id.size() > 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The id \"%1\" is reserved.").arg(id));
    if (id.contains(QChar(0)))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("An id contains a NUL character."));
    // Counted in UTF-8, so 800 two-byte letters (1600 bytes) are refused.
    if (id.toUtf8().size() > 1500)
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("An id is longer than 1500 bytes."));
}

ResourcePath ResourcePath::parse(const QString& path)
{
    if (path.size() > maxPathBytes)
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A path is too long."));
    // split keeps empty parts, so "a//b", "/a" and "" each yield an empty segment that validateId
    // refuses.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments)
        validateId(segment);
    return ResourcePath(segments);
}

ResourcePath ResourcePath::child(const QString& id) const
{
    validateId(id);
    QStringList segments = m_segments;
    segments.append(id);
    return ResourcePath(std::move(segments));
}

ResourcePath ResourcePath::parent() const
{
    QStringList segments = m_segments;
    // The parent of a one-segment path is the empty path, and that one is its own parent.
    if (!segments.isEmpty())
        segments.removeLast();
    return ResourcePath(std::move(segments));
}

} // namespace cloud
