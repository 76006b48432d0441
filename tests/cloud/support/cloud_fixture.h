#pragma once

#include "platform/cloud/cloud_app.h"
#include "support/task_wait.h"

#include <QCoroTask>
#include <QString>
#include <functional>

// Helpers of the cloud tests: a fresh project per test on the backend under test, and short forms to
// run a task to its end and to read the code of a failure.
namespace cloudtest {

// "sqlite" (default) or "postgres", from ORVANE_CLOUD_TEST_BACKEND.
QString backendName();
cloud::CloudOptions optionsFor(const QString& projectId);
QString freshProjectId();
// Replaces any app of that name with one on a fresh project (or on projectId when given).
cloud::CloudApp& freshApp(const QString& name = cloud::CloudApp::defaultName(), const QString& projectId = {});
cloud::Database freshDatabase();

template <class T>
T await(QCoro::Task<T>&& task)
{
    return waitTask(std::move(task));
}

// The code of the CloudError the call throws (also when thrown by awaiting a task it returns); "" when
// it succeeds; "other" for any other exception.
QString errorCode(const std::function<void()>& call);

} // namespace cloudtest
