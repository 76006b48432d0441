#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QSocketNotifier;

namespace cloud {

// How the processes that share a project file wake each other after a commit. The names are kept in the
// file's peer table; a commit rings every other peer, which then reads the change log (a ring says
// nothing else, so a lost or extra one costs at most a read). A peer that has gone away refuses the ring
// and is dropped.
// - On Linux each process binds a datagram socket in the abstract socket namespace (no file behind it;
//   the name is freed when the process ends, however it ends) under a name made of the file's path and
//   the process id. A peer whose queue is full already has a wake-up waiting, so skipping it loses
//   nothing.
// - Elsewhere (and on Linux when ORVANE_CHANGE_BELL=local) a local server (a named pipe on Windows, a
//   socket in the user's private runtime folder elsewhere), open to this user only, under a name with a
//   random part: another user can neither take it first nor ring it. A ring is a connection that writes
//   the commit number. Names of one kind are never rung by the other.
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
    void listenLocally(const QByteArray& file);
    QList<QByteArray> ringLocally(const QList<QByteArray>& peers, qint64 commit) const;

    int m_fd = -1;
    QLocalServer* m_server = nullptr;
    QByteArray m_name;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace cloud
