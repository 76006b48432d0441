#pragma once

#include "platform/cloud/field_path.h"
#include "platform/cloud/resource_path.h"
#include "platform/cloud/set_options.h"
#include "platform/cloud/value.h"

#include <QList>
#include <optional>
#include <utility>

namespace cloud {

// One write of a batch, transaction or single call, checked when it is built. Applying it to the stored
// document is the same for every backend (applyTo), so merge, dotted updates and sentinels behave alike.
struct Mutation {
    // Create: the document, only where none is stored when the write is applied; one already there stays as
    // it is (a write kept while the server was out of reach never replaces one made meanwhile).
    // Unless: writes nothing; the write it belongs to is skipped whole ("already-applied") where the document
    // already holds every one of `updates` when the write is applied (a change sent again after its first
    // sending reached the server unanswered then changes nothing twice).
    enum class Kind { Set, Update, Delete, Create, Unless };

    Kind kind = Kind::Set;
    ResourcePath path;
    SetOptions options;                          // Set only
    ValueMap data;                               // Set and Create
    QList<std::pair<FieldPath, Value>> updates;  // Update (in the caller's order) and Unless

    static Mutation set(const ResourcePath& path, const ValueMap& data, const SetOptions& options);
    static Mutation update(const ResourcePath& path, const QList<std::pair<FieldPath, Value>>& fields);
    static Mutation update(const ResourcePath& path, const ValueMap& dottedFields);
    static Mutation remove(const ResourcePath& path);
    static Mutation create(const ResourcePath& path, const ValueMap& data);
    static Mutation unless(const ResourcePath& path, const ValueMap& dottedFields);

    // The document after this write; nothing when it is deleted. serverTime resolves server-time
    // markers. Fails with "not-found" for an update of a missing document.
    std::optional<ValueMap> applyTo(const std::optional<ValueMap>& current, Timestamp serverTime) const;
    // True when the result depends on nothing stored and on no server time: a delete, or a whole
    // document written over whatever is there, without markers.
    bool isBlind() const;
};

// Largest encoded document a write may leave behind.
inline constexpr qsizetype maxDocumentBytes = 1024 * 1024;
// Deepest that maps and arrays may nest in a written document, the document itself counted as the first
// level. Writes refuse more before they are sent or kept; every codec reads back at least this deep.
inline constexpr int maxNesting = 100;

} // namespace cloud
