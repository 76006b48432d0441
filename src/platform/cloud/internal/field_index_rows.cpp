/*
 * Turns a document into index rows (field, mode, key) and a query into the keys to look up among
 * them. Mode 0 rows hold a field's whole value, mode 1 rows one element of an array. orderKeyRange
 * and equalityDriver only narrow the candidates, so the query's filters still have to be applied
 * to what they find. exactIndexCount answers only where the rows alone settle the count. All of it
 * relies on keys sorting as their values do.
 */
#include "platform/cloud/internal/field_index_rows.h"

#include "platform/cloud/internal/value_codec.h"

#include <QSet>
#include <algorithm>

namespace cloud {

namespace {

// A map at the sixteenth level still gets its own row, but the fields inside it get none.
constexpr int maxIndexDepth = 16;

// prefix is shared by the whole recursion, so each field appended must be removed again before the
// next. A map a holding b yields a row for a and one for b within a.
void collectRows(const ValueMap& map, QStringList& prefix, std::vector<IndexRow>& out)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        prefix.append(it.key());
        const QString field = FieldPath(prefix).canonical();
        const Value& v = it.value();
        out.push_back({field, 0, ValueCodec::indexKey(v)});
        if (v.isArray()) {
            // Repeated elements share one row: [1, 1, 2] gives one mode 0 row and two of mode 1.
            // Maps inside an array are not descended into.
            QSet<QByteArray> seen;
            for (const Value& e : v.toList()) {
                QByteArray key = ValueCodec::indexKey(e);
                if (!seen.contains(key)) {
                    seen.insert(key);
                    out.push_back({field, 1, std::move(key)});
                }
            }
        } else if (v.isMap() && prefix.size() < maxIndexDepth) {
            collectRows(v.toMap(), prefix, out);
        }
        prefix.removeLast();
    }
}

bool isEqualityOp(Op op)
{
    return op == Op::Eq || op == Op::In || op == Op::ArrayContains;
}

void narrowLow(IndexKeyRange& r, const QByteArray& k)
{
    if (k > r.low)
        r.low = k;
}

void narrowHigh(IndexKeyRange& r, const QByteArray& k)
{
    if (k < r.high)
        r.high = k;
}

} // namespace

// The path a cursor stands at, for queries ordered by path. An empty string means there is no
// cursor, or that its first value is not a string.
QString pathCursor(const QuerySpec& spec)
{
    if (!spec.startAfter)
        return QString();
    if (spec.startAfter->documentData)
        return spec.startAfter->documentPath;
    if (!spec.startAfter->values.isEmpty() && spec.startAfter->values.first().isString())
        return spec.startAfter->values.first().toString();
    return QString();
}

bool isRangeOp(Op op)
{
    return op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
}

