/*
 * Builds document writes and works out what a document holds after one. The static builders refuse
 * bad input with "invalid-argument": checkValue walks the values for markers in the wrong place,
 * empty keys and deep nesting, and checkNoOverlap compares the field paths. applyTo leans on those
 * checks, for instance when it takes a merge field from the data without testing for it. There
 * getAt and setAt read and write one path, mergeInto merges whole maps, and resolve turns markers
 * into plain values, an empty result telling setAt to remove the field.
 */
#include "platform/cloud/internal/mutation.h"

#include <algorithm>

#include <limits>

namespace cloud {

namespace {

[[noreturn]] void invalidWrite(const QString& message)
{
    throw CloudError(QStringLiteral("invalid-argument"), message);
}

// Where a value sits in the written data decides what it may hold.
struct ValueRules {
    bool allowDelete = false;     // field deletion: update, and set with merge
    bool allowTransforms = true;  // server time, increments, array union/remove
};

void checkNesting(int level, const QString& where)
{
    // The limit itself still passes: with maxNesting at 100, a map at level 100 is accepted and
    // one at 101 refused.
    if (level > maxNesting)
        invalidWrite(QStringLiteral("Maps and arrays nest deeper than %1 levels (%2).").arg(maxNesting).arg(where));
}

// level: how many maps and arrays hold the value, the document counted.
void checkValue(const Value& value, const ValueRules& rules, bool insideArray, const QString& where, int level)
{
    switch (value.kind()) {
    case ValueKind::Sentinel: {
        // insideArray is handed down through maps too, so a marker in [{x: marker}] is refused
        // like a direct element. resolve and hasMarker rely on this, as neither looks into arrays.
        if (insideArray)
            invalidWrite(QStringLiteral("A field value marker cannot be used inside an array (%1).").arg(where));
        const Sentinel* s = value.sentinel();
        if (s->kind == Sentinel::Kind::DeleteField && !rules.allowDelete)
            invalidWrite(QStringLiteral("Field deletion is only allowed in an update or a merge (%1).").arg(where));
        if (s->kind != Sentinel::Kind::DeleteField && !rules.allowTransforms)
            invalidWrite(QStringLiteral("A field value marker is not allowed here (%1).").arg(where));
        // A marker without elements counts no array level. With elements, a marker at level 99
        // puts them into an array at level 100, which passes; at level 100 it is refused.
        if (!s->elements.isEmpty())
            checkNesting(level + 1, where); // the array they go into
        for (const Value& e : s->elements)
            checkValue(e, { false, false }, true, where, level + 1);
        break;
    }
    case ValueKind::Array:
        checkNesting(level + 1, where);
        for (const Value& e : value.toList())
            checkValue(e, rules, true, where, level + 1);
        break;
    case ValueKind::Map: {
        // The map is a level of its own. A top-level field's value starts at 1, for the document,
        // which leaves room for 99 maps or arrays inside one another.
        checkNesting(level + 1, where);
        const ValueMap m = value.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            if (it.key().isEmpty())
                invalidWrite(QStringLiteral("A map key is empty (%1).").arg(where));
            // Deleting a key inside a map is only meaningful where maps merge.
            ValueRules inner = rules;
            checkValue(it.value(), inner, insideArray, where + QLatin1Char('.') + it.key(), level + 1);
        }
        break;
    }
    default:
        break;
    }
}

// Follows the segments down from index from and tells a missing field (nothing) from a stored null
// (a Value). For a.b, {a: {b: 1}} gives 1, while {a: 5} gives nothing. The list must not be empty,
// since a segment is read at once.
std::optional<Value> getAt(const ValueMap& map, const QStringList& segments, qsizetype from = 0)
{
    auto it = map.constFind(segments.at(from));
    if (it == map.constEnd())
        return std::nullopt;
    if (from + 1 == segments.size())
        return it.value();
    if (!it.value().isMap())
        return std::nullopt;
    return getAt(it.value().toMap(), segments, from + 1);
}

// Writes the field at the path or, without a value, removes it. Setting a.b to 1 in {a: 5} gives
// {a: {b: 1}}, as a value that is not a map gives way to one. A removal builds and replaces no
// map, so it leaves {a: 5} as it is.
void setAt(ValueMap& map, const QStringList& segments, qsizetype from, const std::optional<Value>& value)
{
    const QString& key = segments.at(from);
    if (from + 1 == segments.size()) {
        if (value)
            map.insert(key, *value);
        else
            map.remove(key);
        return;
    }
    auto it = map.find(key);
    if (it == map.end()) {
        if (!value)
            return; // deleting below a missing map changes nothing
        it = map.insert(key, ValueMap());
    } else if (!it.value().isMap()) {
        if (!value)
            return;
        it.value() = ValueMap();
    }
    // The child is changed as a copy and has to be stored back after the recursive call, or the
    // change would be lost.
    ValueMap child = it.value().toMap();
    setAt(child, segments, from + 1, value);
    it.value() = child;
}

// Stops at the ends of the 64-bit range instead of overflowing: the largest value plus 1 stays the
// largest. A sum overflows only when both operands have the same sign, so the sign of b tells
// which end was passed.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// The value a marker leaves in place of the previous one; nothing for a deletion.
std::optional<Value> resolveSentinel(const Sentinel& s, const std::optional<Value>& previous, Timestamp serverTime)
{
    switch (s.kind) {
    case Sentinel::Kind::ServerTimestamp:
        return Value(serverTime);
    case Sentinel::Kind::DeleteField:
        return std::nullopt;
    case Sentinel::Kind::IncrementInt:
        // Integer plus integer stays an integer (5 and 2 give 7), while a stored 1.5 gives the
        // double 3.5. A missing value or one that is no number counts as 0, so the operand itself
        // is stored.
        if (previous && previous->isInteger())
            return Value(saturatingAdd(previous->toInteger(), s.intOperand));
        if (previous && previous->isDouble())
            return Value(previous->toDouble() + double(s.intOperand));
        return Value(s.intOperand);
    case Sentinel::Kind::IncrementDouble:
        if (previous && previous->isNumber())
            return Value(previous->toDouble() + s.doubleOperand);
        return Value(s.doubleOperand);
    case Sentinel::Kind::ArrayUnion: {
        ValueList list = previous && previous->isArray() ? previous->toList() : ValueList();
        // The list is searched as it grows, so an element named twice is added once: [1] with 2
        // and 2 gives [1, 2]. Duplicates already stored stay.
        for (const Value& e : s.elements) {
            if (!list.contains(e))
                list.append(e);
        }
        return Value(list);
    }
    case Sentinel::Kind::ArrayRemove: {
        ValueList list = previous && previous->isArray() ? previous->toList() : ValueList();
        // Drops every occurrence: [1, 2, 1] without 1 gives [2]. Where no array was stored, the
        // field still becomes an empty one.
        list.removeIf([&](const Value& v) { return s.elements.contains(v); });
        return Value(list);
    }
    }
    return std::nullopt;
}

// A written value with its markers resolved against what was stored at the same place.
std::optional<Value> resolve(const Value& written, const std::optional<Value>& previous, Timestamp serverTime)
{
    if (const Sentinel* s = written.sentinel())
        return resolveSentinel(*s, previous, serverTime);
    if (written.isMap()) {
        const ValueMap in = written.toMap();
        // The stored map only supplies previous values for markers; its other keys do not carry
        // over. Writing {n: increment by 2} over {n: 5, k: 1} gives {n: 7}.
        const ValueMap before = previous && previous->isMap() ? previous->toMap() : ValueMap();
        ValueMap out;
        for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
            auto prev = before.constFind(it.key());
            std::optional<Value> r = resolve(it.value(), prev == before.constEnd() ? std::nullopt
                                                                                   : std::optional<Value>(*prev),
                                             serverTime);
            if (r)
                out.insert(it.key(), *r);
        }
        return Value(out);
    }
    return written;
}

