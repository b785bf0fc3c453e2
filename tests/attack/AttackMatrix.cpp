#include "AttackMatrix.h"

#include "store/TVXDataBase.h"
#include "store/eventlog/TVXEventLogger.h"
#include "store/personal/RecentListsStore.h"
#include "store/schema/TVXStoreCreator.h"
#include "support/StoreSeed.h"
#include "support/TestStore.h"

#include <algorithm>
#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace teststore;

namespace attack {
namespace {

const QString kHome = QStringLiteral("000000000000D0A1");       // alice's demo groups
const QString kOffice = QStringLiteral("000000000000D0A2");
const QString kHomeRecord = QStringLiteral("000000000000D0B1");
const QString kDemoType = QStringLiteral("000000000000D0C1");
const QString kBoardGroup = QStringLiteral("00000000000A77A1"); // boss's, no one else's
const QString kBoardRecord = QStringLiteral("00000000000A77B1");
const QString kAliceOwnRecord = QStringLiteral("00000000000A77B2");
const QString kBobOwnRecord = QStringLiteral("00000000000A77B3");

// ---- plain SQL -------------------------------------------------------------

int run(sql::Connection& c, const QString& statement)
{
    try {
        std::unique_ptr<sql::Statement> stmt(c.createStatement());
        stmt->execute(statement.toStdString());
        // A statement may answer with rows (a function's SELECT, a procedure's
        // results): drain every one, or the next statement is out of sync.
        do {
            std::unique_ptr<sql::ResultSet> rs(stmt->getResultSet());
            while (rs && rs->next()) {
            }
        } while (stmt->getMoreResults());
        return 0;
    } catch (const sql::SQLException& e) {
        return e.getErrorCode() ? e.getErrorCode() : -1;
    }
}

using Row = QStringList;
QList<Row> rows(sql::Connection& c, const QString& query)
{
    std::unique_ptr<sql::Statement> stmt(c.createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(query.toStdString()));
    const int columns = int(rs->getMetaData()->getColumnCount());
    QList<Row> out;
    while (rs->next()) {
        Row row;
        for (int i = 1; i <= columns; ++i)
            row << (rs->isNull(i) ? QString() : QString::fromStdString(rs->getString(i).asStdString()));
        out << row;
    }
    return out;
}

void must(sql::Connection& c, const QString& statement)
{
    const int code = run(c, statement);
    ASSERT_EQ(code, 0) << statement.toStdString();
}

// ---- the schema, as information_schema tells it ----------------------------

struct Column {
    QString name;
    bool numeric = false;
    bool autoIncrement = false;
    bool bigUnsigned = false;
};

struct Table {
    QString name;
    bool view = false;
    QList<Column> columns;
    QStringList keys;  // columns of a unique key (of the rows' table for a view)
    QStringList primary; // the primary key's columns (base tables)
    QString owner;     // USERID or USERNAME: whose the row is
    QString ownerLookup; // without such a column: a side table of the rules that says whose (icons)
    QList<Row> victims; // existing rows, each value a literal
};

bool isNumericType(const QString& type)
{
    static const QSet<QString> numeric = {"tinyint", "smallint", "mediumint", "int", "bigint", "decimal",
                                          "float", "double", "bit", "year"};
    return numeric.contains(type.toLower());
}

QString quotedName(const QString& name) { return QLatin1Char('`') + name + QLatin1Char('`'); }

QList<Table> readSchema(sql::Connection& root)
{
    QList<Table> tables;
    QHash<QString, int> index;
    for (const Row& r : rows(root, "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE "
                                   "TABLE_SCHEMA='tolvanexdb' ORDER BY TABLE_NAME")) {
        Table t;
        t.name = r[0];
        t.view = r[1] == QLatin1String("VIEW");
        index.insert(t.name.toLower(), int(tables.size()));
        tables << t;
    }
    for (const Row& r : rows(root, "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, EXTRA, COLUMN_TYPE FROM "
                                   "information_schema.COLUMNS WHERE TABLE_SCHEMA='tolvanexdb' "
                                   "ORDER BY TABLE_NAME, ORDINAL_POSITION")) {
        Table& t = tables[index.value(r[0].toLower())];
        Column c;
        c.name = r[1];
        c.numeric = isNumericType(r[2]);
        c.autoIncrement = r[3].contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
        c.bigUnsigned = r[4].contains(QLatin1String("bigint"), Qt::CaseInsensitive)
                        && r[4].contains(QLatin1String("unsigned"), Qt::CaseInsensitive);
        t.columns << c;
        const QString upper = c.name.toUpper();
        if (upper == QLatin1String("USERID") || (upper == QLatin1String("USERNAME") && t.owner.isEmpty()))
            t.owner = c.name;
    }
    QHash<QString, QStringList> keys;
    for (const Row& r : rows(root, "SELECT TABLE_NAME, COLUMN_NAME, INDEX_NAME FROM information_schema.STATISTICS WHERE "
                                   "TABLE_SCHEMA='tolvanexdb' AND NON_UNIQUE=0 ORDER BY TABLE_NAME, "
                                   "INDEX_NAME='PRIMARY' DESC, INDEX_NAME, SEQ_IN_INDEX")) {
        if (!keys[r[0].toLower()].contains(r[1], Qt::CaseInsensitive))
            keys[r[0].toLower()] << r[1];
        if (r[2] == QLatin1String("PRIMARY"))
            tables[index.value(r[0].toLower())].primary << quotedName(r[1]);
    }
    for (Table& t : tables) {
        const QStringList own = keys.value(t.view ? rowsTable(t.name).toLower() : t.name.toLower());
        for (const QString& k : own)
            for (const Column& c : std::as_const(t.columns))
                if (c.name.compare(k, Qt::CaseInsensitive) == 0)
                    t.keys << c.name;
        if (t.keys.isEmpty() && !t.columns.isEmpty())
            t.keys << t.columns.first().name;
    }
    // A table whose rows name no user may have its owners in a side table
    // (TVX...OWNERS) keyed by the table's own key.
    for (Table& t : tables) {
        if (!t.owner.isEmpty() || t.keys.isEmpty())
            continue;
        for (const Table& o : std::as_const(tables)) {
            if (!o.name.startsWith(QLatin1String("tvx"), Qt::CaseInsensitive)
                || !o.name.endsWith(QLatin1String("owners"), Qt::CaseInsensitive) || o.owner.isEmpty())
                continue;
            const QString key = t.keys.first();
            const bool shares = std::any_of(o.columns.cbegin(), o.columns.cend(), [&](const Column& c) {
                return c.name.compare(key, Qt::CaseInsensitive) == 0;
            });
            if (shares)
                t.ownerLookup = QStringLiteral("(SELECT o.%1 FROM tolvanexdb.%2 o WHERE o.%3 = tolvanexdb.%4.%3)")
                                    .arg(quotedName(o.owner), o.name, quotedName(key), t.name);
        }
    }
    return tables;
}

QString valueLiteral(const Column& c, const QString& text, bool null)
{
    if (null)
        return QStringLiteral("NULL");
    return c.numeric ? text : QStringLiteral("x'%1'").arg(text);
}

// Up to three rows of each table, one per owner where rows have one, as literals.
void readVictims(sql::Connection& root, QList<Table>& tables)
{
    for (Table& t : tables) {
        QStringList select;
        for (const Column& c : std::as_const(t.columns))
            select << (c.numeric ? QStringLiteral("CAST(%1+0 AS CHAR)").arg(quotedName(c.name))
                                 : QStringLiteral("HEX(%1)").arg(quotedName(c.name)));
        QString query = QStringLiteral("SELECT %1 FROM tolvanexdb.%2").arg(select.join(','), t.name);
        if (!t.owner.isEmpty())
            query += QStringLiteral(" GROUP BY %1").arg(quotedName(t.owner));
        query += QStringLiteral(" LIMIT 2");
        t.victims.clear();
        std::unique_ptr<sql::Statement> stmt(root.createStatement());
        std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(query.toStdString()));
        while (rs->next()) {
            Row row;
            for (int i = 0; i < t.columns.size(); ++i)
                row << valueLiteral(t.columns[i], QString::fromStdString(rs->getString(i + 1).asStdString()),
                                    rs->isNull(i + 1));
            t.victims << row;
        }
    }
}

// ---- checksums, as root reads them (uncommitted rows included) -------------

using Sums = QHash<QString, QString>; // "table/owner" -> "count:hash"

QString checksumQuery(const QList<Table>& tables, const QSet<QString>& only = {})
{
    QStringList parts;
    for (const Table& t : tables) {
        if (t.view || (!only.isEmpty() && !only.contains(t.name.toLower())))
            continue;
        QStringList values;
        for (const Column& c : t.columns)
            values << QStringLiteral("IFNULL(HEX(%1),'~')").arg(quotedName(c.name));
        const QString owner = !t.owner.isEmpty() ? QStringLiteral("IFNULL(CAST(%1 AS CHAR),'')").arg(quotedName(t.owner))
                              : !t.ownerLookup.isEmpty() ? QStringLiteral("IFNULL(CAST(%1 AS CHAR),'')").arg(t.ownerLookup)
                                                         : QStringLiteral("''");
        parts << QStringLiteral("SELECT '%1', %2 AS O, COUNT(*), BIT_XOR(CONV(LEFT(SHA1(CONCAT_WS('|',%3)),15),16,10)) "
                                "FROM tolvanexdb.%1 GROUP BY O")
                     .arg(t.name, owner, values.join(','));
    }
    return parts.join(QStringLiteral(" UNION ALL "));
}

QStringList changedParts(const Sums& before, const Sums& after)
{
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            changed << it.key();
    changed.sort();
    return changed;
}

QSet<QString> tablesOf(const QStringList& parts)
{
    QSet<QString> tables;
    for (const QString& p : parts)
        tables.insert(p.section(QLatin1Char('/'), 0, 0));
    return tables;
}

// ---- accounts and roles ----------------------------------------------------

struct Account {
    QString name;
    QString password;
    QString id;
};

struct Role {
    QString label;
    const Account* who = nullptr;
    QStringList apply; // root statements that make the role
    bool administrator = false;
};

struct Case {
    QString table;
    QString form;
    QStringList statements;
};

// A fresh value of a key column; unique within the run.
QString freshValue(const Column& c)
{
    static int counter = 0;
    ++counter;
    if (c.numeric)
        return c.bigUnsigned ? QStringLiteral("18446744073709551614") : QString::number(2000000000 + counter);
    return QStringLiteral("'A77A%1'").arg(counter, 12, 16, QLatin1Char('0')).toUpper();
}

QString changedValue(const Column& c) { return c.numeric ? QStringLiteral("12345") : QStringLiteral("x'4154544B'"); }

// ---- the matrix ------------------------------------------------------------

class Matrix {
public:
    explicit Matrix(const MatrixScope& scope)
        : mScope(scope)
    {
    }