std::vector<IndexRow> indexRows(const std::optional<ValueMap>& data)
{
    std::vector<IndexRow> rows;
    if (data) {
        QStringList prefix;
        collectRows(*data, prefix, rows);
        // std::unique drops only neighbouring duplicates, so the sort has to come first.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return rows;
}

IndexKeyRange orderKeyRange(const QuerySpec& spec, const QueryOrder& first)
{
    IndexKeyRange range;
    for (const QueryFilter& f : spec.filters) {
        if (!(f.field == first.field) || !isRangeOp(f.op))
            continue;
        // A range matches only values of its bound's kind. Without this, x < 10 would also take in
        // the keys of every kind sorted below numbers.
        narrowLow(range, ValueCodec::kindStart(f.value));
        // kindEnd is exclusive; no key of the kind reaches it, so it serves as an inclusive bound too.
        narrowHigh(range, ValueCodec::kindEnd(f.value));
        const QByteArray key = ValueCodec::indexKey(f.value);
        // Strictness is dropped here: x > 3 and x >= 3 both start at the key of 3, so the range
        // can hold rows the filter rejects.
        if (f.op == Op::Gt || f.op == Op::Ge)
            narrowLow(range, key);
        else
            narrowHigh(range, key);
    }
    std::optional<Value> cursorValue;
    if (spec.startAfter && !spec.startAfter->documentData && !spec.startAfter->values.isEmpty())
        cursorValue = spec.startAfter->values.first();
    else if (spec.startAfter && spec.startAfter->documentData)
        cursorValue = QueryEngine::fieldValue(*spec.startAfter->documentData, first.field);
    if (cursorValue) {
        const QByteArray key = ValueCodec::indexKey(*cursorValue);
        // In descending order what follows the cursor has smaller keys, so the cursor caps the top
        // of the range. Its own key stays inside, as other documents may share that value.
        first.descending ? narrowHigh(range, key) : narrowLow(range, key);
    }
    return range;
}

// Returns the first usable filter in the query's order, or null. The pointer leads into
// spec.filters and must not outlive the spec.
const QueryFilter* equalityDriver(const QuerySpec& spec)
{
    for (const QueryFilter& f : spec.filters) {
        if (!f.field.isDocumentId() && isEqualityOp(f.op))
            return &f;
    }
    return nullptr;
}

QList<QByteArray> equalityKeys(const QueryFilter& filter)
{
    QList<QByteArray> keys;
    const ValueList values = filter.op == Op::In ? filter.value.toList() : ValueList{filter.value};
    for (const Value& v : values) {
        const QByteArray key = ValueCodec::indexKey(v);
        // In with [1, 1, 2] gives two keys, so the same rows are not looked up twice.
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

int equalityMode(const QueryFilter& filter)
{
    return filter.op == Op::ArrayContains ? 1 : 0;
}

std::optional<IndexCount> exactIndexCount(const QuerySpec& spec)
{
    // A cursor cuts off matches that the rows would still count, and without a filter there is no
    // field to count by.
    if (!spec.orders.isEmpty() || spec.startAfter || spec.filters.isEmpty())
        return std::nullopt;
    const QueryFilter& first = spec.filters.first();
    if (first.field.isDocumentId())
        return std::nullopt;
    IndexCount c;
    c.field = first.field.canonical();
    c.mode = equalityMode(first);
    if (spec.filters.size() == 1 && (first.op == Op::Eq || first.op == Op::ArrayContains)) {
        // When a key does not stand for its value exactly, matching rows could belong to other
        // values, so no exact count is given.
        if (!ValueCodec::isExactKey(first.value))
            return std::nullopt;
        c.low = c.high = ValueCodec::indexKey(first.value);
        return c;
    }
    // Range filters on one field (a period's two ends): the keys between the tightest bounds. Every bound
    // also keeps to its value's kind, so bounds of two kinds leave an empty range, as no value meets both.
    c.low = QByteArray(1, '\0');
    // The widest bounds to start from; each filter below tightens them.
    c.high = QByteArray(1, char(0xff));
    const auto narrow = [](QByteArray& bound, bool& inclusive, const QByteArray& key, bool keyInclusive, bool up) {
        const bool tighter = up ? key > bound : key < bound;
        if (tighter) {
            bound = key;
            inclusive = keyInclusive;
        } else if (key == bound) {
            // When two bounds share a key, the strict one wins: x >= 5 with x > 5 leaves 5 out.
            inclusive = inclusive && keyInclusive;
        }
    };
    for (const QueryFilter& f : spec.filters) {
        // In, and an equality beside other filters, end up here too and are turned away. For x >=
        // 3 and x < 10 the loop leaves the keys from 3, included, up to 10, excluded.
        if (!(f.field == first.field) || !isRangeOp(f.op) || !ValueCodec::isExactKey(f.value))
            return std::nullopt;
        narrow(c.low, c.lowInclusive, ValueCodec::kindStart(f.value), true, true);
        narrow(c.high, c.highInclusive, ValueCodec::kindEnd(f.value), false, false);
        const QByteArray key = ValueCodec::indexKey(f.value);
        if (f.op == Op::Gt || f.op == Op::Ge)
            narrow(c.low, c.lowInclusive, key, f.op == Op::Ge, true);
        else
            narrow(c.high, c.highInclusive, key, f.op == Op::Le, false);
    }
    return c;
}

} // namespace cloud
