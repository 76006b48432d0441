#pragma once

#include <QString>

namespace services {

// A published version newer than the running program, with the address to download it from.
struct AvailableUpdate {
    QString version;
    QString url;

    friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

} // namespace services
