// Commits whose answer was lost: the write may be stored or not. A save
// waits for the next log-in and then reads which it was, so that the user is
// told the truth instead of a lost connection for a change the store kept.
#include "store/writers/LostCommits.h"

#include "store/TVXDataBase.h"

#include "platform/core/MainThread.h"
#include "store/session/StatementHelpers.h"

#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>

namespace {

thread_local bool tSettlesLostCommits = false;

// Identifiers a read: the row's own placeholders.
constexpr qsizetype kIdentifiersPerRead = 200;

} // namespace

TVXRecordWriter::SettlingLostCommits::SettlingLostCommits() : mBefore(std::exchange(tSettlesLostCommits, true)) {}

TVXRecordWriter::SettlingLostCommits::~SettlingLostCommits() { tSettlesLostCommits = mBefore; }

bool TVXRecordWriter::SettlingLostCommits::onThisThread()
{
    // The main thread never waits for a log-in it would have to run itself.
    return tSettlesLostCommits && !platform::isMainThread();
}

quint64 TVXLostCommits::connectionGeneration() const
{
    std::lock_guard lock(mReconnectMutex);
    return mConnectionGeneration;
}

void TVXLostCommits::connectionIsBack()
{
    {
        std::lock_guard lock(mReconnectMutex);
        ++mConnectionGeneration;
    }
    mReconnected.notify_all();
}

void TVXLostCommits::abandon()
{
    {
        std::lock_guard lock(mReconnectMutex);
        mLostCommitsAbandoned = true;
    }
    mReconnected.notify_all();
}

bool TVXLostCommits::awaitConnectionAfter(quint64 generation)
{
    const bool writer = TVXWriteBehind::isWriterThread();
    std::unique_lock lock(mReconnectMutex);
    if (mLostCommitsAbandoned)
        return false;
    if (mConnectionGeneration > generation)
        return true;
    ++mAwaitingConnection;
    // A log-in replaces the connection without waiting for this worker.
    if (writer)
        mDatabase.mWriteBehind->setParked(true);
    // Whoever waits for the saves' answers hears that none comes before a log-in.
    platform::performOnMainThread([this] {
        auto waiting = std::exchange(mDatabase.mAfterSaves, {});
        // Not known to be stored yet: a quit waiting on them stays.
        for (const auto& after : waiting)
            after.then(false);
    });
    mReconnected.wait(lock, [&] { return mLostCommitsAbandoned || mConnectionGeneration > generation; });
    if (writer)
        mDatabase.mWriteBehind->setParked(false);
    --mAwaitingConnection;
    return !mLostCommitsAbandoned;
}

bool TVXLostCommits::readOnNextConnection(platform::Error error, quint64 sentOn,
                                          const std::function<void(sql::Connection&)>& read)
{
    for (;;) {
        // Told now, not with an answer: the answer needs the log-in this starts.
        platform::performOnMainThread([this, error] { mDatabase.handleDatabaseError(error); });
        if (!awaitConnectionAfter(sentOn))
            return false;
        sentOn = connectionGeneration();
        try {
            const auto guard = mDatabase.lockConnection();
            if (!mDatabase.mCPcon)
                continue;
            read(*mDatabase.mCPcon);
            return true;
        } catch (const sql::SQLException& e) {
            const int number = mDatabase.serverErrorNumber(e);
            if (TVXDataBase::mapDBErrorCode(number) != kTVXClientError)
                throw;
            error = platform::Error{QString::fromUtf8(e.what()), number}; // lost again: the next log-in
        }
    }
}

TVXResult TVXLostCommits::settle(const tvxcalls::CommitAnswerLost& lost, quint64 sentOn)
{
    const platform::Error error{QString::fromUtf8(lost.what()), lost.getErrorCode()};
    if (!TVXRecordWriter::SettlingLostCommits::onThisThread())
        return mDatabase.reportError(error, kTVXClientError);
    bool stored = false;
    try {
        if (!readOnNextConnection(error, sentOn, [&](sql::Connection& again) { stored = lost.storedCheck(again); }))
            return kTVXClientError; // nobody logs in again: nothing is known to be stored
    } catch (const sql::SQLException& e) {
        return mDatabase.reportDatabaseError(e, kTVXStatementFailed);
    }
    return stored ? kTVXDone : kTVXClientError;
}

QStringList TVXLostCommits::storedRecordsOf(sql::Connection& connection, const QStringList& recordIDs)
{
    QStringList stored;
    for (qsizetype first = 0; first < recordIDs.size(); first += kIdentifiersPerRead) {
        const qsizetype count = std::min(kIdentifiersPerRead, recordIDs.size() - first);
        std::string text = "SELECT RECORDID FROM RECORDTABLE WHERE RECORDID IN (?";
        for (qsizetype i = 1; i < count; ++i)
            text += ",?";
        // Locked: a commit the server still has under way is waited for.
        text += ") LOCK IN SHARE MODE";
        const std::unique_ptr<sql::PreparedStatement> stmt(connection.prepareStatement(text));
        for (qsizetype i = 0; i < count; ++i)
            stmt->setString(int(i) + 1, recordIDs.at(first + i).toStdString());
        const std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery());
        while (rs->next())
            stored << tvxsql::textColumn(*rs, 1);
    }
    return stored;
}
