#pragma once

#include <QString>
#include <QStringList>

namespace cloud {

// A slash-separated path of a collection (odd number of segments) or a document (even number).
// Every segment is checked: an empty id, an id with "/" or a reserved id fails with "invalid-argument",
// so a caller's id can never turn into a different path.
class ResourcePath {
public:
    ResourcePath() = default;

    static ResourcePath parse(const QString& path);
    static void validateId(const QString& id);

    ResourcePath child(const QString& id) const;
    ResourcePath parent() const;

    const QStringList& segments() const { return m_segments; }
    qsizetype size() const { return m_segments.size(); }
    bool isEmpty() const { return m_segments.isEmpty(); }
    bool isDocument() const { return !m_segments.isEmpty() && m_segments.size() % 2 == 0; }
    bool isCollection() const { return m_segments.size() % 2 == 1; }
    QString lastSegment() const { return m_segments.isEmpty() ? QString() : m_segments.last(); }
    const QString& toString() const { return m_joined; }

    friend bool operator==(const ResourcePath& a, const ResourcePath& b) { return a.m_joined == b.m_joined; }

private:
    explicit ResourcePath(QStringList segments);

    QStringList m_segments;
    QString m_joined;
};

} // namespace cloud
