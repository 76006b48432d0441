#include "platform/cloud/internal/field_index_rows.h"

#include "platform/cloud/internal/value_codec.h"

#include <QSet>
#include <algorithm>

namespace cloud {

namespace {

constexpr int maxIndexDepth = 16;

void collectRows(const ValueMap& map, QStringList& prefix, std::vector<IndexRow>& out)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        prefix.append(it.key());
        const QString field = FieldPath(prefix).canonical();
        const Value& v = it.value();
        out.push_back({field, 0, ValueCodec::indexKey(v)});
        if (v.isArray()) {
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
        narrowLow(range, ValueCodec::kindStart(f.value));
        // kindEnd is exclusive; no key of the kind reaches it, so it serves as an inclusive bound too.
        narrowHigh(range, ValueCodec::kindEnd(f.value));
        const QByteArray key = ValueCodec::indexKey(f.value);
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
        first.descending ? narrowHigh(range, key) : narrowLow(range, key);
    }
    return range;
}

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
    if (!spec.orders.isEmpty() || spec.startAfter || spec.filters.size() != 1)
        return std::nullopt;
    const QueryFilter& f = spec.filters.first();
    const bool exact = !f.field.isDocumentId() && ValueCodec::isExactKey(f.value)
        && (f.op == Op::Eq || f.op == Op::ArrayContains || isRangeOp(f.op));
    if (!exact)
        return std::nullopt;
    IndexCount c;
    c.field = f.field.canonical();
    c.mode = equalityMode(f);
    c.low = c.high = ValueCodec::indexKey(f.value);
    if (isRangeOp(f.op)) {
        const bool upward = f.op == Op::Gt || f.op == Op::Ge;
        if (upward) {
            c.high = ValueCodec::kindEnd(f.value);
            c.highInclusive = false;
        } else {
            c.low = ValueCodec::kindStart(f.value);
        }
        if (f.op == Op::Gt)
            c.lowInclusive = false;
        if (f.op == Op::Lt)
            c.highInclusive = false;
    }
    return c;
}

} // namespace cloud
