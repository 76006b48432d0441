/*
 * Answers which version is built and running, and compares version texts by splitting them at the
 * dots into numbers.
 */
#include "platform/system/package_info.h"

#include "build_info.h"

#include <QCoreApplication>
#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace platform {

QString PackageInfo::version()
{
    return QStringLiteral(ORVANE_VERSION_TEXT);
}

QString PackageInfo::runningVersion()
{
    const QString set = QCoreApplication::applicationVersion();
    return set.isEmpty() ? version() : set;
}

bool PackageInfo::isOlder(const QString& version, const QString& minimum)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    const auto parts = [](const QString& text) {
        QList<qint64> numbers;
        for (QString part : text.split(QLatin1Char('.'))) {
            part.remove(nonDigits);
            // Eighteen digits always fit a qint64, so a longer part is cut rather than failing to
            // convert. "v1.10" gives 1 and 10.
            numbers.append(part.isEmpty() ? 0 : part.left(18).toLongLong());
        }
        return numbers;
    };
    const QList<qint64> have = parts(version);
    const QList<qint64> need = parts(minimum);
    for (qsizetype i = 0; i < std::max(have.size(), need.size()); ++i) {
        // The shorter list is filled up with zeros: "1.2" against "1.2.0" is equal, so not older.
        const qint64 a = i < have.size() ? have[i] : 0;
        const qint64 m = i < need.size() ? need[i] : 0;
        // The first difference decides; later numbers no longer count.
        if (a != m)
            return a < m;
    }
    return false;
}

} // namespace platform
