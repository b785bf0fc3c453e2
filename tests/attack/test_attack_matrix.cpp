// The generated attack matrix (AttackMatrix.h) on the store server and on a
// node of the cluster: nothing changes beyond what each role may do, and the
// event log and the recent lists keep taking every other account's rows.
#include "AttackMatrix.h"

#include "cluster/ClusterNodes.h"
#include "platform/core/ApplicationHooks.h"
#include "support/TestStore.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

void judge(const attack::MatrixOutcome& outcome, qint64 milliseconds)
{
    std::printf("attack matrix: %d cases in %.1f s, %d failed families\n", outcome.cases, milliseconds / 1000.0,
                int(outcome.failures.size()));
    QString summary;
    for (auto it = outcome.failures.cbegin(); it != outcome.failures.cend(); ++it) {
        summary += QStringLiteral("  %1 case(s): %2").arg(it.value()).arg(it.key());
        if (!outcome.roles.value(it.key()).isEmpty())
            summary += QStringLiteral("; as %1").arg(outcome.roles.value(it.key()).join(QStringLiteral(", ")));
        if (!outcome.settings.value(it.key()).isEmpty())
            summary += QStringLiteral("; with %1").arg(outcome.settings.value(it.key()).join(QStringLiteral(", ")));
        summary += QLatin1Char('\n');
    }
    if (!outcome.examples.isEmpty())
        summary += QStringLiteral("for instance:\n  ") + outcome.examples.join(QStringLiteral("\n  "));
    EXPECT_GT(outcome.cases, 0);
    EXPECT_TRUE(outcome.failures.isEmpty()) << summary.toStdString();
}

} // namespace

TEST(AttackMatrix, OneServer)
{
    teststore::RecordingHooks hooks;
    platform::setApplicationHooks(&hooks);
    QElapsedTimer timer;
    timer.start();
    const attack::MatrixOutcome outcome = attack::runMatrix({});
    judge(outcome, timer.elapsed());
    platform::setApplicationHooks(nullptr);
}

// Every form against every table as every role, in the default session: the
// settings' cases run on the single server above.
TEST(AttackMatrix, ClusterNode)
{
    ASSERT_NO_FATAL_FAILURE(clusternodes::ensureWholeCluster());
    teststore::useServerPort(clusternodes::clusterPort(2));
    teststore::RecordingHooks hooks;
    platform::setApplicationHooks(&hooks);
    QElapsedTimer timer;
    timer.start();
    attack::MatrixScope scope;
    scope.everySetting = false;
    const attack::MatrixOutcome outcome = attack::runMatrix(scope);
    judge(outcome, timer.elapsed());
    platform::setApplicationHooks(nullptr);
}
