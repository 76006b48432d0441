#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace services {

namespace background_save_detail {
// One tracked save; finished() fires once when it ends, however it ends.
class TrackedSave : public QObject {
    Q_OBJECT
public:
    bool done = false;
signals:
    void finished();
};
} // namespace background_save_detail

// The visit saves a window lets run in the background, so that the workspace can tell whether one is still
// running and wait for them before the window closes. Waiting never cancels a save.
class BackgroundSaveService : public QObject {
    Q_OBJECT
public:
    static BackgroundSaveService& instance();
    explicit BackgroundSaveService(QObject* parent = nullptr);

    // Starts following the save; its failure is logged and swallowed.
    void track(QCoro::Task<void> save);
    bool isBusy() const { return !m_inFlight.empty(); }
    int inFlightCount() const { return int(m_inFlight.size()); }
    // Ends when no tracked save runs, or when the longest wait has passed.
    QCoro::Task<void> whenIdle(std::chrono::milliseconds longestWait);

signals:
    void changed();

private:
    std::vector<std::shared_ptr<background_save_detail::TrackedSave>> m_inFlight;
};

// Text recognition for the lab-order dialog: nothing is recognised on this platform.
class OcrService {
public:
    static QCoro::Task<std::optional<QString>> recognizeText(QByteArray imageBytes);
};

} // namespace services
