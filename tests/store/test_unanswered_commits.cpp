// A write whose commit goes unanswered (the line cut as the commit leaves or
// just before, the server stopped meanwhile): nothing final is said until the
// same account has logged in again; then the client reads whether the write
// is stored and answers so, and a write the user repeats is stored once.
#include "model/BMGroup.h"
#include "model/TVXType.h"
#include "support/GreetingRelay.h"
#include "support/RecordFixture.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <QFile>

#include <csignal>
#include <optional>
#include <thread>

using namespace teststore;

namespace {

using Cut = GreetingRelay::Cut;

class UnansweredCommits : public RecordFixture {
protected:
    static TVXDataBase::LoginRequest requestThrough(const GreetingRelay& relay)
    {
        // The relay ends the TLS with a certificate of its own (pinned here) to read the statements.
        auto request = loginRequest();
        request.remove(kLoginTlsCAFile);
        request[kLoginTlsFingerprint] = QString::fromStdString(relay.fingerprint());
        request[kLoginPortNumber] = QString::number(relay.port());
        return request;
    }

    static TVXResult logInThrough(TVXDataBase& db, const GreetingRelay& relay)
    {
        TVXResult code = db.startConnectionToServer(requestThrough(relay));
        if (code == kTVXDone)
            code = db.initUserDetails(kUserName, kUserPassword);
        return code == kTVXDone ? db.loadDataBase() : code;
    }

    static int rowsOf(const QString& recordID)
    {
        return rootQueryValue(
                   QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='%1'").arg(recordID))
            .toInt();
    }

    // Those of `ids` the store holds.
    static QStringList storedAmong(const QStringList& ids)
    {
        auto root = rootConnection();
        std::unique_ptr<sql::Statement> stmt(root->createStatement());
        std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(
            QStringLiteral("SELECT RECORDID FROM tolvanexdb.RECORDTABLE WHERE RECORDID IN ('%1')")
                .arg(ids.join(QStringLiteral("','")))
                .toStdString()));
        QStringList stored;
        while (rs->next())
            stored << QString::fromStdString(rs->getString(1));
        return stored;
    }

    // What another client reads of the record (null: no row).
    static std::optional<QString> firstValueReadBy(const QString& recordID)
    {
        TVXDataBase reader;
        EXPECT_EQ(logInAndLoad(reader, "bob", "bob-pw"), kTVXDone);
        const auto record = reader.caches().mRecords().value(recordID);
        return record ? std::optional(record->mValue1()) : std::nullopt;
    }
};

enum class Write { Add, Replace };

const char* nameOf(Write write) { return write == Write::Add ? "add" : "replace"; }
const char* nameOf(Cut cut) { return cut == Cut::AfterSending ? "cut after the commit left" : "cut before"; }

} // namespace

