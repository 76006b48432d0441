/*
 * Holds the entries shown as cards and serves their result pictures from a cache that fills
 * itself. The first request for an address starts a download and returns a null pixmap; when the
 * picture arrives, the matching rows are reported as changed, so the view repaints and asks again.
 * Replacing the entries leaves the cache alone, so pictures already loaded are reused.
 */
#include "screens/lab/lab_board_model.h"

#include "services/media/remote_image.h"

#include <QImage>
#include <QPointer>

namespace screens {
namespace {

QCoro::Task<void> fetchThumbnail(QPointer<LabBoardModel> model, QString address,
                                 std::function<void(const QString&, const QPixmap&)> done)
{
    const std::optional<QByteArray> bytes = co_await services::RemoteImage::fetch(address);
    // The model may be destroyed while the download runs, and done() uses it through a plain
    // pointer, so this check must come first.
    if (!model || !bytes)
        co_return;
    QImage image;
    if (!image.loadFromData(*bytes))
        co_return;
    done(address, QPixmap::fromImage(image.scaled(96, 96, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
}

} // namespace

void LabBoardModel::setEntries(QList<LabBoardEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int LabBoardModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LabBoardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_entries.at(index.row()).test.testName;
    return {};
}

QString LabBoardModel::thumbnailAddress(const models::LabTest& test)
{
    if (test.resultImageUrls && !test.resultImageUrls->isEmpty())
        return test.resultImageUrls->first();
    return test.resultImageUrl.value_or(QString());
}

QPixmap LabBoardModel::thumbnail(const QString& address) const
{
    if (address.isEmpty())
        return {};
    if (!m_requested.contains(address)) {
        // Recorded before the fetch, so repaints during the download start no second one.
        m_requested.insert(address);
        fetch(address);
    }
    return m_thumbnails.value(address);
}

void LabBoardModel::fetch(QString address) const
{
    auto* self = const_cast<LabBoardModel*>(this);
    fetchThumbnail(QPointer<LabBoardModel>(self), std::move(address), [self](const QString& url, const QPixmap& pixmap) {
        self->m_thumbnails.insert(url, pixmap);
        for (int row = 0; row < self->m_entries.size(); ++row) {
            // Several rows can share one picture, so the search goes on after a match.
            if (thumbnailAddress(self->m_entries.at(row).test) == url)
                emit self->dataChanged(self->index(row), self->index(row));
        }
    });
}

} // namespace screens
