#pragma once

#include "platform/cloud/document_snapshot.h"

namespace cloud {

// How one document of a query's result changed since the previous snapshot of the same listener.
struct DocumentChange {
    enum class Type { Added, Modified, Removed };

    Type type = Type::Added;
    DocumentSnapshot document;
    int oldIndex = -1; // position in the previous result; -1 for Added
    int newIndex = -1; // position in the new result; -1 for Removed
};

} // namespace cloud
