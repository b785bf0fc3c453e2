#pragma once
// Commits whose answer was lost (LostCommits.cpp): a save waits, off the main
// thread, for the next log-in and then reads whether its write is stored.
#include "platform/core/Error.h"
#include "store/session/ResultCodes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sql {
class Connection;
}
namespace tvxcalls {
class CommitAnswerLost;
}
class TVXDataBase;

class TVXLostCommits {
public:
    explicit TVXLostCommits(TVXDataBase& database) : mDatabase(database) {}
    TVXLostCommits(const TVXLostCommits&) = delete;
    TVXLostCommits& operator=(const TVXLostCommits&) = delete;

    // Waits (off the main thread, where settling is on) for a connection
    // newer than `sentOn`, then reads whether the write is stored: 0 when it
    // is, 9 when not or when the store gave up first. Elsewhere a lost
    // connection, as before.
    TVXResult settle(const tvxcalls::CommitAnswerLost& lost, quint64 sentOn);
    // Tells the lost connection, then runs `read` on the next connection
    // (again on the one after while the connection is lost each time);
    // false when the store gave up first. Other failures of `read` throw.
    bool readOnNextConnection(platform::Error error, quint64 sentOn,
                              const std::function<void(sql::Connection&)>& read);
    // The identifiers among `recordIDs` whose rows are stored, waiting for a
    // commit still under way.
    static QStringList storedRecordsOf(sql::Connection& connection, const QStringList& recordIDs);

    quint64 connectionGeneration() const;
    void connectionIsBack(); // a log-in completed
    // At the end (quit, destruction): nothing waits for a log-in any more.
    void abandon();
    // Whether a save waits for a log-in now.
    bool awaited() const { return mAwaitingConnection.load() > 0; }

private:
    // True once a connection newer than `generation` is in; false when the store gave up.
    bool awaitConnectionAfter(quint64 generation);

    TVXDataBase& mDatabase;
    mutable std::mutex mReconnectMutex;
    std::condition_variable mReconnected;
    quint64 mConnectionGeneration = 0; // under mReconnectMutex
    bool mLostCommitsAbandoned = false; // under mReconnectMutex
    std::atomic<int> mAwaitingConnection{0};
};
