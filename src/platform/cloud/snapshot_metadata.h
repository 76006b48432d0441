#pragma once

namespace cloud {

// Where a snapshot came from: the local cache (the server was not reached) and whether it still holds
// writes of this client that the server has not confirmed.
//
// hasPendingWrites is always false here: both backends commit a write before telling any listener of
// it, this client's own included, so no snapshot ever shows a write that could still fail. (The writer's
// own listeners hear of it at once, with server times already resolved.)
struct SnapshotMetadata {
    bool isFromCache = false;
    bool hasPendingWrites = false;

    friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;
};

} // namespace cloud