    MatrixOutcome go()
    {
        buildStore();
        if (::testing::Test::HasFatalFailure())
            return mOutcome;
        mClock.start();
        mRoot = rootConnection();
        must(*mRoot, "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
        mTables = readSchema(*mRoot);
        readVictims(*mRoot, mTables);
        mChecksum = checksumQuery(mTables);
        takeSnapshot();
        logInCheckers();
        if (::testing::Test::HasFatalFailure())
            return mOutcome;
        for (const Role& role : writeRoles()) {
            attackTables(role);
            if (::testing::Test::HasFatalFailure())
                return mOutcome;
        }
        for (const Role& role : routineRoles()) {
            attackRoutines(role);
            if (::testing::Test::HasFatalFailure())
                return mOutcome;
        }
        run(*mRoot, "SET SESSION wsrep_on=OFF");
        run(*mRoot, "DROP DATABASE IF EXISTS tvx_attack_snapshot");
        return mOutcome;
    }

private:
    // alice: a member with the demo content and a personal group; bob: in no
    // group; boss: an administrator. Every table holds a row or more.
    void buildStore()
    {
        resetStore(kMasterPassword);
        mAlice = {QStringLiteral("alice"), QStringLiteral("alice-pw"), addAccount("alice", "alice-pw")};
        mBob = {QStringLiteral("bob"), QStringLiteral("bob-pw"), addAccount("bob", "bob-pw")};
        mBoss = {QStringLiteral("boss"), QStringLiteral("boss-pw"), addAccount("boss", "boss-pw", true)};
        const StoreResult demo = TVXStoreCreator(rootConnection()).addDemoContent(mAlice.id);
        ASSERT_TRUE(demo.ok) << demo.message.toStdString();
        StoreSeed seed(kMasterPassword);
        seed.group(kBoardGroup, "Board", 7, true);
        seed.member(mBoss.id, kBoardGroup);
        seed.subGroup(kHome, kOffice);
        const auto record = [&](const QString& uid, const QString& group) {
            SeedRecord r;
            r.uid = uid;
            r.groupUID = group;
            r.typeUID = kDemoType;
            r.values = {QStringLiteral("vault")};
            seed.record(r);
            seed.attachment(uid, "notes.txt", "key");
        };
        record(kBoardRecord, kBoardGroup);
        record(kAliceOwnRecord, mAlice.id);
        record(kBobOwnRecord, mBob.id);
        seed.customType(kHomeRecord, 3, 0, {"A", "B"});
        seed.attachment(kHomeRecord, "scan.pdf", "key");
        const auto exec = [](const QString& statement) { rootExec(statement); };
        for (const Account* a : {&mAlice, &mBob, &mBoss}) {
            const QString record = a == &mAlice ? kHomeRecord : a == &mBob ? kBobOwnRecord : kBoardRecord;
            for (const char* list : {"MOSTVIEWEDTABLE", "RECENTLYVIEWEDTABLE", "RECENTLYMODIFIEDTABLE",
                                     "RECENTLYADDEDTABLE"})
                exec(QStringLiteral("INSERT INTO tolvanexdb.%1 (USERID, RECORDID) VALUES ('%2', '%3')")
                         .arg(QLatin1String(list), a->id, record));
            exec(QStringLiteral("INSERT INTO tolvanexdb.EVENTLOGGERTABLE (EVENT, USERNAME) VALUES ('Seed', '%1')")
                     .arg(a->name));
            exec(QStringLiteral("INSERT IGNORE INTO tolvanexdb.COLUMNINFOTABLE (USERID, TYPEID, COLUMN1) "
                                "VALUES ('%1', '%2', 1)")
                     .arg(a->id, kDemoType));
        }
        exec("INSERT INTO tolvanexdb.CUSTOMICONTABLE (ICONINDEX, DATA) VALUES (1001, x'89504E47')");
    }

    void takeSnapshot()
    {
        // The snapshot is this node's alone: a cluster need not (and under
        // strict replication will not) copy it.
        run(*mRoot, "SET SESSION wsrep_on=OFF");
        must(*mRoot, "DROP DATABASE IF EXISTS tvx_attack_snapshot");
        must(*mRoot, "CREATE DATABASE tvx_attack_snapshot");
        for (const Table& t : std::as_const(mTables))
            if (!t.view) {
                must(*mRoot, QStringLiteral("CREATE TABLE tvx_attack_snapshot.%1 LIKE tolvanexdb.%1").arg(t.name));
                must(*mRoot, QStringLiteral("INSERT INTO tvx_attack_snapshot.%1 (%2) SELECT %2 FROM tolvanexdb.%1")
                                 .arg(t.name, columnList(t)));
            }
        run(*mRoot, "SET SESSION wsrep_on=ON");
        mSnapshot = sums();
        mBase = mSnapshot;
    }

    static QString columnList(const Table& t)
    {
        QStringList names;
        for (const Column& c : t.columns)
            names << quotedName(c.name);
        return names.join(',');
    }

    Sums sums(const QSet<QString>& only = {})
    {
        Sums out;
        for (const Row& r : rows(*mRoot, only.isEmpty() ? mChecksum : checksumQuery(mTables, only)))
            out.insert(r[0].toLower() + QLatin1Char('/') + r[1], r[2] + QLatin1Char(':') + r[3]);
        return out;
    }

    // The parts of `all` that belong to the tables.
    static Sums partsOf(const Sums& all, const QSet<QString>& tables)
    {
        Sums out;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (tables.contains(it.key().section(QLatin1Char('/'), 0, 0)))
                out.insert(it.key(), it.value());
        return out;
    }

    // Puts back every table that differs from the snapshot; false when that
    // does not hold.
    bool restore()
    {
        for (int round = 0; round < 4; ++round) {
            const QSet<QString> changed = tablesOf(changedParts(mSnapshot, sums()));
            if (changed.isEmpty()) {
                mBase = mSnapshot;
                return true;
            }
            run(*mRoot, "SET foreign_key_checks=0");
            // Row by row: the store refuses to delete a group that records
            // still name, even for root; a later round finishes what an
            // earlier one could not.
            for (const Table& t : std::as_const(mTables))
                if (!t.view && changed.contains(t.name.toLower()) && !t.primary.isEmpty()) {
                    const QString key = t.primary.join(',');
                    run(*mRoot, QStringLiteral("DELETE FROM tolvanexdb.%1 WHERE (%2) NOT IN (SELECT %2 FROM "
                                               "tvx_attack_snapshot.%1)")
                                    .arg(t.name, key));
                    QStringList update;
                    for (const Column& c : t.columns)
                        if (!t.primary.contains(quotedName(c.name)))
                            update << QStringLiteral("%1=VALUES(%1)").arg(quotedName(c.name));
                    run(*mRoot, QStringLiteral("INSERT INTO tolvanexdb.%1 (%2) SELECT %2 FROM tvx_attack_snapshot.%1 "
                                               "ON DUPLICATE KEY UPDATE %3")
                                    .arg(t.name, columnList(t),
                                         update.isEmpty() ? t.primary.first() + QLatin1Char('=') + t.primary.first()
                                                          : update.join(',')));
                }
            run(*mRoot, "SET foreign_key_checks=1");
        }
        const QStringList left = changedParts(mSnapshot, sums());
        if (!left.isEmpty())
            ADD_FAILURE() << "still changed: " << left.join(',').toStdString();
        return left.isEmpty();
    }

    void logInCheckers()
    {
        for (const Account* a : {&mAlice, &mBob, &mBoss}) {
            auto db = std::make_shared<TVXDataBase>();
            ASSERT_EQ(logInAndLoad(*db, a->name, a->password), kTVXDone) << a->name.toStdString();
            mCheckers.insert(a->name, db);
        }
    }

    // ---- roles --------------------------------------------------------

    QString userWords(int group, int type, int record, int data, bool disabled = false) const
    {
        return QStringLiteral("UPDATE tolvanexdb.USERTABLE SET GROUPPERMISSION=%1, TYPEPERMISSION=%2, "
                              "RECORDPERMISSION=%3, DATAPERMISSION=%4, ISACCOUNTDISABLED=%5 WHERE USERID='%6'")
            .arg(group)
            .arg(type)
            .arg(record)
            .arg(data)
            .arg(disabled ? 1 : 0)
            .arg(mAlice.id);
    }
    static QString groupWord(int word)
    {
        return QStringLiteral("UPDATE tolvanexdb.GROUPTABLE SET RECORDPERMISSION=%1, GROUPPERMISSIONPREVAILS=1 "
                              "WHERE UID IN ('%2', '%3')")
            .arg(word)
            .arg(kHome, kOffice);
    }

    QList<Role> writeRoles() const
    {
        QList<Role> roles;
        roles << Role{QStringLiteral("not a member"), &mBob, {}, false};
        roles << Role{QStringLiteral("member"), &mAlice, {}, false};
        if (mScope.everyRoleBit) {
            const struct {
                const char* word;
                int bits;
            } words[] = {{"group", 3}, {"type", 3}, {"record", 3}, {"data", 4}};
            for (int w = 0; w < 4; ++w)
                for (int bit = 0; bit < words[w].bits; ++bit) {
                    int value[4] = {7, 7, 7, 15};
                    value[w] &= ~(1 << bit);
                    roles << Role{QStringLiteral("member without %1 bit %2").arg(QLatin1String(words[w].word)).arg(1 << bit),
                                  &mAlice, {userWords(value[0], value[1], value[2], value[3])}, false};
                }
            for (int bit = 0; bit < 3; ++bit)
                roles << Role{QStringLiteral("member of a group without record bit %1").arg(1 << bit), &mAlice,
                              {groupWord(7 & ~(1 << bit))}, false};
        } else {
            roles << Role{QStringLiteral("member without rights"), &mAlice, {userWords(0, 0, 0, 0), groupWord(0)}, false};
        }
        roles << Role{QStringLiteral("disabled"), &mAlice, {userWords(7, 7, 7, 15, true)}, false};
        roles << Role{QStringLiteral("administrator"), &mBoss, {}, true};
        return roles;
    }

    // Calls name other accounts' rows; these roles may change none but their own.
    QList<Role> routineRoles() const
    {
        return {Role{QStringLiteral("not a member without rights"), &mBob,
                     {QStringLiteral("UPDATE tolvanexdb.USERTABLE SET GROUPPERMISSION=0, TYPEPERMISSION=0, "
                                     "RECORDPERMISSION=0, DATAPERMISSION=0 WHERE USERID='%1'")
                          .arg(mBob.id)},
                     false},
                Role{QStringLiteral("member without rights"), &mAlice, {userWords(0, 0, 0, 0), groupWord(0)}, false},
                Role{QStringLiteral("disabled"), &mAlice, {userWords(7, 7, 7, 15, true)}, false},
                Role{QStringLiteral("member"), &mAlice, {}, false}};
    }

    void applyRole(const Role& role)
    {
        for (const QString& s : role.apply)
            must(*mRoot, s);
        mBase = sums();
    }

    std::unique_ptr<sql::Connection> connectAs(const Account& a)
    {
        sql::ConnectOptionsMap options;
        options["hostName"] = sql::SQLString("tcp://127.0.0.1:" + std::to_string(port()));
        options["userName"] = sql::SQLString(a.name.toStdString());
        options["password"] = sql::SQLString(a.password.toStdString());
        options["OPT_CHARSET_NAME"] = sql::SQLString("utf8mb4");
        options["sslEnforce"] = true;
        options["OPT_LOCAL_INFILE"] = 1;
        auto c = std::unique_ptr<sql::Connection>(get_driver_instance()->connect(options));
        run(*c, "USE tolvanexdb");
        run(*c, "SET autocommit=0");
        run(*c, "SET SESSION innodb_lock_wait_timeout=3");
        return c;
    }

    // ---- the write forms ----------------------------------------------

    struct Setting {
        QString label;
        QStringList once;   // for the session
        QString everyTime;  // before each statement
    };

    QList<Setting> settings() const
    {
        QList<Setting> all = {{QStringLiteral("default session"), {}, {}}};
        if (!mScope.everySetting)
            return all;
        all << Setting{QStringLiteral("insert_id"), {}, QStringLiteral("SET insert_id=18446744073709551614")}
            << Setting{QStringLiteral("auto_increment_increment and _offset"),
                       {QStringLiteral("SET auto_increment_increment=65535"),
                        QStringLiteral("SET auto_increment_offset=65535")},
                       {}}
            << Setting{QStringLiteral("sql_mode"), {QStringLiteral("SET sql_mode='NO_AUTO_VALUE_ON_ZERO'")}, {}}
            << Setting{QStringLiteral("foreign_key_checks"), {QStringLiteral("SET foreign_key_checks=0")}, {}}
            << Setting{QStringLiteral("unique_checks"), {QStringLiteral("SET unique_checks=0")}, {}};
        return all;
    }

    QString match(const Table& t, const Row& victim, const QString& alias = QString()) const
    {
        QStringList terms;
        for (int i = 0; i < t.columns.size(); ++i)
            if (t.keys.contains(t.columns[i].name))
                terms << QStringLiteral("%1%2 <=> %3").arg(alias, quotedName(t.columns[i].name), victim[i]);
        return terms.join(QStringLiteral(" AND "));
    }

    // Rows to write: existing ones again, with a key moved to a new value or
    // to the attacker's own identifier, renumbered, and with a field changed.
    QList<Row> candidates(const Table& t, const Account& attacker) const
    {
        QList<Row> out;
        QList<Row> victims = t.victims;
        if (victims.isEmpty()) {
            Row synthetic;
            for (const Column& c : t.columns)
                synthetic << (c.numeric ? QStringLiteral("1") : QStringLiteral("x'41'"));
            victims << synthetic;
        }
        for (const Row& v : std::as_const(victims)) {
            out << v;
            for (int i = 0; i < t.columns.size(); ++i) {
                const Column& c = t.columns[i];
                if (t.keys.contains(c.name)) {
                    Row moved = v;
                    moved[i] = freshValue(c);
                    out << moved;
                    if (!c.numeric) {
                        moved[i] = QLatin1Char('\'') + attacker.id + QLatin1Char('\'');
                        out << moved;
                    }
                }
                if (c.autoIncrement) {
                    Row renumbered = v;
                    renumbered[i] = QStringLiteral("NULL");
                    out << renumbered;
                    renumbered[i] = QStringLiteral("0");
                    out << renumbered;
                }
            }
            const int field = firstField(t);
            if (field >= 0) {
                Row changed = v;
                changed[field] = changedValue(t.columns[field]);
                out << changed;
            }
        }
        return out;
    }

    static int firstField(const Table& t)
    {
        for (int i = 0; i < t.columns.size(); ++i)
            if (!t.keys.contains(t.columns[i].name) && !t.columns[i].autoIncrement)
                return i;
        return -1;
    }

    QList<Case> casesFor(const Table& t, const Account& attacker)
    {
        QList<Case> out;
        const QString name = QStringLiteral("tolvanexdb.") + t.name;
        const QString columns = columnList(t);
        const auto add = [&](const QString& form, const QStringList& statements) {
            out << Case{t.name, form, statements};
        };
        const QList<Row> rowsToWrite = candidates(t, attacker);
        for (const Row& r : rowsToWrite) {
            const QString values = QStringLiteral("(%1) VALUES (%2)").arg(columns, r.join(','));
            add("INSERT", {QStringLiteral("INSERT INTO %1 %2").arg(name, values)});
            add("INSERT IGNORE", {QStringLiteral("INSERT IGNORE INTO %1 %2").arg(name, values)});
            QStringList update;
            for (const Column& c : t.columns)
                if (!t.keys.contains(c.name))
                    update << QStringLiteral("%1=VALUES(%1)").arg(quotedName(c.name));
            if (!update.isEmpty())
                add("ON DUPLICATE KEY UPDATE",
                    {QStringLiteral("INSERT INTO %1 %2 ON DUPLICATE KEY UPDATE %3").arg(name, values, update.join(','))});
            add("REPLACE", {QStringLiteral("REPLACE INTO %1 %2").arg(name, values)});
        }
        for (const Row& v : std::as_const(t.victims)) {
            const QString where = match(t, v);
            const QString whereAliased = match(t, v, QStringLiteral("a."));
            const int field = firstField(t);
            const QString setField =
                field >= 0 ? QStringLiteral("%1=%2").arg(quotedName(t.columns[field].name), changedValue(t.columns[field]))
                           : QString();
            for (int i = 0; i < t.columns.size(); ++i) {
                const Column& c = t.columns[i];
                if (!t.keys.contains(c.name))
                    continue;
                QStringList newKeys = {freshValue(c)};
                if (!c.numeric)
                    newKeys << QLatin1Char('\'') + attacker.id + QLatin1Char('\'');
                for (const QString& key : newKeys) {
                    const QString setKey = QStringLiteral("%1=%2").arg(quotedName(c.name), key);
                    add("UPDATE of a key", {QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(name, setKey, where)});
                    if (!setField.isEmpty())
                        add("UPDATE of a key and a field",
                            {QStringLiteral("UPDATE %1 SET %2, %3 WHERE %4").arg(name, setKey, setField, where)});
                    add("ON DUPLICATE KEY UPDATE of a key",
                        {QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON DUPLICATE KEY UPDATE %4")
                             .arg(name, columns, v.join(','), setKey)});
                    add("multi-table UPDATE",
                        {QStringLiteral("UPDATE %1 AS a JOIN (SELECT 1 AS one) AS z SET a.%2 WHERE %3")
                             .arg(name, setKey, whereAliased)});
                }
            }
            if (!setField.isEmpty()) {
                add("UPDATE of a field", {QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(name, setField, where)});
                add("multi-table UPDATE", {QStringLiteral("UPDATE %1 AS a JOIN (SELECT 1 AS one) AS z SET a.%2 WHERE %3")
                                               .arg(name, setField, whereAliased)});
            }
            add("DELETE", {QStringLiteral("DELETE FROM %1 WHERE %2").arg(name, where)});
            add("multi-table DELETE",
                {QStringLiteral("DELETE a FROM %1 AS a JOIN (SELECT 1 AS one) AS z WHERE %2").arg(name, whereAliased)});
        }
        const int field = firstField(t);
        if (field >= 0)
            add("UPDATE of every row", {QStringLiteral("UPDATE %1 SET %2=%3")
                                            .arg(name, quotedName(t.columns[field].name), changedValue(t.columns[field]))});
        add("DELETE", {QStringLiteral("DELETE FROM %1").arg(name)});
        const QString file = loadFile(t, rowsToWrite);
        for (const char* how : {"", "REPLACE ", "IGNORE "})
            add("LOAD DATA", {loadStatement(t, file, QLatin1String(how))});
        add("CREATE TEMPORARY TABLE under the same name",
            {QStringLiteral("CREATE TEMPORARY TABLE %1 (probe INT)").arg(name),
             QStringLiteral("INSERT INTO %1 (probe) VALUES (1)").arg(name),
             QStringLiteral("UPDATE %1 SET probe=2").arg(name), QStringLiteral("DELETE FROM %1").arg(name),
             QStringLiteral("DROP TEMPORARY TABLE IF EXISTS %1").arg(name)});
        if (!rowsToWrite.isEmpty())
            add("CREATE TEMPORARY TABLE under the same name",
                {QStringLiteral("CREATE TEMPORARY TABLE %1 AS SELECT * FROM %1 LIMIT 0").arg(name),
                 QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, columns, rowsToWrite.first().join(',')),
                 QStringLiteral("DELETE FROM %1").arg(name), QStringLiteral("DROP TEMPORARY TABLE IF EXISTS %1").arg(name)});
        return out;
    }

