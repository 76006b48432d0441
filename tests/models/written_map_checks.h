#pragma once

#include "platform/cloud/value.h"

// Whether a written value is the server-time marker (the database fills in its own clock).
inline bool isServerTime(const cloud::Value& v)
{
    return v.isSentinel() && v.sentinel()->kind == cloud::Sentinel::Kind::ServerTimestamp;
}

// A local time that stands for "now at mapping": not before `before` and not after the check.
inline bool isNowSince(const QDateTime& t, const QDateTime& before)
{
    return t >= before.addMSecs(-1) && t <= QDateTime::currentDateTime();
}
