#include "store/accounts/StoreGrants.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The privileges of one grants line, split at the commas outside column lists.
QStringList privilegeParts(const QString& privileges)
{
    int depth = 0;
    QString current;
    QStringList parts;
    for (const QChar c : privileges) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current.trimmed();
    return parts;
}

} // namespace

QList<StoreGrant> parseStoreGrants(const QString& text, QString* problem)
{
    // Only names and privilege lists of these shapes reach a GRANT statement.
    static const QRegularExpression line(
        QStringLiteral("^(user|admin)\\s+((?:FUNCTION|PROCEDURE)\\s+)?(\\S+)\\s+(.+?)\\s*$"));
    static const QRegularExpression object(
        QStringLiteral("^(\\*\\.\\*|tolvanexdb\\.\\*|mysql\\.(user|user_info)|(tolvanexdb\\.)?[A-Z_]+)$"));
    static const QRegularExpression privilege(QStringLiteral("^[A-Z]+( [A-Z]+)?(\\([A-Z_]+(, ?[A-Z_]+)*\\))?$"));
    static const QLatin1String grantOption(" WITH GRANT OPTION");

    QList<StoreGrant> grants;
    const auto fail = [problem](const QString& reason) {
        if (problem)
            *problem = reason;
        return QList<StoreGrant>();
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString trimmed = lines[n].trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const auto match = line.match(trimmed);
        if (!match.hasMatch() || !object.match(match.captured(3)).hasMatch())
            return fail(QStringLiteral("grants line %1 is not of the form: role object privileges").arg(n + 1));
        StoreGrant grant;
        grant.administrator = match.captured(1) == QLatin1String("admin");
        grant.object = match.captured(3).contains(QLatin1Char('.')) ? match.captured(3)
                                                                    : QStringLiteral("tolvanexdb.") + match.captured(3);
        if (!match.captured(2).isEmpty())
            grant.object = match.captured(2).trimmed() + QLatin1Char(' ') + grant.object; // "FUNCTION tolvanexdb.X"
        grant.privileges = match.captured(4);
        if (grant.privileges.endsWith(grantOption)) {
            grant.withGrantOption = true;
            grant.privileges.chop(grantOption.size());
        }
        // An unclosed or stray parenthesis leaves a part of no known form.
        for (const QString& part : privilegeParts(grant.privileges))
            if (!privilege.match(part).hasMatch())
                return fail(QStringLiteral("grants line %1 names a privilege of an unknown form").arg(n + 1));
        grants << grant;
    }
    if (grants.isEmpty())
        return fail(QStringLiteral("the grants list is empty"));
    return grants;
}

