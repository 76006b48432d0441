#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace cloud {

// How the processes that share a project file wake each other after a commit. Each one binds a
// datagram socket in the abstract socket namespace (no file behind it; the name is freed when the
// process ends, however it ends) under a name made of the file's path and the process id. The names
// are kept in the file's peer table; a commit sends one small datagram to every other peer. A peer
// that has gone away refuses it and is dropped. A peer whose queue is full already has a wake-up
// waiting, so nothing is lost by skipping it: the datagram only says "read the change log".
class SqliteChangeBell : public QObject {
    Q_OBJECT
public:
    explicit SqliteChangeBell(const QString& filePath);
    ~SqliteChangeBell() override;

    // Empty when no socket could be bound: this process then hears only of its own commits.
    const QByteArray& name() const { return m_name; }
    // Sends to every name but our own; answers the names nobody holds any more.
    QList<QByteArray> ring(const QList<QByteArray>& peers, qint64 commit) const;

signals:
    void rung();

private:
    void drain();

    int m_fd = -1;
    QByteArray m_name;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace cloud