bool hasMarker(const Value& v)
{
    if (v.sentinel())
        return true;
    if (!v.isMap())
        return false;
    const ValueMap map = v.toMap();
    return std::any_of(map.constBegin(), map.constEnd(), [](const Value& child) { return hasMarker(child); });
}

// Set with merge: maps merge key by key, everything else replaces.
void mergeInto(ValueMap& target, const ValueMap& data, Timestamp serverTime)
{
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const Value& v = it.value();
        // An empty map does not merge: it goes on to resolve below and replaces what was stored
        // with {}. A filled one merges, so {a: {x: 1}} into {a: {y: 2}} keeps both x and y.
        if (v.isMap() && !v.toMap().isEmpty()) {
            auto existing = target.find(it.key());
            ValueMap child = existing != target.end() && existing.value().isMap() ? existing.value().toMap()
                                                                                   : ValueMap();
            mergeInto(child, v.toMap(), serverTime);
            target.insert(it.key(), child);
            continue;
        }
        auto existing = target.constFind(it.key());
        std::optional<Value> previous;
        if (existing != target.constEnd())
            previous = existing.value();
        std::optional<Value> r = resolve(v, previous, serverTime);
        if (r)
            target.insert(it.key(), *r);
        else
            target.remove(it.key());
    }
}