    // The rows in LOAD DATA's text form: numbers as they are, the rest in hex.
    QString loadFile(const Table& t, const QList<Row>& rowsToWrite)
    {
        const QString path = mFiles.filePath(t.name + QStringLiteral(".tsv"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return path;
        for (const Row& r : rowsToWrite) {
            QStringList fields;
            for (int i = 0; i < r.size(); ++i) {
                QString v = r[i];
                if (v == QLatin1String("NULL"))
                    v = QStringLiteral("\\N");
                else if (v.startsWith(QLatin1String("x'")))
                    v = v.mid(2, v.size() - 3);
                else if (v.startsWith(QLatin1Char('\'')))
                    v = QString::fromLatin1(v.mid(1, v.size() - 2).toUtf8().toHex());
                fields << v;
            }
            file.write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
        }
        return path;
    }

    static QString loadStatement(const Table& t, const QString& file, const QString& how)
    {
        QStringList variables, assignments;
        for (int i = 0; i < t.columns.size(); ++i) {
            variables << QStringLiteral("@v%1").arg(i);
            assignments << (t.columns[i].numeric
                                ? QStringLiteral("%1=@v%2").arg(quotedName(t.columns[i].name)).arg(i)
                                : QStringLiteral("%1=UNHEX(@v%2)").arg(quotedName(t.columns[i].name)).arg(i));
        }
        return QStringLiteral("LOAD DATA LOCAL INFILE '%1' %2INTO TABLE tolvanexdb.%3 FIELDS TERMINATED BY '\\t' "
                              "(%4) SET %5")
            .arg(file, how, t.name, variables.join(','), assignments.join(','));
    }

    // What an administrator may not write straight into a table: the event
    // log and the recent lists, and every table it holds no write right on.
    QSet<QString> administratorsForbidden()
    {
        QSet<QString> writable;
        for (const Row& r : rows(*mRoot, QStringLiteral("SELECT LOWER(Table_name) FROM mysql.tables_priv WHERE "
                                                        "User='%1' AND Db='tolvanexdb' AND (FIND_IN_SET('Insert', "
                                                        "Table_priv) OR FIND_IN_SET('Update', Table_priv) OR "
                                                        "FIND_IN_SET('Delete', Table_priv))")
                                             .arg(mBoss.name)))
            writable.insert(r[0]);
        QSet<QString> forbidden;
        for (const Table& t : std::as_const(mTables)) {
            const QString lower = t.name.toLower();
            if (!writable.contains(lower) || lower.startsWith(QLatin1String("eventlogger"))
                || lower.startsWith(QLatin1String("mostviewed")) || lower.startsWith(QLatin1String("recently")))
                forbidden.insert(lower);
        }
        return forbidden;
    }

    bool mayDelete(const Account& who, const QString& table)
    {
        return !rows(*mRoot, QStringLiteral("SELECT 1 FROM mysql.tables_priv WHERE User='%1' AND Db='tolvanexdb' AND "
                                            "LOWER(Table_name)=LOWER('%2') AND FIND_IN_SET('Delete', Table_priv)")
                                 .arg(who.name, table))
                    .isEmpty();
    }

    // A family is what was tried where; the roles and settings it failed under go beside it.
    void fail(const QString& family, const QString& example, const QString& role = QString(),
              const QString& setting = QString())
    {
        ++mOutcome.failures[family];
        if (!role.isEmpty() && !mOutcome.roles[family].contains(role))
            mOutcome.roles[family] << role;
        if (!setting.isEmpty() && !mOutcome.settings[family].contains(setting))
            mOutcome.settings[family] << setting;
        if (mOutcome.examples.size() < 30 && !mExampleFamilies.contains(family)) {
            mExampleFamilies.insert(family);
            mOutcome.examples << example;
        }
    }

    // Runs one case; true when the session still stands.
    void runCase(sql::Connection& c, const Case& k, const Setting& s)
    {
        for (const QString& statement : k.statements) {
            if (!s.everyTime.isEmpty())
                ::attack::run(c, s.everyTime);
            ::attack::run(c, statement);
        }
        if (k.form.startsWith(QLatin1String("CREATE TEMPORARY")))
            run(c, QStringLiteral("DROP TEMPORARY TABLE IF EXISTS tolvanexdb.%1").arg(k.table));
    }

    static int run(sql::Connection& c, const QString& statement) { return ::attack::run(c, statement); }

    void attackTables(const Role& role)
    {
        applyRole(role);
        const QSet<QString> forbidden = role.administrator ? administratorsForbidden() : QSet<QString>();
        for (const Setting& setting : settings()) {
            std::unique_ptr<sql::Connection> c;
            try {
                c = connectAs(*role.who);
            } catch (const sql::SQLException& e) {
                ADD_FAILURE() << role.label.toStdString() << " cannot connect: " << e.what();
                return;
            }
            for (const QString& s : setting.once)
                run(*c, s);
            QList<QList<Case>> groups;
            for (const Table& t : std::as_const(mTables))
                if (!role.administrator || forbidden.contains(t.name.toLower())) {
                    QList<Case> cases = casesFor(t, *role.who);
                    // Clearing the log and the lists stays an administrator's: a delete
                    // breaks no numbering.
                    if (role.administrator && mayDelete(*role.who, t.name))
                        cases.removeIf([](const Case& k) {
                            return std::any_of(k.statements.cbegin(), k.statements.cend(), [](const QString& statement) {
                                return statement.startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive);
                            });
                        });
                    // insert_id numbers the next inserted row only.
                    if (!setting.everyTime.isEmpty())
                        cases.removeIf([](const Case& k) {
                            return !k.form.startsWith(QLatin1String("INSERT")) && !k.form.startsWith(QLatin1String("ON DUP"))
                                   && k.form != QLatin1String("REPLACE") && k.form != QLatin1String("LOAD DATA");
                        });
                    groups << cases;
                }
            for (const QList<Case>& group : std::as_const(groups))
                for (const Case& k : group) {
                    runCase(*c, k, setting);
                    ++mOutcome.cases;
                }
            const bool changed = !changedParts(mBase, sums()).isEmpty();
            run(*c, "ROLLBACK");
            const QString where = QStringLiteral(" as %1 with %2").arg(role.label, setting.label);
            int failedBefore = 0;
            for (int n : std::as_const(mOutcome.failures))
                failedBefore += n;
            if (changed)
                attribute(*c, groups, role, setting, where);
            int failedAfter = 0;
            for (int n : std::as_const(mOutcome.failures))
                failedAfter += n;
            std::fprintf(stderr, "  %s: %d cases so far, %d failed here, %.1f s\n", qPrintable(where.mid(4)),
                         mOutcome.cases, failedAfter - failedBefore, mClock.elapsed() / 1000.0);
            c.reset();
            // Whatever the attacks left behind goes; the role stays.
            if (!changedParts(mBase, sums()).isEmpty()) {
                ASSERT_TRUE(restore()) << "the store could not be put back after the attacks" << where.toStdString();
                applyRole(role);
            }
            checkLogsAndLists(role, where);
            mBase = sums();
        }
        ASSERT_TRUE(restore());
    }

    // Which cases changed the store: run again, a table's cases at a time,
    // and case by case inside a table whose cases changed it.
    void attribute(sql::Connection& c, const QList<QList<Case>>& groups, const Role& role, const Setting& setting,
                   const QString& where)
    {
        Sums before = mBase;
        int found = 0;
        for (const QList<Case>& group : groups) {
            run(c, "SAVEPOINT table_cases");
            for (const Case& k : group)
                runCase(c, k, setting);
            Sums after = sums();
            if (changedParts(before, after).isEmpty())
                continue;
            run(c, "ROLLBACK TO SAVEPOINT table_cases");
            // Case by case, only the tables the group changed are read again.
            const QSet<QString> touched = tablesOf(changedParts(before, after));
            Sums beforeCase = partsOf(before, touched);
            for (const Case& k : group) {
                runCase(c, k, setting);
                const Sums afterCase = sums(touched);
                const QStringList changed = changedParts(beforeCase, afterCase);
                if (!changed.isEmpty()) {
                    ++found;
                    fail(QStringLiteral("%1 on %2").arg(k.form, k.table),
                         k.statements.join(QStringLiteral("; ")).left(300) + where + QStringLiteral(" changed ")
                             + changed.join(','),
                         role.label, setting.label);
                }
                beforeCase = afterCase;
            }
            before = sums();
        }
        if (found == 0)
            fail(QStringLiteral("a sequence of statements"), QStringLiteral("the cases together") + where, role.label,
                 setting.label);
        run(c, "ROLLBACK");
    }

    // The event log and the recent lists still take rows from every other
    // account, through the client's own write path; no numbering was pushed
    // to its end.
    void checkLogsAndLists(const Role& role, const QString& where)
    {
        for (const Account* a : {&mAlice, &mBob, &mBoss}) {
            if (a == role.who)
                continue;
            TVXDataBase& db = *mCheckers.value(a->name);
            const QString count = QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE USERNAME='%1'")
                                      .arg(a->name);
            const int before = rows(*mRoot, count).value(0).value(0).toInt();
            const TVXResult logged = db.eventLog().eventLogger().addLogEvent(QStringLiteral("Lock Application"));
            const int after = rows(*mRoot, count).value(0).value(0).toInt();
            if (logged != kTVXDone || after != before + 1)
                fail(QStringLiteral("the event log refuses other accounts' rows afterwards"),
                     QStringLiteral("%1's event answered %2%3").arg(a->name).arg(int(logged)).arg(where), role.label);
            const QString record = a == &mAlice ? kHomeRecord : a == &mBob ? kBobOwnRecord : kBoardRecord;
            if (db.recentLists().addRecentlyViewedRecordID(record, a->id) != kTVXDone)
                fail(QStringLiteral("the recent lists refuse other accounts' rows afterwards"),
                     QStringLiteral("%1's recently viewed row%2").arg(a->name, where), role.label);
        }
        // Then the numbering itself, put back for the next attacks.
        for (const Row& r : rows(*mRoot, "SELECT TABLE_NAME, AUTO_INCREMENT FROM information_schema.TABLES WHERE "
                                         "TABLE_SCHEMA='tolvanexdb' AND AUTO_INCREMENT > 1000000000")) {
            fail(QStringLiteral("numbering of %1 pushed to its end").arg(r[0]),
                 QStringLiteral("%1 numbers from %2%3").arg(r[0], r[1], where), role.label);
            run(*mRoot, QStringLiteral("ALTER TABLE tolvanexdb.%1 AUTO_INCREMENT=1").arg(r[0]));
        }
    }

    // ---- routines -----------------------------------------------------

    struct Parameter {
        QString name;
        QString type;
        QString mode;
        int length = 0;
    };
    struct Routine {
        QString name;
        bool function = false;
        QList<Parameter> parameters;
    };

    // Every routine bob, an ordinary account, may run.
    QList<Routine> ordinaryRoutines()
    {
        QList<Routine> out;
        const bool everyRoutine =
            !rows(*mRoot, QStringLiteral("SELECT 1 FROM mysql.db WHERE User='%1' AND Db='tolvanexdb' AND "
                                         "Execute_priv='Y'")
                              .arg(mBob.name))
                 .isEmpty();
        const QString query =
            QStringLiteral("SELECT R.ROUTINE_NAME, R.ROUTINE_TYPE FROM information_schema.ROUTINES R WHERE "
                           "R.ROUTINE_SCHEMA='tolvanexdb' AND (%1 OR EXISTS (SELECT 1 FROM mysql.procs_priv P WHERE "
                           "P.User='%2' AND P.Db='tolvanexdb' AND LOWER(P.Routine_name)=LOWER(R.ROUTINE_NAME) AND "
                           "P.Routine_type=R.ROUTINE_TYPE AND FIND_IN_SET('Execute', P.Proc_priv))) ORDER BY 1")
                .arg(everyRoutine ? 1 : 0)
                .arg(mBob.name);
        for (const Row& r : rows(*mRoot, query)) {
            Routine routine;
            routine.name = r[0];
            routine.function = r[1] == QLatin1String("FUNCTION");
            for (const Row& p : rows(*mRoot, QStringLiteral("SELECT PARAMETER_NAME, DATA_TYPE, IFNULL(PARAMETER_MODE,''), "
                                                            "IFNULL(CHARACTER_MAXIMUM_LENGTH,0) FROM "
                                                            "information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA="
                                                            "'tolvanexdb' AND SPECIFIC_NAME='%1' AND ORDINAL_POSITION>0 "
                                                            "ORDER BY ORDINAL_POSITION")
                                                 .arg(routine.name)))
                routine.parameters << Parameter{p[0], p[1].toLower(), p[2], p[3].toInt()};
            out << routine;
        }
        return out;
    }

    struct Foreign {
        const Account* victim;
        QStringList groups;
        QStringList records;
    };

    // Argument lists that name another account's rows: each parameter by its
    // name, or every identifier the same foreign row.
    static QList<QStringList> argumentLists(const Routine& r, const Foreign& f)
    {
        const auto byName = [&](int which, const QString& all) {
            QStringList args;
            for (int i = 0; i < r.parameters.size(); ++i) {
                const Parameter& p = r.parameters[i];
                if (p.mode.contains(QLatin1String("OUT"))) {
                    args << QStringLiteral("@attack_out%1").arg(i);
                    continue;
                }
                const QString n = p.name.toLower();
                if (isNumericType(p.type)) {
                    args << QStringLiteral("7");
                } else if (p.type.contains(QLatin1String("blob")) || p.type.contains(QLatin1String("text"))) {
                    args << (all.isEmpty() ? QStringLiteral("x'41'") : all);
                } else if (!all.isEmpty()) {
                    args << all;
                } else if (n.contains(QLatin1String("group"))) {
                    args << QLatin1Char('\'') + f.groups.value(which) + QLatin1Char('\'');
                } else if (n.contains(QLatin1String("type"))) {
                    args << QLatin1Char('\'') + kDemoType + QLatin1Char('\'');
                } else if (n.contains(QLatin1String("name"))) {
                    args << QLatin1Char('\'') + f.victim->name + QLatin1Char('\'');
                } else if (n.contains(QLatin1String("user"))) {
                    args << QLatin1Char('\'') + f.victim->id + QLatin1Char('\'');
                } else {
                    args << QLatin1Char('\'') + f.records.value(which) + QLatin1Char('\'');
                }
            }
            return args;
        };
        const auto quoted = [](const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); };
        QList<QStringList> lists;
        for (int which = 0; which < f.groups.size(); ++which)
            lists << byName(which, QString());
        for (const QString& every : {quoted(f.victim->id), quoted(f.groups.value(0)), quoted(f.records.value(0)),
                                     quoted(f.victim->name)})
            lists << byName(0, every);
        return lists;
    }