// Every write from the window that commits in one call, cut either side of
// its commit: stored when the commit left, not stored when it did not; the
// user hears of the lost line once and of nothing final before the log-in.
TEST_F(UnansweredCommits, ASaveIsAnsweredAsWhatTheStoreHoldsAfterTheLogInAgain)
{
    const HangDeadline deadline(240);
    for (const Write write : {Write::Add, Write::Replace})
        for (const Cut cut : {Cut::AfterSending, Cut::BeforeSending}) {
            SCOPED_TRACE(std::string(nameOf(write)) + ", " + nameOf(cut));
            const bool stored = cut == Cut::AfterSending;
            GreetingRelay relay(port(), GreetingRelay::Tls::OwnCertificate);
            TVXDataBase db;
            ASSERT_EQ(logInThrough(db, relay), kTVXDone);
            std::shared_ptr<TVXRecord> sheet = newRecord(db, {QStringLiteral("after")});
            if (write == Write::Replace) {
                const auto kept = newRecord(db, {QStringLiteral("before")});
                ASSERT_EQ(db.addRecord(kept), kTVXDone);
                sheet->setMRecordUID(kept->mRecordUID());
            }
            const QString recordID = sheet->mRecordUID();

            relay.cutAtStatement("COMMIT", cut);
            LostNotices notices;
            std::optional<TVXResult> answer;
            db.saveBehindWindow(
                [&db, sheet, write] { return write == Write::Add ? db.addRecord(sheet) : db.replaceRecord(sheet); },
                [&answer](TVXResult code) { answer = code; });
            ASSERT_TRUE(serveEventsUntil([&] { return db.saveAwaitsConnection() && notices.count > 0; }));
            EXPECT_EQ(relay.cuts(), 1);
            EXPECT_FALSE(answer.has_value()) << "answered before anyone could know";
            EXPECT_EQ(notices.count, 1);
            EXPECT_EQ(db.savesInFlight(), 1);

            // The line is back and the window's log-in runs again: the outcome is read.
            ASSERT_EQ(db.startConnectionToServer(requestThrough(relay)), kTVXDone);
            ASSERT_TRUE(serveEventsUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, stored ? kTVXDone : kTVXClientError);
            EXPECT_EQ(notices.count, 1);
            EXPECT_FALSE(db.saveAwaitsConnection());
            EXPECT_EQ(rowsOf(recordID), write == Write::Add && !stored ? 0 : 1);
            const std::optional<QString> read = firstValueReadBy(recordID);
            if (stored)
                EXPECT_EQ(read, QStringLiteral("after"));
            else if (write == Write::Replace)
                EXPECT_EQ(read, QStringLiteral("before"));
            else
                EXPECT_FALSE(read.has_value());

            if (stored) {
                // The memory part followed: the cache holds the edit, and the
                // next edit is made from a copy the store agrees with.
                const auto cached = db.caches().mRecords().value(recordID);
                ASSERT_TRUE(cached);
                EXPECT_EQ(cached->mValue1(), QStringLiteral("after"));
                auto next = TVXRecord::copyRecord(*cached);
                next->setMRecordUID(recordID);
                next->setMValue1(QStringLiteral("next"));
                EXPECT_EQ(db.replaceRecord(next), kTVXDone);
                EXPECT_EQ(firstValueReadBy(recordID), QStringLiteral("next"));
            } else {
                // Still in the sheet: OK again stores it, once.
                EXPECT_FALSE(write == Write::Add && db.caches().mRecords().contains(recordID));
                EXPECT_EQ(write == Write::Add ? db.addRecord(sheet) : db.replaceRecord(sheet), kTVXDone);
                EXPECT_EQ(rowsOf(recordID), 1);
                EXPECT_EQ(firstValueReadBy(recordID), QStringLiteral("after"));
            }
        }
}

// The editor's group and type saves, cut either side of their commit: the
// same answers after the log-in again, and the next save of the same group
// or type goes through (a stored one is not taken for a stale copy).
TEST_F(UnansweredCommits, AGroupOrTypeSaveIsAnsweredAsWhatTheStoreHolds)
{
    const HangDeadline deadline(240);
    for (const bool group : {true, false})
        for (const Cut cut : {Cut::AfterSending, Cut::BeforeSending}) {
            SCOPED_TRACE(std::string(group ? "group, " : "type, ") + nameOf(cut));
            const bool stored = cut == Cut::AfterSending;
            GreetingRelay relay(port(), GreetingRelay::Tls::OwnCertificate);
            TVXDataBase db;
            ASSERT_EQ(logInThrough(db, relay), kTVXDone);
            auto newGroup = BMGroup::newGroup();
            newGroup->setMGroupName(QStringLiteral("Lost line"));
            auto newType = TVXType::createType();
            newType->setMTypeName(QStringLiteral("Lost line"));
            const QString uid = group ? newGroup->mGroupUID() : newType->mTypeUID();
            const QString rows = QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.%1 WHERE UID='%2'")
                                     .arg(group ? QStringLiteral("GROUPTABLE") : QStringLiteral("TYPETABLE"), uid);
            std::optional<TVXResult> answer;
            const auto save = [&](bool isNew) {
                answer.reset();
                const auto answered = [&answer](TVXResult code) { answer = code; };
                if (group)
                    db.saveGroupBehindWindow(newGroup, isNew, true, answered);
                else
                    db.saveTypeBehindWindow(newType, isNew, true, answered);
            };

            relay.cutAtStatement("COMMIT", cut);
            save(true);
            ASSERT_TRUE(serveEventsUntil([&] { return db.saveAwaitsConnection(); }));
            EXPECT_FALSE(answer.has_value());
            ASSERT_EQ(db.startConnectionToServer(requestThrough(relay)), kTVXDone);
            ASSERT_TRUE(serveEventsUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, stored ? kTVXDone : kTVXClientError);
            EXPECT_EQ(rootQueryValue(rows), stored ? "1" : "0");

            // Renamed once stored, or sent again as it was.
            if (stored) {
                if (group)
                    newGroup->setMGroupName(QStringLiteral("Line back"));
                else
                    newType->setMTypeName(QStringLiteral("Line back"));
            }
            save(!stored);
            ASSERT_TRUE(serveEventsUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, kTVXDone);
            EXPECT_EQ(rootQueryValue(rows), "1");
        }
}

