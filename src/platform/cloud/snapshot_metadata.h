#pragma once

namespace cloud {

// Where a snapshot came from: the local cache (the server was not reached) and whether it still holds
// writes of this client that the server has not confirmed.
struct SnapshotMetadata {
    bool isFromCache = false;
    bool hasPendingWrites = false;

    friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;
};

} // namespace cloud
