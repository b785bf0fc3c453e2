#pragma once
// Writes sent as one call of a store routine each (server/writes.sql): the
// routine begins, checks, writes and stores the event row, so that a distant
// server is asked once instead of once a statement; the client commits, as a
// statement of its own. What the routines answer besides the server's own
// errors.
#include "store/session/ResultCodes.h"

#include <cppconn/exception.h>

#include <functional>

class TVXStoreSession;

namespace sql {
class Connection;
class PreparedStatement;
}

namespace tvxcalls {

inline constexpr int kKeyRowChanged = 45020; // nothing written: the statements check the row
inline constexpr int kNoRowChanged = 45021;  // nothing written: 8
// Stored; the event row, the recent-list row, or both go their usual way.
inline constexpr int kLogRowRefused = 45022;
inline constexpr int kRecentRowRefused = 45023;
inline constexpr int kSideRowsRefused = 45024;

struct CallAnswer {
    TVXResult code = kTVXDone;
    bool logRefused = false;
    bool recentRefused = false;
    // Whether the routine's error is one of its answers (then taken into this);
    // 0 leaves the routine's transaction open for the client's commit.
    bool take(const sql::SQLException& e);
};

// Reads, on a later connection, whether a write whose commit went unanswered
// is stored (a read that locks the write's rows, so that it waits for a
// commit the server still has under way).
using StoredCheck = std::function<bool(sql::Connection&)>;

// Whether a commit failed this way may have been stored all the same: the
// connection went while the answer was due (a node that answered "not
// ready" or "error during COMMIT" kept nothing).
bool answerMayBeLost(int serverErrorNumber);

// A commit sent whose answer never came: the write may be stored or not,
// which only a read on the next connection tells.
class CommitAnswerLost : public sql::SQLException {
public:
    CommitAnswerLost(const sql::SQLException& cause, StoredCheck check)
        : sql::SQLException(cause), storedCheck(std::move(check))
    {
    }
    StoredCheck storedCheck;
};

// A store whose routines or rights are older than this client: the statements serve.
bool notServed(const sql::SQLException& e);
void executeText(sql::Connection& connection, const char* text);
// After a call that wrote (answer 0): the commit; its failure throws, as
// CommitAnswerLost when the answer may be lost and `check` is given.
void commitWritten(sql::Connection& connection, const CallAnswer& answer, const StoredCheck& check = {});
// Runs `call`; on a store older than its routine (or an account not granted
// it) runs `statement` instead. `bind` sets the parameters, the same for both.
void callOrRun(TVXStoreSession& db, sql::Connection& connection, const char* call, const char* statement,
               const std::function<void(sql::PreparedStatement&)>& bind);
// A write routine's call inside the caller's open transaction (an import's
// batch): it joins the transaction and leaves the commit, and a failure's
// undoing, to it. `keyParams`: the call begins with the master-password
// check's two parameters, left unchecked here (the transaction checked the
// row). False when the store has no such routine (or the account may not
// call it); the routine's answers go into `answer`, other errors throw.
bool callJoined(TVXStoreSession& db, sql::Connection& connection, const char* call, bool keyParams,
                const std::function<void(sql::PreparedStatement&, int first)>& bind, CallAnswer& answer);
// After a failure inside a transaction this client began: a connection gone
// has nothing left to undo.
void rollBackQuietly(sql::Connection& connection);

// Rows a write changed through a store routine or, on a store older than
// this client (no such routine, or no right to it), through the statement
// the routine stands for: that statement's count; the call's 1, or 0 when it
// answered that no row changed. `prepare` maps a text to a prepared statement;
// *served (when given) tells whether the routine served.
template <class Prepare, class Bind, class OlderBind>
int writeThroughRoutine(Prepare&& prepare, const char* call, Bind&& bind, const char* older, OlderBind&& olderBind,
                        bool* served = nullptr)
{
    if (served)
        *served = true;
    try {
        auto stmt = prepare(call);
        bind(*stmt);
        stmt->execute();
        return 1;
    } catch (const sql::SQLException& e) {
        if (e.getErrorCode() == kNoRowChanged)
            return 0;
        if (!notServed(e))
            throw;
    }
    if (served)
        *served = false;
    auto stmt = prepare(older);
    olderBind(*stmt);
    return stmt->executeUpdate();
}

} // namespace tvxcalls
