#pragma once

namespace cloud {

// Where a snapshot came from: the local cache (the server was not reached) and whether it still holds
// writes of this client that the server has not confirmed.
//
// Both backends commit a write before telling any listener of it while the server answers, so such a
// snapshot never shows a write that could still fail (the writer's own listeners hear of it at once,
// with server times already resolved). Only a server clinic's client with offline persistence shows
// writes it keeps while the server is out of reach: with hasPendingWrites, and with this computer's
// time in place of the server's until they land.
struct SnapshotMetadata {
    bool isFromCache = false;
    bool hasPendingWrites = false;

    friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;
};

} // namespace cloud
