#pragma once

#include "platform/cloud/value.h"

namespace cloud {

// A document as a backend keeps it. version changes with every write of the document (transactions
// compare it); a missing document has version 0.
struct StoredDocument {
    QString path;
    ValueMap data;
    Timestamp createTime;
    Timestamp updateTime;
    qint64 version = 0;
    // Shown with a write of this computer the server does not have yet (an answer from the offline copy).
    bool pendingWrite = false;
};

} // namespace cloud