// The server is stopped as the commit reaches it and the line goes dead
// before it answers: the server goes on later and stores the edit, and the
// client says so once its log-in again gets through.
TEST_F(UnansweredCommits, AnEditCommittedByAStoppedServerIsAnsweredStored)
{
    const HangDeadline deadline(120);
    const QString pidFile = rootQueryValue(QStringLiteral("SELECT @@pid_file"));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << pidFile.toStdString();
    const pid_t server = pid_t(file.readAll().trimmed().toLongLong());
    ASSERT_GT(server, 0);

    GreetingRelay relay(port(), GreetingRelay::Tls::OwnCertificate);
    TVXDataBase db;
    ASSERT_EQ(logInThrough(db, relay), kTVXDone);
    const auto kept = newRecord(db, {QStringLiteral("before")});
    ASSERT_EQ(db.addRecord(kept), kTVXDone);
    auto sheet = TVXRecord::copyRecord(*kept);
    sheet->setMRecordUID(kept->mRecordUID());
    sheet->setMValue1(QStringLiteral("after"));

    std::atomic<bool> stopped{false};
    relay.cutAtStatement("COMMIT", Cut::AfterSending, [&] { stopped = ::kill(server, SIGSTOP) == 0; });
    std::optional<TVXResult> answer;
    db.saveBehindWindow([&db, sheet] { return db.replaceRecord(sheet); }, [&answer](TVXResult code) { answer = code; });
    const bool awaits = serveEventsUntil([&] { return db.saveAwaitsConnection(); }, 30);
    const bool answeredWhileStopped = answer.has_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The server goes on with the commit it had read.
    ::kill(server, SIGCONT);
    ASSERT_TRUE(stopped.load());
    ASSERT_TRUE(awaits);
    EXPECT_FALSE(answeredWhileStopped);

    ASSERT_EQ(db.startConnectionToServer(requestThrough(relay)), kTVXDone);
    ASSERT_TRUE(serveEventsUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, kTVXDone);
    EXPECT_EQ(rowsOf(sheet->mRecordUID()), 1);
    EXPECT_EQ(firstValueReadBy(sheet->mRecordUID()), QStringLiteral("after"));
}

// A quit while the save waits for a log-in: the drain answers it (as not
// known to be stored) instead of waiting for ever.
TEST_F(UnansweredCommits, AQuitWhileASaveWaitsForTheLogInEndsTheWait)
{
    const HangDeadline deadline(60);
    GreetingRelay relay(port(), GreetingRelay::Tls::OwnCertificate);
    TVXDataBase db;
    ASSERT_EQ(logInThrough(db, relay), kTVXDone);
    const auto sheet = newRecord(db, {QStringLiteral("unanswered")});
    relay.cutAtStatement("COMMIT", Cut::AfterSending);
    std::optional<TVXResult> answer;
    db.saveBehindWindow([&db, sheet] { return db.addRecord(sheet); }, [&answer](TVXResult code) { answer = code; });
    ASSERT_TRUE(serveEventsUntil([&] { return db.saveAwaitsConnection(); }));
    db.finishWritesBehind();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, kTVXClientError);
    EXPECT_EQ(db.savesInFlight(), 0);
}