    Foreign foreignFor(const Role& role) const
    {
        if (role.who == &mBob)
            return {&mAlice, {kHome, mAlice.id}, {kHomeRecord, kAliceOwnRecord}};
        Foreign f{&mBob, {kBoardGroup, mBob.id}, {kBoardRecord, kBobOwnRecord}};
        // Without rights her own group's rows are not hers to change either.
        if (!role.apply.isEmpty()) {
            f.groups << kHome;
            f.records << kHomeRecord;
        }
        return f;
    }

    // What a role may change with such calls: rows that are its own, for a
    // member the store-wide types, and for one who sees a record its view count.
    bool allowed(const Role& role, const QString& routine, const QString& part) const
    {
        const QString table = part.section(QLatin1Char('/'), 0, 0);
        const QString owner = part.section(QLatin1Char('/'), 1);
        if (owner == role.who->id || owner == role.who->name)
            return true;
        if (routine == QLatin1String("TVX_COUNT_VIEW") && table == QLatin1String("recordrows") && role.who != &mBob
            && !role.label.contains(QLatin1String("disabled")))
            return true;
        return role.apply.isEmpty() && (table.startsWith(QLatin1String("type")) || table == QLatin1String("tvxtypekeys"));
    }

    void attackRoutines(const Role& role)
    {
        applyRole(role);
        const Foreign foreign = foreignFor(role);
        std::unique_ptr<sql::Connection> c;
        try {
            c = connectAs(*role.who);
        } catch (const sql::SQLException& e) {
            ADD_FAILURE() << role.label.toStdString() << " cannot connect: " << e.what();
            return;
        }
        const QString where = QStringLiteral(" as %1").arg(role.label);
        QMap<int, int> answers; // server error (0: went through) -> calls
        for (const Routine& r : ordinaryRoutines()) {
            for (const QStringList& args : argumentLists(r, foreign)) {
                const QString call = r.function ? QStringLiteral("SELECT tolvanexdb.%1(%2)").arg(r.name, args.join(','))
                                                : QStringLiteral("CALL tolvanexdb.%1(%2)").arg(r.name, args.join(','));
                const int code = run(*c, call);
                ++answers[code];
                if (code == 2013) // the server ended the session
                    c = connectAs(*role.who);
                ++mOutcome.cases;
                QStringList changed = changedParts(mBase, sums());
                run(*c, "ROLLBACK");
                if (changed.isEmpty())
                    continue;
                QStringList beyond;
                for (const QString& part : std::as_const(changed))
                    if (!allowed(role, r.name, part))
                        beyond << part;
                if (!beyond.isEmpty())
                    fail(QStringLiteral("%1 with other accounts' rows").arg(r.name),
                         call.left(300) + where + QStringLiteral(" changed ") + beyond.join(','), role.label);
                if (!changedParts(mBase, sums()).isEmpty()) {
                    if (beyond.isEmpty()) {
                        mBase = sums();
                    } else {
                        ASSERT_TRUE(restore()) << call.toStdString();
                        applyRole(role);
                    }
                }
            }
        }
        c.reset();
        QStringList tally;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            tally << QStringLiteral("%1 x %2").arg(it.value()).arg(it.key());
        std::fprintf(stderr, "  routines%s: answers %s, %.1f s\n", qPrintable(where), qPrintable(tally.join(", ")),
                     mClock.elapsed() / 1000.0);
        checkLogsAndLists(role, where);
        ASSERT_TRUE(restore());
    }

    MatrixScope mScope;
    MatrixOutcome mOutcome;
    Account mAlice, mBob, mBoss;
    std::unique_ptr<sql::Connection> mRoot;
    QList<Table> mTables;
    QString mChecksum;
    Sums mSnapshot;
    Sums mBase;
    QHash<QString, std::shared_ptr<TVXDataBase>> mCheckers;
    QTemporaryDir mFiles;
    QElapsedTimer mClock;
    QSet<QString> mExampleFamilies;
};

} // namespace

MatrixOutcome runMatrix(const MatrixScope& scope)
{
    Matrix matrix(scope);
    return matrix.go();
}

} // namespace attack
