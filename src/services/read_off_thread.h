#pragma once

#include "platform/cloud/query.h"
#include "platform/cloud/query_snapshot.h"
#include "platform/system/off_thread.h"

#include <QCoroTask>
#include <type_traits>
#include <utility>

namespace services {

// The query's answer read into records on a worker: a year of documents takes about as long to convert, and its
// snapshot to let go, as to read, and neither then holds the window's thread.
template <class Convert>
QCoro::Task<std::invoke_result_t<Convert&, const cloud::QuerySnapshot&>> readOffThread(
    cloud::Query query, Convert convert)
{
    cloud::QuerySnapshot snapshot = co_await query.get();
    auto decode = [snapshot = std::move(snapshot), convert = std::move(convert)]() mutable { return convert(snapshot); };
    co_return co_await platform::offThread(std::move(decode));
}

} // namespace services
