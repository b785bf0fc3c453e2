// Before an upgrade on a cluster: are clients of the store connected to any node?
#include "store/schema/TVXStoreCreator.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

namespace {

struct NodeAddress {
    QString host;
    int port = 0;
    QString text; // as the cluster lists it
};

// The locked account the store's routines and triggers run as.
constexpr char kDefinerName[] = "tvx_definer";
// The store's note of the accounts an upgrade holds out: "name<TAB>host" lines.
constexpr char kHeldAccountsRow[] = "UPGRADEHELDACCOUNTS";

QString text(sql::ResultSet& rs, int column)
{
    return rs.isNull(column) ? QString() : QString::fromStdString(rs.getString(column).asStdString());
}

QString value(sql::Connection& c, const char* query, int column = 1)
{
    std::unique_ptr<sql::Statement> stmt(c.createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(query));
    return rs->next() ? text(*rs, column) : QString();
}

// wsrep_incoming_addresses: "host:port" entries, IPv6 hosts in brackets.
QList<NodeAddress> parseAddresses(const QString& list)
{
    QList<NodeAddress> nodes;
    for (const QString& entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
        NodeAddress node;
        node.text = trimmed;
        if (colon > 0) {
            node.host = trimmed.left(colon);
            if (node.host.startsWith(QLatin1Char('[')) && node.host.endsWith(QLatin1Char(']')))
                node.host = node.host.mid(1, node.host.size() - 2);
            node.port = trimmed.mid(colon + 1).toInt();
        }
        nodes << node;
    }
    return nodes;
}

// The sessions of the store's clients on one node, as "account from host":
// store accounts, and any other session whose default database is the store.
QStringList storeSessions(sql::Connection& c)
{
    QSet<QString> accounts;
    try {
        std::unique_ptr<sql::Statement> stmt(c.createStatement());
        std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SELECT USERNAME FROM tolvanexdb.USERTABLE"));
        while (rs->next())
            accounts.insert(text(*rs, 1));
    } catch (const sql::SQLException&) {
        // No user table (yet): sessions are known by their database alone.
    }
    QStringList sessions;
    std::unique_ptr<sql::Statement> stmt(c.createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(
        "SELECT USER, HOST, DB, ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
        "AND USER <> 'system user' AND COMMAND <> 'Daemon'"));
    while (rs->next()) {
        QString user = text(*rs, 1);
        QString host = text(*rs, 2);
        // A session inside one of the store's routines or triggers is listed
        // under the account they run as: asked again, it names its own.
        for (int attempt = 0; user == QLatin1String(kDefinerName) && attempt < 50; ++attempt) {
            QThread::msleep(10);
            std::unique_ptr<sql::Statement> again(c.createStatement());
            std::unique_ptr<sql::ResultSet> row(again->executeQuery(
                "SELECT USER, HOST FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(rs->getInt64(4))));
            if (!row->next())
                break;
            user = text(*row, 1);
            host = text(*row, 2);
        }
        if (accounts.contains(user) || text(*rs, 3).compare(QLatin1String("tolvanexdb"), Qt::CaseInsensitive) == 0)
            sessions << QStringLiteral("%1 from %2").arg(user, host.section(QLatin1Char(':'), 0, 0));
    }
    return sessions;
}

// Without PROCESS the list shows only the account's own sessions, and an
// empty answer would mean nothing.
bool seesEverySession(sql::Connection& c)
{
    return value(c, "SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE='PROCESS' AND "
                    "GRANTEE=CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
                    "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')")
               .toInt()
           > 0;
}

QString serverMessage(const sql::SQLException& e)
{
    return QStringLiteral("%1 (server error %2)").arg(QString::fromUtf8(e.what())).arg(e.getErrorCode());
}

} // namespace

bool TVXStoreCreator::onCluster()
{
    try {
        return value(admin(), "SHOW VARIABLES LIKE 'wsrep_on'", 2) == QLatin1String("ON");
    } catch (const sql::SQLException&) {
        return false;
    }
}

StoreResult TVXStoreCreator::reachEveryNode(const NodeConnector& connectTo)
{
    const QString notStarted = QStringLiteral("The upgrade was not started: ");
    QList<NodeAddress> nodes;
    try {
        nodes = parseAddresses(value(admin(), "SHOW STATUS LIKE 'wsrep_incoming_addresses'", 2));
    } catch (const sql::SQLException& e) {
        return StoreResult::failure(notStarted + serverMessage(e));
    }
    for (const NodeAddress& node : std::as_const(nodes)) {
        try {
            if (node.port <= 0)
                throw sql::SQLException("no client port in the node's address");
            std::unique_ptr<sql::Connection> other = connectTo(node.host, node.port);
            if (!other)
                throw sql::SQLException("no connection");
            value(*other, "SHOW STATUS LIKE 'wsrep_local_state_comment'", 2);
        } catch (const sql::SQLException& e) {
            return StoreResult::failure(notStarted
                                        + QStringLiteral("the node at %1 did not answer in time (%2). An upgrade "
                                                         "waits for every node; once that node answers again, or "
                                                         "has left the cluster, run it again.")
                                              .arg(node.text, serverMessage(e)));
        }
    }
    return {};
}

StoreResult TVXStoreCreator::holdOutStoreAccounts(int* held)
{
    if (auto r = releaseStoreAccounts(); !r.ok)
        return r;
    QStringList lines;
    try {
        std::unique_ptr<sql::Statement> stmt(admin().createStatement());
        std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(
            "SELECT G.User, G.Host FROM tolvanexdb.USERTABLE UT JOIN mysql.global_priv G ON G.User = "
            "CONVERT(UT.USERNAME USING utf8mb3) COLLATE utf8mb3_bin WHERE IFNULL(JSON_VALUE(G.Priv, "
            "'$.account_locked'), 'false') NOT IN ('true', '1') ORDER BY G.User, G.Host"));
        while (rs->next()) {
            const QString name = text(*rs, 1);
            if (name.compare(QLatin1String("root"), Qt::CaseInsensitive) == 0 || name == QLatin1String(kDefinerName)
                || !isValidAccountName(name))
                continue;
            lines << name + QLatin1Char('\t') + text(*rs, 2);
        }
        // Noted before the first lock: whatever happens next, a later run frees them.
        std::unique_ptr<sql::PreparedStatement> note(admin().prepareStatement(
            "REPLACE INTO tolvanexdb.DATABASEINFOTABLE (NAME, VALUE) VALUES (?, ?)"));
        note->setString(1, kHeldAccountsRow);
        note->setString(2, lines.join(QLatin1Char('\n')).toStdString());
        note->executeUpdate();
    } catch (const sql::SQLException& e) {
        return StoreResult::failure(QStringLiteral("The upgrade was not started: the store's accounts could not be "
                                                   "held out: %1")
                                        .arg(serverMessage(e)));
    }
    for (const QString& line : std::as_const(lines)) {
        const StoreResult r = run(QStringLiteral("ALTER USER %1@%2 ACCOUNT LOCK")
                                      .arg(quoted(line.section(QLatin1Char('\t'), 0, 0)),
                                           quoted(line.section(QLatin1Char('\t'), 1))));
        if (!r.ok) {
            releaseStoreAccounts();
            return StoreResult::failure(QStringLiteral("The upgrade was not started: the store's accounts could "
                                                       "not be held out: %1")
                                            .arg(r.message));
        }
    }
    if (held)
        *held = int(lines.size());
    return {};
}

StoreResult TVXStoreCreator::releaseStoreAccounts()
{
    QStringList lines;
    try {
        std::unique_ptr<sql::PreparedStatement> read(
            admin().prepareStatement("SELECT VALUE FROM tolvanexdb.DATABASEINFOTABLE WHERE NAME = ?"));
        read->setString(1, kHeldAccountsRow);
        std::unique_ptr<sql::ResultSet> rs(read->executeQuery());
        if (!rs->next())
            return {};
        lines = text(*rs, 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } catch (const sql::SQLException& e) {
        return StoreResult::failure(QStringLiteral("The store's accounts could not be let in again: %1. Run the "
                                                   "upgrade again to let them in.")
                                        .arg(serverMessage(e)));
    }
    QStringList failed;
    for (const QString& line : std::as_const(lines))
        if (!run(QStringLiteral("ALTER USER IF EXISTS %1@%2 ACCOUNT UNLOCK")
                     .arg(quoted(line.section(QLatin1Char('\t'), 0, 0)), quoted(line.section(QLatin1Char('\t'), 1))))
                 .ok)
            failed << line.section(QLatin1Char('\t'), 0, 0);
    if (!failed.isEmpty())
        return StoreResult::failure(QStringLiteral("The store's accounts %1 could not be let in again. Run the "
                                                   "upgrade again to let them in.")
                                        .arg(failed.join(QStringLiteral(", "))));
    return run(QStringLiteral("DELETE FROM tolvanexdb.DATABASEINFOTABLE WHERE NAME = '%1'").arg(QLatin1String(kHeldAccountsRow)));
}

StoreResult TVXStoreCreator::refuseWhileClientsConnected(const NodeConnector& connectTo)
{
    const QString notStarted = QStringLiteral("The upgrade was not started: ");
    QList<NodeAddress> nodes;
    QString ownNode;
    int clusterSize = 0;
    try {
        if (value(admin(), "SHOW VARIABLES LIKE 'wsrep_on'", 2) != QLatin1String("ON"))
            return {};
        if (!seesEverySession(admin()))
            return StoreResult::failure(notStarted
                                        + QStringLiteral("the administrator account may not see other accounts' "
                                                         "sessions (it needs the PROCESS privilege), so it cannot "
                                                         "tell whether clients of the store are connected."));
        nodes = parseAddresses(value(admin(), "SHOW STATUS LIKE 'wsrep_incoming_addresses'", 2));
        ownNode = value(admin(), "SHOW STATUS LIKE 'wsrep_gcomm_uuid'", 2);
        clusterSize = value(admin(), "SHOW STATUS LIKE 'wsrep_cluster_size'", 2).toInt();
    } catch (const sql::SQLException& e) {
        return StoreResult::failure(notStarted + serverMessage(e));
    }
    if (nodes.size() < clusterSize)
        return StoreResult::failure(notStarted
                                    + QStringLiteral("the cluster has %1 nodes but lists the addresses of %2 "
                                                     "(wsrep_incoming_addresses: set wsrep_node_incoming_address "
                                                     "on every node), so not every node can be asked for its "
                                                     "clients.")
                                          .arg(clusterSize)
                                          .arg(nodes.size()));

    QMap<QString, QStringList> sessionsByNode; // node address -> sessions there
    int total = 0;
    for (const NodeAddress& node : std::as_const(nodes)) {
        try {
            std::unique_ptr<sql::Connection> other;
            sql::Connection* c = &admin();
            if (node.port <= 0)
                throw sql::SQLException("no client port in the node's address");
            other = connectTo(node.host, node.port);
            if (!other)
                throw sql::SQLException("no connection");
            // Its own node is asked over the tool's connection, which the list leaves out.
            if (value(*other, "SHOW STATUS LIKE 'wsrep_gcomm_uuid'", 2) != ownNode)
                c = other.get();
            const QStringList sessions = storeSessions(*c);
            if (!sessions.isEmpty()) {
                sessionsByNode.insert(node.text, sessions);
                total += int(sessions.size());
            }
        } catch (const sql::SQLException& e) {
            return StoreResult::failure(
                notStarted + QStringLiteral("the node at %1 could not be asked for its clients' sessions: %2.")
                                 .arg(node.text, serverMessage(e)));
        }
    }
    if (total == 0)
        return {};
    QStringList where;
    for (auto it = sessionsByNode.cbegin(); it != sessionsByNode.cend(); ++it)
        where << QStringLiteral("%1 on %2 (%3)").arg(it.value().size()).arg(it.key(), it.value().join(QStringLiteral(", ")));
    return StoreResult::failure(
        notStarted
        + QStringLiteral("%1 %2 of the store's clients %3 connected: %4. On a cluster the upgrade changes tables "
                         "and triggers on every node at once, and a change that meets a client's write can stop "
                         "the whole cluster. Have every client quit, then run the upgrade again.")
              .arg(total)
              .arg(total == 1 ? QStringLiteral("session") : QStringLiteral("sessions"))
              .arg(total == 1 ? QStringLiteral("is") : QStringLiteral("are"))
              .arg(where.join(QStringLiteral("; "))));
}
