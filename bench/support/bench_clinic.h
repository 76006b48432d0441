#pragma once
// What the clinic benchmarks share: timing figures, and a clinic project on the embedded backend or on a
// PostgreSQL database, signed in as an administrator there.

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/user_directory.h"
#include "support/task_wait.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_support {

using SteadyClock = std::chrono::steady_clock;

inline double millis(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The p-th percentile of the samples; -1 without samples.
inline double percentile(std::vector<double> samples, int p)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * size_t(p) / 100)];
}

// Signs in the bench administrator, creating the account the first time.
inline void signInBenchUser(cloud::CloudApp& app)
{
    const QString email = QStringLiteral("bench@orvane.test");
    const QString password = QStringLiteral("bench-password");
    cloud::UserDirectory directory = app.directory();
    try {
        cloudtest::waitTask(directory.signInWithEmailAndPassword(email, password));
        return;
    } catch (const cloud::CloudError& e) {
        if (e.code() != QLatin1String("invalid-credential"))
            throw;
    }
    const cloud::User user = cloudtest::waitTask(directory.createUserWithEmailAndPassword(email, password));
    cloudtest::waitTask(
        app.database()
            .doc(QStringLiteral("users/") + user.uid)
            .set({ { QStringLiteral("email"), email }, { QStringLiteral("role"), QStringLiteral("admin") } }));
}

// The default app on the project: embedded without an address, else on that database, signed in.
inline cloud::CloudApp& openBenchClinic(const QString& project, const QString& url)
{
    cloud::CloudOptions options;
    options.projectId = project;
    options.apiKey = options.appId = QStringLiteral("bench");
    options.databaseUrl = url;
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(options);
    if (!url.isEmpty())
        signInBenchUser(app);
    return app;
}

} // namespace bench_support
