#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

// What one client may cost the server. The defaults suit a service on the open network; tests shorten them.
struct HttpServerLimits {
    // From the connection's start until its request head is complete, and until its whole request is.
    std::chrono::milliseconds headDeadline{10000};
    std::chrono::milliseconds requestDeadline{30000};
    // How long a handler may take to answer, and how long the client may take to receive the answer.
    std::chrono::milliseconds answerDeadline{60000};
    std::chrono::milliseconds sendDeadline{30000};
    qsizetype maxHeadBytes = 16 * 1024;
    // The body size a route accepts unless it names its own.
    qsizetype maxBodyBytes = 64 * 1024;
    // A body larger than this waits in a temporary file as it arrives, not in memory.
    qsizetype bodyInMemoryBytes = 1024 * 1024;
    // What all connections together may hold of bodies in memory, and how many bodies may be on their way to
    // files at once: a request past either is refused (503) before its body is read.
    qint64 maxBodyBytesHeld = 32 * 1024 * 1024;
    int maxBodiesInFiles = 8;
    // Where bodies in files wait; the system's temporary folder when empty.
    QString bodyFolder;
    int maxConnections = 512;
    int maxConnectionsPerClient = 16;
    // After a failed accept (no file descriptors left, ...) the server waits before accepting again, doubling
    // the pause up to the longest while accepting keeps failing.
    std::chrono::milliseconds acceptBackoff{50};
    std::chrono::milliseconds longestAcceptBackoff{2000};
};
