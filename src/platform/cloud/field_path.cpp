/*
 * Converts field paths between three forms: a list of literal segments, dotted text and canonical
 * text. Dotted text splits at every dot, whereas canonical text puts unusual segments in
 * backticks, so a dot inside a key survives. canonical() and fromCanonical() must agree on quoting
 * and escaping, and both parsers end in the constructor, which refuses empty paths and segments.
 */
#include "platform/cloud/field_path.h"

#include "platform/cloud/value.h"

namespace cloud {

namespace {

const QString documentIdName = QStringLiteral("__name__");

// Decides which segments canonical() leaves unquoted: ASCII letters, digits and underscores, not
// starting with a digit. So "city_2" is plain, while "2nd" and "zip.code" are quoted.
bool isPlainName(const QString& segment)
{
    if (segment.isEmpty() || segment.at(0).isDigit())
        return false;
    for (const QChar c : segment) {
        // isLetterOrNumber() also accepts letters beyond ASCII; the limit of 127 sends those to
        // quoting.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

FieldPath::FieldPath(QStringList segments)
    : m_segments(std::move(segments))
{
    if (m_segments.isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A field path is empty."));
    for (const QString& s : std::as_const(m_segments)) {
        if (s.isEmpty())
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A field name is empty."));
    }
}

FieldPath FieldPath::fromDotted(const QString& dotted)
{
    if (dotted.isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A field path is empty."));
    // split() keeps empty parts, so "a..b" gives "a", "" and "b" and is refused below with the
    // whole path in the message.
    const QStringList segments = dotted.split(QLatin1Char('.'));
    for (const QString& s : segments) {
        if (s.isEmpty())
            throw CloudError(QStringLiteral("invalid-argument"),
                             QStringLiteral("The field path \"%1\" has an empty part.").arg(dotted));
    }
    return FieldPath(segments);
}

FieldPath FieldPath::documentId()
{
    return FieldPath(QStringList{documentIdName});
}

FieldPath FieldPath::fromCanonical(const QString& text)
{
    QStringList segments;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A backslash inside quotes takes the next character literally, so an escaped backtick
            // does not end the segment.
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text.at(++i);
            else if (c == QLatin1Char('`'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('`')) {
            quoted = true;
        } else if (c == QLatin1Char('.')) {
            segments.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last segment has no dot after it. For an empty text this adds one empty segment, which
    // the constructor refuses.
    segments.append(current);
    return FieldPath(segments);
}

bool FieldPath::isDocumentId() const
{
    // Decided by the name alone, so fromDotted("__name__") also counts as the document id.
    return m_segments.size() == 1 && m_segments.first() == documentIdName;
}

QString FieldPath::canonical() const
{
    QString out;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('.');
        const QString& s = m_segments.at(i);
        if (isPlainName(s)) {
            out += s;
        } else {
            QString quoted = s;
            // Backslashes are doubled first; in the other order, those added before backticks
            // would be doubled too and parsing would break.
            quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
            out += QLatin1Char('`') + quoted + QLatin1Char('`');
        }
    }
    return out;
}

bool FieldPath::isPrefixOf(const FieldPath& other) const
{
    // Equal paths count as prefixes of each other, and comparison is by whole segments: "addr" is
    // no prefix of "address".
    if (m_segments.size() > other.m_segments.size())
        return false;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments.at(i) != other.m_segments.at(i))
            return false;
    }
    return true;
}

} // namespace cloud