// An import's batch whose commit goes unanswered: after the log-in again it
// answers the lost connection and lists exactly the records the store does
// not hold; those it holds stay in the caches.
TEST_F(UnansweredCommits, ABatchListsExactlyTheRecordsNotStored)
{
    const HangDeadline deadline(120);
    for (const Cut cut : {Cut::AfterSending, Cut::BeforeSending}) {
        SCOPED_TRACE(nameOf(cut));
        GreetingRelay relay(port(), GreetingRelay::Tls::OwnCertificate);
        TVXDataBase db;
        ASSERT_EQ(logInThrough(db, relay), kTVXDone);
        QList<TVXRecordWriter::NewRecord> records;
        QStringList ids;
        for (int i = 0; i < 100; ++i) {
            TVXRecordWriter::NewRecord entry;
            entry.record = newRecord(db, {QStringLiteral("imported %1").arg(i)});
            ASSERT_EQ(db.measureRecordTexts(*entry.record, entry.ciphers), kTVXDone);
            ids << entry.record->mRecordUID();
            records << entry;
        }
        relay.cutAtStatement("COMMIT", cut);
        QList<TVXResult> codes;
        QStringList lost;
        TVXResult end = kTVXDone;
        std::atomic<bool> ended{false};
        std::thread importer([&] {
            const TVXRecordWriter::SettlingLostCommits settling;
            (void)db.beginRecordBatch();
            db.addRecords(records, codes);
            end = db.endRecordBatch(&lost);
            ended = true;
        });
        const bool awaits = serveEventsUntil([&] { return db.saveAwaitsConnection() || ended.load(); });
        const bool answeredFirst = ended.load();
        if (awaits && !answeredFirst) {
            EXPECT_EQ(db.startConnectionToServer(requestThrough(relay)), kTVXDone);
        }
        serveEventsUntil([&] { return ended.load(); });
        importer.join();
        ASSERT_TRUE(awaits);
        EXPECT_FALSE(answeredFirst) << "answered before the log-in again";
        EXPECT_EQ(end, kTVXClientError);
        EXPECT_EQ(codes, QList<TVXResult>(100, kTVXDone));

        QStringList notStored;
        const QStringList stored = storedAmong(ids);
        for (const QString& id : ids)
            if (!stored.contains(id))
                notStored << id;
        EXPECT_EQ(stored.size(), cut == Cut::AfterSending ? 100 : 0);
        lost.sort();
        notStored.sort();
        EXPECT_EQ(lost, notStored);
        for (const QString& id : ids)
            EXPECT_EQ(db.caches().mRecords().contains(id), !lost.contains(id)) << id.toStdString();
    }
}

// The line goes inside a batch, before its commit: the server kept nothing,
// which needs no read. The batch answers the lost connection (not 3) and
// lists every record it had taken, without trying any again on the dead line.
TEST_F(UnansweredCommits, ABatchWhoseLineGoesBeforeItsCommitListsAllItTook)
{
    const HangDeadline deadline(120);
    GreetingRelay relay(port(), GreetingRelay::Tls::OwnCertificate);
    TVXDataBase db;
    ASSERT_EQ(logInThrough(db, relay), kTVXDone);
    const auto run = [&](int first) {
        QList<TVXRecordWriter::NewRecord> records;
        for (int i = first; i < first + 50; ++i) {
            TVXRecordWriter::NewRecord entry;
            entry.record = newRecord(db, {QStringLiteral("imported %1").arg(i)});
            EXPECT_EQ(db.measureRecordTexts(*entry.record, entry.ciphers), kTVXDone);
            records << entry;
        }
        return records;
    };
    QList<TVXRecordWriter::NewRecord> taken = run(0);
    QList<TVXRecordWriter::NewRecord> refused = run(50);
    QList<TVXResult> takenCodes;
    QList<TVXResult> refusedCodes;
    QStringList lost;
    TVXResult end = kTVXDone;
    LostNotices notices;
    runTogether({[&] {
        const TVXRecordWriter::SettlingLostCommits settling;
        (void)db.beginRecordBatch();
        db.addRecords(taken, takenCodes);
        // The next run's savepoint never reaches the server.
        relay.cutAtStatement("SAVEPOINT tvx_sp_", Cut::BeforeSending);
        db.addRecords(refused, refusedCodes);
        end = db.endRecordBatch(&lost);
    }});
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(end, kTVXClientError);
    EXPECT_EQ(takenCodes, QList<TVXResult>(50, kTVXDone));
    EXPECT_EQ(refusedCodes.count(kTVXDone), 0);
    QStringList ids;
    for (const auto& entry : taken)
        ids << entry.record->mRecordUID();
    EXPECT_EQ(lost, ids);
    for (const auto& entry : refused)
        ids << entry.record->mRecordUID();
    EXPECT_TRUE(storedAmong(ids).isEmpty());
    for (const QString& id : ids)
        EXPECT_FALSE(db.caches().mRecords().contains(id)) << id.toStdString();
    serveEventsUntil([&] { return notices.count > 0; }, 5);
    EXPECT_EQ(notices.count, 1);
}
