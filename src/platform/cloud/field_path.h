#pragma once

#include <QString>
#include <QStringList>

namespace cloud {

// A path to a field inside a document: "address.city" names the key "city" of the map "address".
// FieldPath::documentId() stands for the document's own id in queries.
class FieldPath {
public:
    FieldPath() = default;
    explicit FieldPath(QStringList segments); // literal segments: a "." inside a segment is part of the key

    static FieldPath fromDotted(const QString& dotted); // empty segments fail with "invalid-argument"
    static FieldPath documentId();
    // The path canonical() gave; "invalid-argument" for a text it cannot have given.
    static FieldPath fromCanonical(const QString& text);

    bool isDocumentId() const;
    bool isEmpty() const { return m_segments.isEmpty(); }
    const QStringList& segments() const { return m_segments; }
    // One text per path: segments joined with ".", a segment that is not a plain name quoted in backticks.
    QString canonical() const;
    bool isPrefixOf(const FieldPath& other) const;

    friend bool operator==(const FieldPath& a, const FieldPath& b) { return a.m_segments == b.m_segments; }

private:
    QStringList m_segments;
};

} // namespace cloud
