#pragma once

#include "platform/cloud/live_stream.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace services {

// Tells a screen that what it shows was written anywhere (another window, another computer, the server), so
// that it reads again without being asked. It listens to the live streams a screen's services give it. Each
// stream's first answer counts as a change as well: a write that lands between the screen's own first read
// and the stream's first answer is in that answer alone, so the screen reads once more then. A change stream
// (cloud::changeStream) leaves out a first answer that is exactly what the reads of its query ending before it
// gave, none still under way: the screen that made them shows it already, and a write between would have made
// them differ. A burst of
// changes (a batch, a desk taking several payments, the first answers of several streams) is told once,
// kSettleMs after its first change, so a screen that reads a long list again does so once per burst, and a
// steady flow of changes still shows within that delay. What was changed is not handed over: the screen
// reads again the way it reads the first time (on the worker where the list is long).
class ChangeFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 250;

    explicit ChangeFollower(QObject* parent = nullptr);
    ~ChangeFollower() override;

    // Follows one more stream until clear() or the follower's end. A stream that fails is logged and followed
    // no more; the screen keeps what it shows.
    template <class T>
    void follow(const cloud::LiveStream<T>& stream)
    {
        m_subscriptions.push_back(stream.listen([this](const T&) { changeSeen(); },
                                                [this](const cloud::CloudError& error) { failed(error); }));
    }
    // Stops following every stream; a change already seen is not told.
    void clear();
    bool isFollowing() const { return !m_subscriptions.empty(); }

signals:
    void changed();

private:
    void changeSeen();
    void failed(const cloud::CloudError& error);

    std::vector<std::unique_ptr<cloud::Subscription>> m_subscriptions;
    QTimer m_settle;
};

} // namespace services
