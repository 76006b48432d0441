#pragma once

#include "services/share/share_service.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace testing_support {

// The print dialog of the tests: takes every job as offered (or cancels it) and records its name and document.
class RecordingPrintHost final : public services::PrintHost {
public:
    QStringList jobNames;
    QList<QByteArray> documents;
    bool cancel = false;

    QCoro::Task<std::optional<services::PrintChoice>> choose(QString jobName, pdf::PdfPageFormat initial) override
    {
        jobNames.append(jobName);
        if (cancel)
            co_return std::nullopt;
        co_return services::PrintChoice{initial, QStringLiteral("test"), QString(), 1};
    }
    QCoro::Task<void> print(QByteArray pdf, services::PrintChoice, QString) override
    {
        documents.append(pdf);
        co_return;
    }
};

} // namespace testing_support
