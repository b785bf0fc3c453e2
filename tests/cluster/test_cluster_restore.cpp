// A store's backup restored on one node of a cluster that lost it: every node
// has the accounts and the store again, and the clients work on any node.
#include "ClusterNodes.h"
#include "support/AdminScripts.h"
#include "support/RecordFixture.h"

#include <QTemporaryDir>

using namespace teststore;
using namespace clusternodes;

namespace {

const QString R1 = QStringLiteral("00000000000000B1");

QStringList rootOptions(int node)
{
    // Root's password from the cluster's option file, over TCP to one node.
    return {QStringLiteral("--defaults-file=%1/root.cnf").arg(QString::fromLocal8Bit(std::getenv("TVX_CLUSTER_DIR"))),
            "--host=127.0.0.1", QStringLiteral("--port=%1").arg(clusterPort(node)), "--ssl"};
}

class ClusterRestore : public RecordFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ensureWholeCluster());
        useServerPort(clusterPort(1));
        RecordFixture::SetUp();
        SeedRecord record;
        record.uid = R1;
        record.groupUID = G1;
        record.typeUID = T1;
        record.values = {"bank", "alice", "pw1"};
        seed->record(record);
    }
    void TearDown() override
    {
        useServerPort(0);
        RecordFixture::TearDown();
    }
};

TEST_F(ClusterRestore, ABackupRestoredOnOneNodeServesEveryNode)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString backup = work.filePath("store.sql");
    const ScriptRun made = runAdminScript("store-backup", rootOptions(1) << backup);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    // The store and its accounts are lost on every node.
    ASSERT_TRUE(nodeExec(1, "DROP DATABASE tolvanexdb"));
    ASSERT_TRUE(nodeExec(1, "DROP USER 'alice'@'%', 'bob'@'%', 'tvx_definer'@'localhost'"));
    ASSERT_EQ(nodeValue(3, "SELECT COUNT(*) FROM mysql.global_priv WHERE User IN ('alice','bob','tvx_definer')"), "0");

    const ScriptRun restored = runAdminScript("store-restore", rootOptions(2) << backup);
    ASSERT_EQ(restored.exitCode, 0) << restored.output.toStdString();

    // Alice reads on node 3 what was restored on node 2, and saves; bob sees it on node 1.
    useServerPort(clusterPort(3));
    TVXDataBase alice3;
    ASSERT_EQ(logInAndLoad(alice3, kUserName, kUserPassword), kTVXDone);
    const auto seeded = alice3.caches().mRecords().value(R1);
    ASSERT_NE(seeded, nullptr);
    EXPECT_EQ(seeded->mValue3(), "pw1");
    auto saved = newRecord(alice3, {"vpn", "alice", "pw2"});
    ASSERT_EQ(alice3.addRecord(saved), kTVXDone);

    useServerPort(clusterPort(1));
    TVXDataBase bob1;
    ASSERT_EQ(logInAndLoad(bob1, "bob", "bob-pw"), kTVXDone);
    const auto seen = bob1.caches().mRecords().value(saved->mRecordUID());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->mValue3(), "pw2");
    EXPECT_EQ(nodeValue(2, "SELECT COUNT(*) FROM mysql.user_info"), nodeValue(1, "SELECT COUNT(*) FROM mysql.user_info"));
}

} // namespace