void checkNoOverlap(const QList<FieldPath>& paths)
{
    // Each pair is tried both ways round, since a is a prefix of a.b but not the reverse. With
    // overlapping paths the result would depend on which one is applied first.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        for (qsizetype j = 0; j < paths.size(); ++j) {
            if (i != j && paths.at(i).isPrefixOf(paths.at(j)))
                invalidWrite(QStringLiteral("The field paths \"%1\" and \"%2\" overlap.")
                            .arg(paths.at(i).canonical(), paths.at(j).canonical()));
        }
    }
}

} // namespace

Mutation Mutation::set(const ResourcePath& path, const ValueMap& data, const SetOptions& options)
{
    if (!path.isDocument())
        invalidWrite(QStringLiteral("\"%1\" is not a document path.").arg(path.toString()));
    const ValueRules rules{options.mode != SetOptions::Mode::Overwrite, true};
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (it.key().isEmpty())
            invalidWrite(QStringLiteral("A field name is empty."));
        checkValue(it.value(), rules, false, it.key(), 1);
    }
    if (options.mode == SetOptions::Mode::MergeFields) {
        checkNoOverlap(options.fields);
        // applyTo dereferences getAt for these fields, so each has to be found here. Data that no
        // merge field covers is checked above but not written.
        for (const FieldPath& f : options.fields) {
            if (!getAt(data, f.segments()))
                invalidWrite(QStringLiteral("The merge field \"%1\" is missing from the data.").arg(f.canonical()));
        }
    }
    Mutation m;
    m.kind = Kind::Set;
    m.path = path;
    m.options = options;
    m.data = data;
    return m;
}

Mutation Mutation::update(const ResourcePath& path, const QList<std::pair<FieldPath, Value>>& fields)
{
    if (!path.isDocument())
        invalidWrite(QStringLiteral("\"%1\" is not a document path.").arg(path.toString()));
    if (fields.isEmpty())
        invalidWrite(QStringLiteral("An update names no field."));
    QList<FieldPath> paths;
    for (const auto& [field, value] : fields) {
        if (field.isEmpty())
            invalidWrite(QStringLiteral("A field path is empty."));
        // Each segment but the last names a map the value sits in.
        const int level = int(std::min<qsizetype>(field.segments().size(), maxNesting + 1));
        // checkValue tests the nesting only at maps, arrays and marker elements, so a plain value
        // at the end of a long path is caught here. For a.b.c the level is 3: the document, a and
        // b. The cap one above the limit keeps the count within int and still fails.
        checkNesting(level, field.canonical());
        checkValue(value, { true, true }, false, field.canonical(), level);
        paths.append(field);
    }
    checkNoOverlap(paths);
    Mutation m;
    m.kind = Kind::Update;
    m.path = path;
    m.updates = fields;
    return m;
}