const QList<StoreGrant>& storeGrants()
{
    static const QList<StoreGrant> grants = [] {
        QFile file(QStringLiteral(":/server/grants.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return QList<StoreGrant>();
        return parseStoreGrants(QString::fromUtf8(file.readAll()));
    }();
    return grants;
}

namespace {

// What one grants line gives, as keys the rights routine looks up before it
// revokes: "t:db.table:privilege", "c:db.table.column:privilege",
// "r:db.routine:type:privilege", "d:db" (every right on a database), "g" (global).
QStringList grantKeys(const StoreGrant& grant)
{
    QString object = grant.object.toLower();
    QString routineType;
    for (const char* type : {"function ", "procedure "})
        if (object.startsWith(QLatin1String(type))) {
            routineType = QLatin1String(type).trimmed();
            object = object.mid(qsizetype(qstrlen(type)));
        }
    if (object == QLatin1String("*.*"))
        return {QStringLiteral("g")};
    if (object.endsWith(QLatin1String(".*")))
        return {QStringLiteral("d:") + object.chopped(2)};
    QStringList privileges;
    for (const QString& part : privilegeParts(grant.privileges))
        privileges << part.toLower();
    if (grant.withGrantOption)
        privileges << QStringLiteral("grant option");
    QStringList keys;
    for (const QString& privilege : std::as_const(privileges)) {
        const qsizetype open = privilege.indexOf(QLatin1Char('('));
        if (!routineType.isEmpty()) {
            keys << QStringLiteral("r:%1:%2:%3").arg(object, routineType, privilege);
        } else if (open < 0) {
            // ALL on a table keeps every right there.
            keys << QStringLiteral("t:%1:%2").arg(object, privilege.startsWith(QLatin1String("all")) ? QStringLiteral("*")
                                                                                                   : privilege);
        } else {
            const QString name = privilege.left(open).trimmed();
            for (const QString& column : privilege.mid(open + 1).chopped(1).split(QLatin1Char(',')))
                keys << QStringLiteral("c:%1.%2:%3").arg(object, column.trimmed(), name);
        }
    }
    return keys;
}

// The privileges as the server's grant tables name them, and as REVOKE names them.
struct HeldPrivilege {
    const char* held;
    const char* revoked;
};
constexpr HeldPrivilege kTablePrivileges[] = {
    {"Select", "SELECT"},   {"Insert", "INSERT"},         {"Update", "UPDATE"},       {"Delete", "DELETE"},
    {"Create", "CREATE"},   {"Drop", "DROP"},             {"Grant", "GRANT OPTION"},  {"References", "REFERENCES"},
    {"Index", "INDEX"},     {"Alter", "ALTER"},           {"Create View", "CREATE VIEW"}, {"Show view", "SHOW VIEW"},
    {"Trigger", "TRIGGER"}, {"Delete versioning rows", "DELETE HISTORY"}};
constexpr HeldPrivilege kColumnPrivileges[] = {
    {"Select", "SELECT"}, {"Insert", "INSERT"}, {"Update", "UPDATE"}, {"References", "REFERENCES"}};
constexpr HeldPrivilege kRoutinePrivileges[] = {
    {"Execute", "EXECUTE"}, {"Alter Routine", "ALTER ROUTINE"}, {"Grant", "GRANT OPTION"}};

// Revokes, level by level, what the account holds on the store's objects and
// its role does not give: run after the grants, so that nothing the role keeps
// is ever missing, not even for a moment.
QString revokeWhatIsNotGranted(const QString& userKeys, const QString& adminKeys)
{
    const QString store = QStringLiteral("(LOWER(Db) = 'tolvanexdb' OR (LOWER(Db) = 'mysql' AND LOWER(%1) = 'user_info'))");
    const QString account = QStringLiteral("User = account_name AND Host = account_host");
    QString text;
    text += QStringLiteral("  BEGIN\n    DECLARE wanted TEXT DEFAULT CONCAT(',', '%1', IF(administrator, '%2', ''));\n")
                .arg(userKeys, adminKeys);
    const auto unless = [](const QString& set, const char* held, const QString& key) {
        return QStringLiteral("      IF FIND_IN_SET('%1', r.%2) AND LOCATE(CONCAT(',', %3, ','), wanted) = 0")
            .arg(QLatin1String(held), set, key);
    };
    // Tables.
    text += QStringLiteral("    FOR r IN (SELECT Db, Table_name, Table_priv FROM mysql.tables_priv WHERE %1 AND %2) DO\n")
                .arg(account, store.arg(QStringLiteral("Table_name")));
    for (const HeldPrivilege& p : kTablePrivileges)
        text += unless(QStringLiteral("Table_priv"), p.held,
                       QStringLiteral("'t:', LOWER(r.Db), '.', LOWER(r.Table_name), ':%1'")
                           .arg(QString::fromLatin1(p.revoked).toLower()))
                + QStringLiteral(" AND LOCATE(CONCAT(',t:', LOWER(r.Db), '.', LOWER(r.Table_name), ':*,'), wanted) = 0 "
                                 "THEN\n        EXECUTE IMMEDIATE CONCAT('REVOKE %1 ON `', r.Db, '`.`', r.Table_name, "
                                 "'` FROM ', account);\n      END IF;\n")
                      .arg(QLatin1String(p.revoked));
    text += QStringLiteral("    END FOR;\n");
    // Columns.
    text += QStringLiteral("    FOR r IN (SELECT Db, Table_name, Column_name, Column_priv FROM mysql.columns_priv WHERE "
                           "%1 AND %2) DO\n")
                .arg(account, store.arg(QStringLiteral("Table_name")));
    for (const HeldPrivilege& p : kColumnPrivileges)
        text += unless(QStringLiteral("Column_priv"), p.held,
                       QStringLiteral("'c:', LOWER(r.Db), '.', LOWER(r.Table_name), '.', LOWER(r.Column_name), ':%1'")
                           .arg(QString::fromLatin1(p.revoked).toLower()))
                + QStringLiteral(" THEN\n        EXECUTE IMMEDIATE CONCAT('REVOKE %1 (`', r.Column_name, '`) ON `', r.Db, "
                                 "'`.`', r.Table_name, '` FROM ', account);\n      END IF;\n")
                      .arg(QLatin1String(p.revoked));
    text += QStringLiteral("    END FOR;\n");
    // Routines.
    text += QStringLiteral("    FOR r IN (SELECT Db, Routine_name, Routine_type, Proc_priv FROM mysql.procs_priv WHERE "
                           "%1 AND LOWER(Db) = 'tolvanexdb') DO\n")
                .arg(account);
    for (const HeldPrivilege& p : kRoutinePrivileges)
        text += unless(QStringLiteral("Proc_priv"), p.held,
                       QStringLiteral("'r:', LOWER(r.Db), '.', LOWER(r.Routine_name), ':', LOWER(r.Routine_type), ':%1'")
                           .arg(QString::fromLatin1(p.revoked).toLower()))
                + QStringLiteral(" THEN\n        EXECUTE IMMEDIATE CONCAT('REVOKE %1 ON ', r.Routine_type, ' `', r.Db, "
                                 "'`.`', r.Routine_name, '` FROM ', account);\n      END IF;\n")
                      .arg(QLatin1String(p.revoked));
    text += QStringLiteral("    END FOR;\n");
    // The store's database as a whole.
    text += QStringLiteral("    FOR r IN (SELECT Db, Grant_priv FROM mysql.db WHERE %1 AND LOWER(Db) = 'tolvanexdb') DO\n"
                           "      IF LOCATE(CONCAT(',d:', LOWER(r.Db), ','), wanted) = 0 THEN\n"
                           "        EXECUTE IMMEDIATE CONCAT('REVOKE ALL PRIVILEGES ON `', r.Db, '`.* FROM ', account);\n"
                           "        IF r.Grant_priv = 'Y' THEN\n"
                           "          EXECUTE IMMEDIATE CONCAT('REVOKE GRANT OPTION ON `', r.Db, '`.* FROM ', account);\n"
                           "        END IF;\n"
                           "      END IF;\n"
                           "    END FOR;\n")
                .arg(account);
    text += QStringLiteral("  END;\n");
    return text;
}

} // namespace

QString storeGrantRoutineText()
{
    // The statements run inside the rights routine, whose variables
    // `account` (the quoted account), `account_name`, `account_host` and
    // `administrator` they use. Objects and privileges passed the parser's
    // patterns, so they hold no quotes. Grants come first, revokes of what the
    // role does not give after them.
    QString userPart;
    QString adminPart;
    QString userKeys;
    QString adminKeys;
    QString columnGrants;
    for (const StoreGrant& grant : storeGrants()) {
        const QString statement =
            QStringLiteral("EXECUTE IMMEDIATE CONCAT('GRANT %1 ON %2 TO ', account%3);\n")
                .arg(grant.privileges, grant.object,
                     grant.withGrantOption ? QStringLiteral(", ' WITH GRANT OPTION'") : QString());
        QString keys;
        for (const QString& key : grantKeys(grant))
            keys += key + QLatin1Char(',');
        // Revoking a table's privilege takes the same privilege on its columns too.
        if (grant.privileges.contains(QLatin1Char('(')))
            columnGrants += (grant.administrator ? QStringLiteral("  IF administrator THEN ") : QStringLiteral("  "))
                            + statement.trimmed()
                            + (grant.administrator ? QStringLiteral(" END IF;\n") : QStringLiteral("\n"));
        if (grant.administrator) {
            adminPart += QStringLiteral("    ") + statement;
            adminKeys += keys;
        } else {
            userPart += QStringLiteral("  ") + statement;
            userKeys += keys;
        }
    }
    if (userPart.isEmpty())
        return userPart;
    if (!adminPart.isEmpty())
        userPart += QStringLiteral("  IF administrator THEN\n") + adminPart + QStringLiteral("  END IF;\n");
    return userPart + revokeWhatIsNotGranted(userKeys, adminKeys) + columnGrants;
}

bool storeGrantsReachEverywhere()
{
    for (const StoreGrant& grant : storeGrants())
        if (grantKeys(grant).contains(QStringLiteral("g")))
            return true;
    return false;
}
