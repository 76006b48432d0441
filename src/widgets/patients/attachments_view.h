#pragma once

#include "models/attachment.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace cloud {
class Subscription;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

class FlowLayout;
class ProgressRing;

// The pictures of one visit: add from files or the camera, a grid of thumbnails that follows the visit's
// live list (another window's pictures appear too), a viewer with paging and zoom, and removal. Given
// another patient or visit, it follows that visit's list instead.
class AttachmentsView : public QFrame {
    Q_OBJECT
public:
    enum class State { waiting, failed, empty, listed };

    // Picks image files; the desktop's file chooser unless tests give their own.
    using FilePicker = std::function<QStringList(QWidget* parent)>;
    // Takes one picture; the camera dialog unless tests give their own.
    using CameraTaker = std::function<std::optional<QByteArray>(QWidget* parent)>;

    AttachmentsView(QString patientId, QString visitId, QString adderId, const l10n::AppStrings& strings,
                    QWidget* parent = nullptr);
    ~AttachmentsView() override;

    void setVisit(const QString& patientId, const QString& visitId);
    void setFilePicker(FilePicker picker) { m_pickFiles = std::move(picker); }
    void setCameraTaker(CameraTaker taker) { m_takePicture = std::move(taker); }

    State state() const { return m_state; }
    QList<models::Attachment> attachments() const { return m_attachments; }
    bool isBusy() const { return m_busy; }
    QToolButton* uploadButton() const { return m_upload; }
    QToolButton* cameraButton() const { return m_camera; }
    QString visitId() const { return m_visitId; }

    QCoro::Task<void> uploadFromFiles();
    QCoro::Task<void> takeFromCamera();
    QCoro::Task<void> confirmRemove(models::Attachment attachment);
    void openViewer(int index);

private:
    void openList();
    void showList();
    void setBusy(bool busy);

    QString m_patientId;
    QString m_visitId;
    QString m_adderId;
    const l10n::AppStrings& m_strings;
    FilePicker m_pickFiles;
    CameraTaker m_takePicture;
    State m_state = State::waiting;
    bool m_busy = false;
    QList<models::Attachment> m_attachments;
    std::unique_ptr<cloud::Subscription> m_subscription;
    QToolButton* m_upload;
    QToolButton* m_camera;
    ProgressRing* m_busyRing;
    QStackedLayout* m_area;
    QWidget* m_waiting;
    QLabel* m_error;
    QLabel* m_empty;
    QWidget* m_grid;
    FlowLayout* m_gridLayout;
};

} // namespace widgets
