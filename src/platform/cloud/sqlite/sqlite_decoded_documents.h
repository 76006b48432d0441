#pragma once

#include "platform/cloud/value.h"

#include <QByteArray>
#include <QCache>
#include <QString>

namespace cloud {

// Documents as this process last decoded them, each with the stored bytes it was decoded from. A
// listener's query runs again after every change to its collection, and nearly all it reads is what
// it read the time before; decoding is most of the cost of a read, so a row whose bytes are the ones
// decoded before takes the earlier result (a map shared, not copied). Bounded; the least recently used
// go first.
class SqliteDecodedDocuments {
public:
    explicit SqliteDecodedDocuments(int capacity = 4096);

    ValueMap decode(const QString& path, const char* bytes, int size);

private:
    struct Decoded {
        QByteArray bytes;
        ValueMap data;
    };
    QCache<QString, Decoded> m_decoded;
};

} // namespace cloud