Mutation Mutation::update(const ResourcePath& path, const ValueMap& dottedFields)
{
    QList<std::pair<FieldPath, Value>> fields;
    for (auto it = dottedFields.constBegin(); it != dottedFields.constEnd(); ++it)
        fields.append({FieldPath::fromDotted(it.key()), it.value()});
    // Keys such as a and a.b are distinct in the map but overlap as paths; the checks in this call
    // refuse them.
    return update(path, fields);
}

Mutation Mutation::create(const ResourcePath& path, const ValueMap& data)
{
    // set in overwrite mode supplies the checks, so a deletion marker is refused here as well.
    Mutation m = set(path, data, SetOptions::overwrite());
    m.kind = Kind::Create;
    return m;
}

Mutation Mutation::unless(const ResourcePath& path, const ValueMap& dottedFields)
{
    Mutation m = update(path, dottedFields);
    m.kind = Kind::Unless;
    return m;
}

Mutation Mutation::remove(const ResourcePath& path)
{
    if (!path.isDocument())
        invalidWrite(QStringLiteral("\"%1\" is not a document path.").arg(path.toString()));
    Mutation m;
    m.kind = Kind::Delete;
    m.path = path;
    return m;
}

std::optional<ValueMap> Mutation::applyTo(const std::optional<ValueMap>& current, Timestamp serverTime) const
{
    switch (kind) {
    case Kind::Delete:
        return std::nullopt;
    case Kind::Create:
        if (current)
            return current;
        // resolve gives nothing only for a deletion marker itself, and a map always gives a map,
        // so the result can be dereferenced.
        return resolve(Value(data), std::nullopt, serverTime)->toMap();
    case Kind::Set: {
        if (options.mode == SetOptions::Mode::Overwrite) {
            // Stored values are not passed on, so an increment by 3 over a stored 10 gives 3.
            return resolve(Value(data), std::nullopt, serverTime)->toMap();
        }
        ValueMap out = current.value_or(ValueMap());
        if (options.mode == SetOptions::Mode::Merge) {
            mergeInto(out, data, serverTime);
            return out;
        }
        for (const FieldPath& f : options.fields) {
            const Value written = *getAt(data, f.segments());
            setAt(out, f.segments(), 0, resolve(written, getAt(out, f.segments()), serverTime));
        }
        return out;
    }
    case Kind::Unless: {
        if (!current)
            return current;
        for (const auto& [field, value] : updates) {
            // One difference is enough to leave the document as it is. A missing field differs
            // from every value, a null included.
            if (getAt(*current, field.segments()) != value)
                return current;
        }
        throw CloudError(QStringLiteral("already-applied"),
                         QStringLiteral("The document %1 already holds what this write sets.").arg(path.toString()));
    }
    case Kind::Update: {
        if (!current)
            throw CloudError(QStringLiteral("not-found"),
                             QStringLiteral("No document to update: %1").arg(path.toString()));
        ValueMap out = *current;
        // Fields go into out one after another, so a.b and a.c end up in the same map a. As the
        // paths do not overlap, no field changes the previous value another one is resolved
        // against.
        for (const auto& [field, value] : updates)
            setAt(out, field.segments(), 0, resolve(value, getAt(out, field.segments()), serverTime));
        return out;
    }
    }
    return std::nullopt;
}

bool Mutation::isBlind() const
{
    // The other kinds look at the stored document, and a marker may need the previous value or the
    // server time.
    return kind == Kind::Delete
        || (kind == Kind::Set && options.mode == SetOptions::Mode::Overwrite && !hasMarker(Value(data)));
}

} // namespace cloud
