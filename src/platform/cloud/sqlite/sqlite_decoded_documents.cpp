/*
 * Keeps decoded documents in a bounded cache by path, where a hit needs the same length and the
 * same bytes.
 */
#include "platform/cloud/sqlite/sqlite_decoded_documents.h"

#include "platform/cloud/internal/value_codec.h"

#include <cstring>

namespace cloud {

SqliteDecodedDocuments::SqliteDecodedDocuments(int capacity)
    : m_decoded(capacity)
{
}

ValueMap SqliteDecodedDocuments::decode(const QString& path, const char* bytes, int size)
{
    if (const Decoded* known = m_decoded.object(path)) {
        if (known->bytes.size() == size
            && (size == 0 || std::memcmp(known->bytes.constData(), bytes, size_t(size)) == 0))
            return known->data;
    }
    auto decoded = std::make_unique<Decoded>();
    decoded->data = ValueCodec::decodeDocument(bytes, size);
    decoded->bytes = QByteArray(bytes, size);
    // Taken before the insert: QCache owns the entry from then on and deletes it at once when it
    // exceeds the capacity.
    ValueMap data = decoded->data;
    m_decoded.insert(path, decoded.release());
    return data;
}

} // namespace cloud
