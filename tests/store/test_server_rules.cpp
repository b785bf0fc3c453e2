// The server's write rules: an ordinary account's own connection, used as a
// plain mariadb client would use it, is refused what the client refuses; every
// permission word and prevail flag gets the client's answer from the server;
// the client with the rights still writes, and a refusal reaches it as such.
#include "model/TVXUID.h"
#include "store/accounts/PermissionRules.h"
#include "support/RecordFixture.h"

#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

using namespace teststore;

namespace {

const QString G2 = QStringLiteral("00000000000000A2");   // bob's group, not alice's
const QString GNew = QStringLiteral("00000000000000A9");
const QString TNew = QStringLiteral("00000000000000C9");
const QString R1 = QStringLiteral("00000000000000B1");   // G1
const QString R2 = QStringLiteral("00000000000000B2");   // G2
const QString RNew = QStringLiteral("00000000000000B9");
const QString GScratch = QStringLiteral("00000000000000A8");
const QString TScratch = QStringLiteral("00000000000000C8");
const QString kMissing = QStringLiteral("00000000000000FF"); // no row anywhere

constexpr int kErrNoReferencedRow = 1452;
constexpr int kErrTableDenied = 1142;
constexpr int kErrColumnDenied = 1143;
constexpr int kErrValueTooLong = 45026;
constexpr int kErrTableRefused = 1142;
constexpr int kErrDuplicateKey = 1062;
constexpr int kErrNoRowChanged = 45021;
constexpr int kErrOverLimit = 45030;

// The record routines as a plain client would call them. A replace goes
// inside a transaction (asEdit).
QString addCall(const QString& record, const QString& group, const QString& type = QStringLiteral("00000000000000C1"))
{
    return QStringLiteral("CALL TVX_ADD_RECORD(0, NULL, '%1', '%2', '%3', '', '', '', '', '', '', '', '', '', '', NULL, "
                          "0, 0, 0, 0, 0, '', '', '', '', '', '', '', '', '', '', 'Add Record', 'Tolvan Id', '', NULL, "
                          "NULL, NULL, NULL, 20)")
        .arg(record, group, type);
}

QString replaceCall(const QString& record, const QString& group, const QString& field1,
                    const QString& type = QStringLiteral("00000000000000C1"))
{
    return QStringLiteral("CALL TVX_REPLACE_RECORD('%1', '%2', '%3', %4, '', '', '', '', '', '', '', '', '', NULL, 0, 0, "
                          "0, 0, 0, '', '', '', '', '', '', '', '', '', '', 'Replace Record', 'Tolvan Id', 'x', "
                          "'2020-01-01 00:00:00', 'alice', 'alice-pc', NULL, 20)")
        .arg(record, group, type, field1);
}

QString deleteCall(const QString& record)
{
    return "CALL TVX_DELETE_RECORD(0, NULL, '" + record + "', 'Delete Record', '', '', '', '', '')";
}

QString attachCall(const QString& record)
{
    return "CALL TVX_PUT_ATTACHMENT('" + record + "', x'01', x'01', x'01')";
}

QString recordRow(const QString& record)
{
    return rootQueryValue("SELECT CONCAT(GROUPUID, HEX(FIELD1), IFNULL(HEX(NOTE), '-')) FROM tolvanexdb.RECORDROWS "
                          "WHERE RECORDID='" + record + "'");
}

class ServerRules : public RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        seed->group(G2, "Servers", 7, true);
        seed->member(bobID, G2);
        SeedRecord r1;
        r1.uid = R1;
        r1.groupUID = G1;
        r1.typeUID = T1;
        r1.values = {"bank"};
        seed->record(r1);
        SeedRecord r2 = r1;
        r2.uid = R2;
        r2.groupUID = G2;
        r2.values = {"db"};
        seed->record(r2);
        root = rootConnection();
        root->setSchema("tolvanexdb");
        ASSERT_EQ(logInAndLoad(alice), kTVXDone);
        ASSERT_EQ(as("SET autocommit=1"), 0);
    }

    // A statement on alice's own server account, as a plain client sends it.
    int as(const QString& statement) { return settled(*alice.connection(), statement); }
    // A record routine that began its own transaction leaves it for the
    // client's commit: committed here as the client commits it.
    static int settled(sql::Connection& connection, const QString& statement)
    {
        const int code = refusalOf(connection, statement);
        if (statement.startsWith("CALL TVX_ADD_RECORD(") || statement.startsWith("CALL TVX_DELETE_RECORD(")
            || statement.startsWith("CALL TVX_COUNT_VIEW("))
            EXPECT_EQ(refusalOf(connection, code == 0 ? "COMMIT" : "ROLLBACK"), 0);
        return code;
    }
    // An edit through its routine, in a transaction of its own.
    static int editOn(sql::Connection& connection, const QString& record, const QString& group,
                      const QString& field1, const QString& type = T1)
    {
        EXPECT_EQ(refusalOf(connection, "START TRANSACTION"), 0);
        const int code = refusalOf(connection, replaceCall(record, group, field1, type));
        EXPECT_EQ(refusalOf(connection, code == 0 ? "COMMIT" : "ROLLBACK"), 0);
        return code;
    }
    int asEdit(const QString& record, const QString& group, const QString& field1, const QString& type = T1)
    {
        return editOn(*alice.connection(), record, group, field1, type);
    }
    void asRoot(const QString& statement) { ASSERT_EQ(refusalOf(*root, statement), 0) << statement.toStdString(); }

    void setUserWords(int group, int type, int record)
    {
        asRoot(QStringLiteral("UPDATE USERTABLE SET GROUPPERMISSION=%1, TYPEPERMISSION=%2, RECORDPERMISSION=%3 "
                              "WHERE USERID='%4'")
                   .arg(group)
                   .arg(type)
                   .arg(record)
                   .arg(aliceID));
    }

    static QString value(const QString& query) { return rootQueryValue(query); }

    // An ordinary account's own writes of groups, types and their lists are
    // refused by the server: for want of the right to write the table at
    // all, or by the store's rule.
    static bool refused(int code)
    {
        return code == kErrPermissionRefused || code == kErrTableDenied || code == kErrColumnDenied;
    }
    // A write routine's call as a plain client sends it: committed when it
    // went through, rolled back when not; the call's answer.
    static int call(sql::Connection& connection, const QString& text)
    {
        const int code = refusalOf(connection, text);
        refusalOf(connection, code == 0 ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        return code;
    }
    int callAs(const QString& text) { return call(*alice.connection(), text); }
    // The calls the group and type sheets make, with the session's own log row.
    static QString addGroupCall(const QString& uid, const QString& user, const QString& members = "[]",
                                const QString& subGroups = "[]")
    {
        return "CALL TVX_ADD_GROUP(0, NULL, '" + uid + "', x'01', 7, 1, '" + members + "', '" + subGroups
               + "', 'Add Group', '', '', '', '" + user + "', '')";
    }
    static QString replaceGroupCall(const QString& uid, const QString& user, const QString& members,
                                    const QString& name = "03", int word = 7)
    {
        return "CALL TVX_REPLACE_GROUP('" + uid + "', x'" + name + "', " + QString::number(word) + ", 1, '" + members
               + "', '[]', 'Edit Group', '', '', '', '" + user + "', '')";
    }
    static QString deleteGroupCall(const QString& uid, const QString& user)
    {
        return "CALL TVX_DELETE_GROUP(0, NULL, '" + uid + "', '" + kUnfiledUID + "', 'Delete Group', '', '', '', '"
               + user + "', '')";
    }
    static QString listsCall(const QString& uid, const QString& members, const QString& subGroups = "[]")
    {
        return "CALL TVX_WRITE_GROUP_LISTS('" + uid + "', '" + members + "', '" + subGroups + "')";
    }
    static QString addTypeCall(const QString& uid, const QString& user)
    {
        return "CALL TVX_ADD_TYPE(0, NULL, '" + uid + "', x'01', 31, 0, x'01', x'01', x'01', x'01', x'01', x'01', "
               "x'01', x'01', x'01', x'01', 'Add Type', '', '', '', '" + user + "', '')";
    }
    static QString replaceTypeCall(const QString& uid, const QString& user)
    {
        return "CALL TVX_REPLACE_TYPE('" + uid + "', x'03', 31, 0, x'01', x'01', x'01', x'01', x'01', x'01', x'01', "
               "x'01', x'01', x'01', 'Edit Type', '', '', '', '" + user + "', '')";
    }
    static QString deleteTypeCall(const QString& uid, const QString& user)
    {
        return "CALL TVX_DELETE_TYPE(0, NULL, '" + uid + "', 'Delete Type', '', '', '', '" + user + "', '')";
    }
    // An edit's call inside the transaction its caller began.
    int editAs(sql::Connection& connection, const QString& text)
    {
        refusalOf(connection, QStringLiteral("START TRANSACTION"));
        return call(connection, text);
    }
    static QString insertRecord(const QString& uid, const QString& group, const QString& type = T1)
    {
        return QStringLiteral("INSERT INTO RECORDTABLE (RECORDID, TYPEUID, GROUPUID) VALUES ('%1', '%2', '%3')")
            .arg(uid, type, group);
    }

    static std::shared_ptr<BMGroup> makeGroup(const QString& uid, const QString& name, const QStringList& members,
                                              const QStringList& subGroups)
    {
        auto group = std::make_shared<BMGroup>();
        group->setMGroupUID(uid);
        group->setMGroupName(name);
        group->setMUserMembersArray(members);
        group->setMSubGroupsUID(subGroups);
        group->setMRecordLevelPermissions(kPermissionAdd | kPermissionEdit);
        return group;
    }

    static std::shared_ptr<TVXType> makeType(const QString& uid, const QString& name)
    {
        auto type = std::make_shared<TVXType>();
        type->setMTypeUID(uid);
        type->setMTypeName(name);
        for (int i = 0; i < kNumberOfFields; ++i)
            type->setFieldAtIndex(i, QStringLiteral("Field %1").arg(i + 1));
        return type;
    }

    std::unique_ptr<sql::Connection> root;
};

} // namespace

TEST_F(ServerRules, RecordsOutsideTheAccountsGroupsAreRefusedAndStayAsTheyWere)
{
    const QString before = value("SELECT HEX(FIELD1) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R2 + "'");
    // No statement of hers writes the records or their parts straight.
    for (const QString& statement :
         {"DELETE FROM RECORDTABLE WHERE RECORDID='" + R2 + "'", "UPDATE RECORDTABLE SET FIELD1=x'00' WHERE RECORDID='" + R2 + "'",
          insertRecord(RNew, G2), "INSERT IGNORE INTO RECORDTABLE (RECORDID, TYPEUID, GROUPUID) VALUES ('" + RNew + "', '" + T1 + "', '" + G2 + "')",
          "UPDATE RECORDTABLE SET GROUPUID='" + G2 + "' WHERE RECORDID='" + R1 + "'",
          "REPLACE INTO ATTACHMENTTABLE VALUES ('" + R2 + "', x'01', x'01', x'01')",
          "REPLACE INTO CUSTOMTYPETABLE (RECORDID) VALUES ('" + R2 + "')"})
        EXPECT_EQ(as(statement), kErrTableRefused) << statement.toStdString();
    // Through the routines: a record of a group she is not in is not there
    // for her to change; one she may not add there is refused.
    EXPECT_EQ(as(deleteCall(R2)), kErrNoRowChanged);
    EXPECT_EQ(asEdit(R2, G2, "x'00'"), kErrNoRowChanged);
    EXPECT_EQ(asEdit(R2, G1, "x'00'"), kErrNoRowChanged);
    EXPECT_EQ(as(addCall(RNew, G2)), kErrPermissionRefused);
    EXPECT_EQ(asEdit(R1, G2, "x'00'"), kErrPermissionRefused);
    EXPECT_EQ(as(attachCall(R2)), kErrNoRowChanged);
    EXPECT_EQ(as("CALL TVX_PUT_CUSTOM_TYPE('" + R2 + "', 1, 0, '', '', '', '', '', '', '', '', '', '')"), kErrNoRowChanged);
    // Another user's personal group is that user's alone.
    asRoot(QStringLiteral("INSERT INTO GROUPTABLE VALUES ('%1', x'01', 7, 1)").arg(bobID));
    EXPECT_EQ(as(addCall(RNew, bobID)), kErrPermissionRefused);

    EXPECT_EQ(value("SELECT CONCAT(GROUPUID, HEX(FIELD1)) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R2 + "'"),
              G2 + before);
    EXPECT_EQ(value("SELECT GROUPUID FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R1 + "'"), G1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE"), "2");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.ATTACHMENTTABLE"), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.CUSTOMTYPETABLE"), "0");
}

TEST_F(ServerRules, WithinItsGroupsTheRecordWordDecidesButAViewIsEveryViewers)
{
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=0 WHERE UID='" + G1 + "'");
    EXPECT_EQ(as(addCall(RNew, G1)), kErrPermissionRefused);
    EXPECT_EQ(asEdit(R1, G1, "x'00'"), kErrPermissionRefused);
    EXPECT_EQ(asEdit(R1, G1, "x'00'", kUnfiledUID), kErrPermissionRefused);
    EXPECT_EQ(as(deleteCall(R1)), kErrPermissionRefused);
    EXPECT_EQ(as("CALL TVX_COUNT_VIEW('" + R1 + "')"), 0);
    EXPECT_EQ(value("SELECT VIEWCOUNT FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R1 + "'"), "1");
    // A record of a group alice does not see is not hers to count either.
    EXPECT_EQ(as("CALL TVX_COUNT_VIEW('" + R2 + "')"), 0);
    EXPECT_EQ(value("SELECT VIEWCOUNT FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R2 + "'"), "0");

    // The unfiled group and her own personal group are open to her, by her own word
    // and by the personal group's.
    setUserWords(7, 7, 1);
    asRoot(QStringLiteral("INSERT INTO GROUPTABLE VALUES ('%1', x'01', 7, 1)").arg(aliceID));
    EXPECT_EQ(as(addCall(RNew, kUnfiledUID)), 0);
    EXPECT_EQ(asEdit(RNew, kUnfiledUID, "x'00'"), kErrPermissionRefused);
    // Out of the unfiled group takes the edit bit there, which her word lacks.
    EXPECT_EQ(asEdit(RNew, aliceID, "''"), kErrPermissionRefused);
    setUserWords(7, 7, 3);
    EXPECT_EQ(asEdit(RNew, aliceID, "''"), 0);
    setUserWords(7, 7, 1);
    EXPECT_EQ(asEdit(RNew, aliceID, "x'00'"), 0);
    EXPECT_EQ(as(deleteCall(RNew)), 0);
}

// Every record word of the group, of the user and the prevail flag, through
// the client's rule and through the server's routines.
TEST_F(ServerRules, EveryRecordWordAndPrevailFlagGetTheClientsAnswer)
{
    BMGroup group;
    int cases = 0;
    for (bool prevails : {false, true})
        for (uint16_t groupWord = 0; groupWord < 8; ++groupWord)
            for (uint16_t userWord = 0; userWord < 8; ++userWord) {
                asRoot(QStringLiteral("UPDATE GROUPTABLE SET RECORDPERMISSION=%1, GROUPPERMISSIONPREVAILS=%2 "
                                      "WHERE UID='%3'")
                           .arg(groupWord)
                           .arg(prevails ? 1 : 0)
                           .arg(G1));
                setUserWords(0, 0, userWord);
                group.setMRecordLevelPermissions(groupWord);
                group.setMPreferencePermissions(prevails);
                const uint16_t word = storerules::recordPermissionsInGroup(&group, userWord);
                const auto where = [&] {
                    return ::testing::Message() << "group word " << groupWord << ", user word " << userWord
                                                << (prevails ? ", group prevails" : "");
                };

                const int added = as(addCall(RNew, G1));
                EXPECT_EQ(added == 0, (word & kPermissionAdd) != 0) << where() << ": add";
                asRoot("DELETE FROM RECORDTABLE WHERE RECORDID='" + RNew + "'");
                const int edited = asEdit(R1, G1, QStringLiteral("'%1'").arg(cases));
                EXPECT_EQ(edited == 0, (word & kPermissionEdit) != 0) << where() << ": edit";
                const int attached = as(attachCall(R1));
                EXPECT_EQ(attached == 0, (word & (kPermissionAdd | kPermissionEdit)) != 0) << where() << ": attach";
                const int deleted = as(deleteCall(R1));
                EXPECT_EQ(deleted == 0, (word & kPermissionDelete) != 0) << where() << ": delete";
                for (int code : {added, edited, attached, deleted})
                    EXPECT_TRUE(code == 0 || code == kErrPermissionRefused) << where() << ": error " << code;
                if (deleted == 0)
                    asRoot(insertRecord(R1, G1));
                asRoot("DELETE FROM ATTACHMENTTABLE");
                ++cases;
            }
    EXPECT_EQ(cases, 128);
}

// The user's group and type words, for every change the group and type
// sheets make, through the client's rule and the server's.
TEST_F(ServerRules, EveryGroupAndTypeWordGetsTheClientsAnswer)
{
    for (uint16_t word = 0; word < 8; ++word) {
        setUserWords(word, word, 7);
        asRoot(QStringLiteral("INSERT INTO GROUPTABLE VALUES ('%1', x'02', 0, 0)").arg(GScratch));
        asRoot(QStringLiteral("INSERT INTO USERGROUPTABLE VALUES ('%1', '%2')").arg(GScratch, aliceID));
        asRoot(QStringLiteral("INSERT INTO TYPETABLE (UID, NAME) VALUES ('%1', x'02')").arg(TScratch));
        const auto expect = [&](int code, uint16_t bits, const char* what) {
            EXPECT_EQ(code == 0, storerules::userWordAllows(word, bits)) << "word " << word << ": " << what;
            EXPECT_TRUE(code == 0 || code == kErrPermissionRefused) << "word " << word << ": " << what;
        };
        expect(callAs(addGroupCall(GNew, "alice")), kPermissionAdd, "add a group");
        expect(editAs(*alice.connection(), replaceGroupCall(G1, "alice", "[\"" + aliceID + "\", \"" + bobID + "\"]")),
               kPermissionEdit, "rename a group");
        expect(callAs(deleteGroupCall(GScratch, "alice")), kPermissionDelete, "delete a group");
        // The group sheet rewrites the lists of a group it edits.
        expect(callAs(listsCall(G1, "[\"" + aliceID + "\"]")), kPermissionEdit, "remove a member");
        expect(callAs(listsCall(G1, "[\"" + aliceID + "\", \"" + bobID + "\"]", "[\"" + G2 + "\"]")),
               kPermissionEdit, "add a member and a sub-group");
        expect(callAs(addTypeCall(TNew, "alice")), kPermissionAdd, "add a type");
        expect(editAs(*alice.connection(), replaceTypeCall(T1, "alice")), kPermissionEdit, "rename a type");
        expect(callAs(deleteTypeCall(TScratch, "alice")), kPermissionDelete, "delete a type");
        // Nor a way round the routines.
        EXPECT_TRUE(refused(as(QStringLiteral("INSERT INTO GROUPTABLE VALUES ('%1', x'01', 7, 1)").arg(GNew))));
        EXPECT_TRUE(refused(as("INSERT IGNORE INTO USERGROUPTABLE (GROUPID, USERID) VALUES ('" + G1 + "', '" + bobID
                               + "')")));
        EXPECT_TRUE(refused(as(QStringLiteral("INSERT INTO TYPETABLE (UID, NAME) VALUES ('%1', x'01')").arg(TNew))));
        for (const QString& undo : QStringList{"DELETE FROM GROUPTABLE WHERE UID IN ('" + GNew + "', '" + GScratch + "')",
              "DELETE FROM TYPETABLE WHERE UID IN ('" + TNew + "', '" + TScratch + "')",
              "DELETE FROM GROUPSUBGROUPTABLE", "INSERT IGNORE INTO USERGROUPTABLE VALUES ('" + G1 + "', '" + bobID + "')",
              "INSERT IGNORE INTO USERGROUPTABLE VALUES ('" + G1 + "', '" + aliceID + "')"})
            asRoot(undo);
    }
}

TEST_F(ServerRules, GroupsAndTypesWithoutTheBitsKeepTheirNamesAndRecords)
{
    setUserWords(0, 0, 7);
    const QString names = "SELECT CONCAT(HEX(g.NAME), HEX(t.NAME)) FROM tolvanexdb.GROUPTABLE g, tolvanexdb.TYPETABLE t "
                          "WHERE g.UID='" + G1 + "' AND t.UID='" + T1 + "'";
    const QString before = value(names);
    EXPECT_TRUE(refused(as("UPDATE GROUPTABLE SET NAME=x'00' WHERE UID='" + G1 + "'")));
    EXPECT_TRUE(refused(as("UPDATE TYPETABLE SET NAME=x'00' WHERE UID='" + T1 + "'")));
    EXPECT_TRUE(refused(as("DELETE FROM GROUPTABLE WHERE UID='" + G2 + "'")));
    EXPECT_TRUE(refused(as("DELETE FROM TYPETABLE WHERE UID='" + T1 + "'")));
    // Joining another's group is a change of its member list.
    EXPECT_TRUE(refused(as("INSERT INTO USERGROUPTABLE (GROUPID, USERID) VALUES ('" + G2 + "', '" + aliceID + "')")));
    EXPECT_EQ(value(names), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE"), "2");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + G2 + "'"), "1");
    // Nor through the routines.
    EXPECT_EQ(editAs(*alice.connection(), replaceGroupCall(G1, "alice", "[\"" + aliceID + "\"]", "00")),
              kErrPermissionRefused);
    EXPECT_EQ(editAs(*alice.connection(), replaceTypeCall(T1, "alice")), kErrPermissionRefused);
    EXPECT_EQ(callAs(deleteGroupCall(G1, "alice")), kErrPermissionRefused);
    EXPECT_EQ(callAs(deleteTypeCall(T1, "alice")), kErrPermissionRefused);
    EXPECT_EQ(callAs(listsCall(G2, "[\"" + aliceID + "\"]")), kErrPermissionRefused);
    EXPECT_EQ(value(names), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + G1 + "'"), "2");
}

TEST_F(ServerRules, RowsThatBreakTheStoresLinksAreRefusedWhateverTheForeignKeySetting)
{
    for (sql::Connection* connection : {alice.connection(), root.get()}) {
        const bool plain = connection == alice.connection(); // through the routines
        ASSERT_EQ(refusalOf(*connection, "SET FOREIGN_KEY_CHECKS=0"), 0);
        EXPECT_EQ(refusalOf(*connection, plain ? addCall(RNew, kMissing) : insertRecord(RNew, kMissing)),
                  kErrNoReferencedRow);
        EXPECT_EQ(refusalOf(*connection, plain ? addCall(RNew, G1, kMissing) : insertRecord(RNew, G1, kMissing)),
                  kErrNoReferencedRow);
        if (plain)
            EXPECT_EQ(editOn(*connection, R1, kMissing, "''"), kErrNoReferencedRow);
        else
            EXPECT_EQ(refusalOf(*connection, "UPDATE RECORDTABLE SET GROUPUID='" + kMissing + "' WHERE RECORDID='" + R1 + "'"),
                      kErrNoReferencedRow);
        // The lists are written through the routines, which hold the checks on.
        const int listLink = connection == root.get() ? kErrNoReferencedRow : kErrTableDenied;
        EXPECT_EQ(refusalOf(*connection, "INSERT INTO USERGROUPTABLE (GROUPID, USERID) VALUES ('" + kMissing + "', '"
                                           + aliceID + "')"),
                  listLink);
        EXPECT_EQ(refusalOf(*connection, "INSERT INTO GROUPSUBGROUPTABLE VALUES ('" + kMissing + "', '" + G1 + "')"),
                  listLink);
        EXPECT_EQ(refusalOf(*connection, listsCall(kMissing, "[\"" + aliceID + "\"]")), kErrNoReferencedRow);
        if (plain)
            EXPECT_EQ(refusalOf(*connection, attachCall(kMissing)), kErrNoRowChanged);
        else
            EXPECT_EQ(refusalOf(*connection, "INSERT INTO ATTACHMENTTABLE VALUES ('" + kMissing + "', x'01', x'01', x'01')"),
                      kErrNoReferencedRow);
        ASSERT_EQ(refusalOf(*connection, "SET FOREIGN_KEY_CHECKS=1"), 0);
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + RNew + "' OR GROUPUID='" + kMissing
                    + "'"),
              "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + kMissing + "'"), "0");
}

TEST_F(ServerRules, AnAdministratorIsNotHeldToTheBits)
{
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    asRoot("UPDATE USERTABLE SET GROUPPERMISSION=0, TYPEPERMISSION=0, RECORDPERMISSION=0 WHERE USERNAME='boss'");
    sql::Connection& plain = *boss.connection();
    ASSERT_EQ(refusalOf(plain, "SET autocommit=1"), 0);
    EXPECT_EQ(refusalOf(plain, "UPDATE RECORDTABLE SET FIELD1=x'00' WHERE RECORDID='" + R2 + "'"), 0);
    EXPECT_EQ(refusalOf(plain, "INSERT INTO USERGROUPTABLE (GROUPID, USERID) VALUES ('" + G2 + "', '" + aliceID + "')"), 0);
    EXPECT_EQ(refusalOf(plain, "DELETE FROM GROUPTABLE WHERE UID='" + G2 + "'"), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R2 + "'"), "0");
}

TEST_F(ServerRules, TheClientWithTheRightsStillWrites)
{
    auto record = newRecord(alice, {"mail"});
    ASSERT_EQ(alice.addRecord(record), kTVXDone);
    record->setMValue1(QStringLiteral("mail 2"));
    EXPECT_EQ(alice.replaceRecord(record), kTVXDone);
    EXPECT_EQ(alice.deleteRecord(record), kTVXDone);

    ASSERT_EQ(alice.addGroup(makeGroup(GNew, "Legal", {bobID}, {G1})), kTVXDone);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + GNew + "'"), "2");
    EXPECT_EQ(alice.updateGroup(makeGroup(GNew, "Legal & Tax", {aliceID}, {})), kTVXDone);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(USERID) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + GNew + "'"), aliceID);
    EXPECT_EQ(alice.deleteGroup(*alice.caches().mGroups().value(GNew)), kTVXDone);

    ASSERT_EQ(alice.addType(makeType(TNew, "Server")), kTVXDone);
    EXPECT_EQ(alice.updateType(makeType(TNew, "Host")), kTVXDone);
    EXPECT_EQ(alice.deleteType(*alice.caches().mTypes().value(TNew)), kTVXDone);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPTABLE WHERE UID='" + GNew + "'"), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.TYPETABLE WHERE UID='" + TNew + "'"), "0");
}

// Bits taken away after the client read them: the server's refusal is a
// refusal, not a stale copy to reload, and nothing is stored.
TEST_F(ServerRules, ARefusedWriteReachesTheClientAsARefusalAndStoresNothing)
{
    auto record = newRecord(alice, {"mail"});
    ASSERT_EQ(alice.addRecord(record), kTVXDone);
    const QString id = record->mRecordUID();
    const QString stored = value("SELECT HEX(FIELD1) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + id + "'");
    setUserWords(0, 0, 0);
    EXPECT_EQ(alice.updateGroup(makeGroup(G1, "Renamed", {aliceID, bobID}, {})), kTVXPermissionRefused);
    EXPECT_EQ(alice.deleteType(*alice.caches().mTypes().value(T1)), kTVXPermissionRefused);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.TYPETABLE WHERE UID='" + T1 + "'"), "1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + G1 + "'"), "2");

    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=0 WHERE UID='" + G1 + "'");
    record->setMValue1(QStringLiteral("changed"));
    EXPECT_EQ(alice.replaceRecord(record), kTVXPermissionRefused);
    EXPECT_EQ(alice.deleteRecord(record), kTVXPermissionRefused);
    EXPECT_EQ(alice.addRecord(newRecord(alice, {"other"})), kTVXPermissionRefused);
    EXPECT_EQ(value("SELECT HEX(FIELD1) FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + id + "'"), stored);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE GROUPUID='" + G1 + "'"), "2");
}

TEST_F(ServerRules, UpgradingTheSchemaPutsBackTheRulesAndARerunReplacesThem)
{
    const QString triggerCount = QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                                                "TRIGGER_SCHEMA='tolvanexdb' AND TRIGGER_NAME LIKE 'TVX\\_%'");
    const QString installed = value(triggerCount);
    const QString linkTargets = QStringLiteral("SELECT GROUP_CONCAT(CONSTRAINT_NAME, '>', REFERENCED_TABLE_NAME ORDER BY "
                                               "CONSTRAINT_NAME) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                               "WHERE CONSTRAINT_SCHEMA='tolvanexdb'");
    const QString links = value(linkTargets);
    EXPECT_TRUE(links.contains("RECORD_GROUP_FK>tvxgroupkeys")) << links.toStdString();
    // A store made before the key tables names the rows in its links; a run
    // that stopped halfway left a link dropped and a key table gone.
    asRoot("SET FOREIGN_KEY_CHECKS=0");
    asRoot("ALTER TABLE RECORDROWS DROP FOREIGN KEY RECORD_GROUP_FK");
    asRoot("ALTER TABLE RECORDROWS ADD CONSTRAINT RECORD_GROUP_FK FOREIGN KEY (GROUPUID) REFERENCES GROUPTABLE (UID) "
           "ON DELETE CASCADE ON UPDATE CASCADE");
    asRoot("ALTER TABLE USERGROUPTABLE DROP FOREIGN KEY USERGROUP_USER_FK");
    asRoot("DROP TABLE TVXTYPEKEYS");
    asRoot("SET FOREIGN_KEY_CHECKS=1");
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=0 WHERE UID='" + G1 + "'");
    asRoot("DROP TRIGGER TVX_RECORD_DELETE");
    asRoot("DROP PROCEDURE TVX_DELETE_RECORD");
    EXPECT_NE(as(deleteCall(R1)), 0) << "the routine was not gone";
    asRoot("DROP PROCEDURE TVX_WRITE_GROUP_LISTS");
    asRoot("DROP VIEW RECENTLYADDEDKEYS");
    // The first run says what it put back; a rerun finds nothing to do.
    const StoreResult upgraded = TVXStoreCreator(rootConnection()).upgradeSchema();
    ASSERT_TRUE(upgraded.ok) << upgraded.message.toStdString();
    for (const char* back : {"put back the missing routines", "TVX_WRITE_GROUP_LISTS", "TVX_DELETE_RECORD",
                             "put back the missing triggers TVX_RECORD_DELETE",
                             "put back the missing views RECENTLYADDEDKEYS"})
        EXPECT_TRUE(upgraded.message.contains(QLatin1String(back))) << upgraded.message.toStdString();
    const StoreResult rerun = TVXStoreCreator(rootConnection()).upgradeSchema();
    ASSERT_TRUE(rerun.ok) << rerun.message.toStdString();
    EXPECT_EQ(rerun.message, QStringLiteral("The store's tables are up to date."));
    // Its right went with it: granted again, as the store tool's upgrade does.
    ASSERT_TRUE(TVXStoreCreator(rootConnection()).upgradeGrants().ok);
    EXPECT_EQ(as(deleteCall(R1)), kErrPermissionRefused);
    EXPECT_EQ(value(triggerCount), installed); // replaced, not added twice
    EXPECT_EQ(value(linkTargets), links);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.TVXTYPEKEYS"), value("SELECT COUNT(*) FROM tolvanexdb.TYPETABLE"));
    // The links hold and cascade as before.
    EXPECT_EQ(refusalOf(*root, insertRecord(RNew, G1, kMissing)), kErrNoReferencedRow);
    asRoot("DELETE FROM TYPETABLE WHERE UID='" + T1 + "'");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE TYPEUID='" + T1 + "'"), "0");
}

namespace {

const QString G3 = QStringLiteral("00000000000000A3");   // alice's alone
const QString R3 = QStringLiteral("00000000000000B3");   // G3, with its parts
const QString RP = QStringLiteral("00000000000000B4");   // alice's personal record

// Membership decides: bob holds every bit and a plain connection of his own,
// alice a group of her own and a personal group with a record in each.
class MembershipRules : public ServerRules {
protected:
    void SetUp() override
    {
        ServerRules::SetUp();
        seed->group(G3, "Alice only", 7, true);
        seed->member(aliceID, G3);
        seed->group(aliceID, "Personal-alice", 7, true);
        for (const auto& [uid, group] : {std::pair{R3, G3}, std::pair{RP, aliceID}}) {
            SeedRecord r;
            r.uid = uid;
            r.groupUID = group;
            r.typeUID = T1;
            r.values = {"secret"};
            r.hasCustomField = true;
            r.hasAttachment = true;
            seed->record(r);
            seed->customType(uid, 12, 0, {"Host"});
            seed->attachment(uid, "key.txt", "pass-key-16chars");
        }
        asRoot("UPDATE USERTABLE SET GROUPPERMISSION=7, TYPEPERMISSION=7, RECORDPERMISSION=7 WHERE USERID='" + bobID
               + "'");
        ASSERT_EQ(logInAndLoad(bob, "bob", "bob-pw"), kTVXDone);
        ASSERT_EQ(asBob("SET autocommit=1"), 0);
    }

    int asBob(const QString& statement) { return settled(*bob.connection(), statement); }
    static QString members(const QString& group)
    {
        return value("SELECT GROUP_CONCAT(USERID ORDER BY USERID) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='"
                     + group + "'");
    }
    static QString groupRow(const QString& group)
    {
        return value("SELECT CONCAT(HEX(NAME), RECORDPERMISSION, GROUPPERMISSIONPREVAILS) FROM tolvanexdb.GROUPTABLE "
                     "WHERE UID='" + group + "'");
    }
    static QString records() { return value("SELECT GROUP_CONCAT(RECORDID ORDER BY RECORDID) FROM tolvanexdb.RECORDTABLE"); }
    static QString insertMember(const QString& group, const QString& user)
    {
        return "INSERT INTO USERGROUPTABLE (GROUPID, USERID) VALUES ('" + group + "', '" + user + "')";
    }

    // bob holds a locking read open while alice adds, edits and deletes a
    // record in a group they share, in one of her own and in her personal
    // group, and makes a group with both as members and a type: a save that
    // waited out the lock would answer busy (15).
    void expectSavesGoPast(const QStringList& lockingReads)
    {
        ASSERT_EQ(alice.reloadDatabase(), kTVXDone);
        ASSERT_EQ(as("SET SESSION innodb_lock_wait_timeout=1"), 0);
        ASSERT_EQ(asBob("START TRANSACTION"), 0);
        for (const QString& read : lockingReads)
            ASSERT_EQ(queryValueOn(*bob.connection(), read), "1") << read.toStdString();
        for (const QString& group : {G1, G3, aliceID}) {
            SCOPED_TRACE(group.toStdString());
            auto record = newRecord(alice, {"mail"});
            record->setMGroup(alice.caches().mGroups().value(group));
            ASSERT_TRUE(record->mGroup());
            EXPECT_EQ(alice.addRecord(record), kTVXDone);
            record->setMValue1(QStringLiteral("mail 2"));
            EXPECT_EQ(alice.replaceRecord(record), kTVXDone);
            EXPECT_EQ(alice.deleteRecord(record), kTVXDone);
        }
        EXPECT_EQ(alice.addGroup(makeGroup(GNew, "Shared", {aliceID, bobID}, {})), kTVXDone);
        EXPECT_EQ(alice.addType(makeType(TNew, "Router")), kTVXDone);
        // Nor a log-in and its load.
        TVXDataBase again;
        EXPECT_EQ(logInAndLoad(again), kTVXDone);
        ASSERT_EQ(asBob("ROLLBACK"), 0);
        EXPECT_EQ(members(GNew), std::min(aliceID, bobID) + "," + std::max(aliceID, bobID));
    }
    // Every row of the table, each by its primary key (no gap locked, which
    // would also hold up a new row's insert).
    static QStringList lockEachRow(const QString& table, const QStringList& key)
    {
        QStringList terms;
        for (const QString& column : key)
            terms << "'" + column + "=', QUOTE(" + column + ")";
        const QString rows = value("SELECT GROUP_CONCAT(CONCAT(" + terms.join(", ' AND ', ") + ") SEPARATOR '|') FROM tolvanexdb." + table);
        QStringList reads;
        for (const QString& row : rows.split('|'))
            reads << "SELECT COUNT(*) FROM " + table + " WHERE " + row + " FOR UPDATE";
        return reads;
    }

    TVXDataBase bob;
};

} // namespace

TEST_F(MembershipRules, MemberListsAreWrittenFromInsideTheGroupOnly)
{
    const QString g3 = groupRow(G3), personal = groupRow(aliceID);
    // Another's group: no joining, no removing, no renaming, no sub-groups.
    EXPECT_TRUE(refused(asBob(insertMember(G3, bobID))));
    EXPECT_TRUE(refused(asBob("DELETE FROM USERGROUPTABLE WHERE GROUPID='" + G3 + "'")));
    EXPECT_NE(asBob("UPDATE USERGROUPTABLE SET USERID='" + bobID + "' WHERE GROUPID='" + G3 + "'"), 0);
    EXPECT_TRUE(refused(asBob("UPDATE GROUPTABLE SET NAME=x'00' WHERE UID='" + G3 + "'")));
    EXPECT_TRUE(refused(asBob("INSERT INTO GROUPSUBGROUPTABLE VALUES ('" + G3 + "', '" + G2 + "')")));
    EXPECT_TRUE(refused(asBob("DELETE FROM GROUPTABLE WHERE UID='" + G3 + "'")));
    // A personal group: nobody joins it, nor changes its word, nor deletes it.
    EXPECT_TRUE(refused(asBob(insertMember(aliceID, bobID))));
    EXPECT_TRUE(refused(as(insertMember(aliceID, bobID))));
    EXPECT_TRUE(refused(asBob("UPDATE GROUPTABLE SET RECORDPERMISSION=0 WHERE UID='" + aliceID + "'")));
    EXPECT_TRUE(refused(as("UPDATE GROUPTABLE SET RECORDPERMISSION=0 WHERE UID='" + aliceID + "'")));
    EXPECT_TRUE(refused(asBob("DELETE FROM GROUPTABLE WHERE UID='" + aliceID + "'")));
    // Nor makes one for another user.
    asRoot("DELETE FROM GROUPTABLE WHERE UID='" + bobID + "'");
    EXPECT_TRUE(refused(as(QStringLiteral("INSERT INTO GROUPTABLE VALUES ('%1', x'01', 7, 1)").arg(bobID))));

    EXPECT_EQ(members(G3), aliceID);
    EXPECT_EQ(members(aliceID), QString());
    EXPECT_EQ(groupRow(G3), g3);
    EXPECT_EQ(groupRow(aliceID), personal);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPSUBGROUPTABLE"), "0");
    EXPECT_EQ(records(), R1 + "," + R2 + "," + R3 + "," + RP);
}

// The group sheet's whole-list rewrite deletes its writer's own row first;
// a new group's lists come after its row; an administrator's change of the
// list ends what the writer was let in to.
TEST_F(MembershipRules, TheGroupSheetStillRewritesTheListsOfItsOwnGroups)
{
    ASSERT_EQ(bob.updateGroup(makeGroup(G2, "Servers 2", {aliceID, bobID}, {G1})), kTVXDone);
    QStringList both{aliceID, bobID};
    both.sort();
    EXPECT_EQ(members(G2), both.join(','));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPSUBGROUPTABLE WHERE GROUPID='" + G2 + "'"), "1");

    ASSERT_EQ(bob.addGroup(makeGroup(GNew, "Legal", {aliceID}, {G2})), kTVXDone);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + GNew + "'"), "2");
    // Plain statements are refused, the routine's call is not.
    EXPECT_TRUE(refused(asBob("INSERT INTO GROUPTABLE VALUES ('" + GScratch + "', x'01', 7, 1)")));
    ASSERT_EQ(call(*bob.connection(), addGroupCall(GScratch, "bob", "[\"" + aliceID + "\"]")), 0);
    EXPECT_EQ(members(GScratch), aliceID);

    // Taken out by an administrator, bob cannot put himself back.
    asRoot("DELETE FROM USERGROUPTABLE WHERE GROUPID='" + G2 + "' AND USERID='" + bobID + "'");
    EXPECT_TRUE(refused(asBob(insertMember(G2, bobID))));
    EXPECT_TRUE(refused(asBob("DELETE FROM USERGROUPTABLE WHERE GROUPID='" + G2 + "'")));
    EXPECT_EQ(call(*bob.connection(), listsCall(G2, "[\"" + bobID + "\"]")), kErrPermissionRefused);
    EXPECT_EQ(members(G2), aliceID);
}

// The sheet's add and edit, one call each, are refused where their rows
// would be: nothing of the group or its lists is left.
TEST_F(MembershipRules, TheGroupSheetsCallsAreRefusedAsItsRowsWouldBe)
{
    const QString g2 = groupRow(G2), g2Members = members(G2);
    const auto loggedWrites = [&] {
        return value("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE USERNAME='bob' AND DESCRIPTION IN "
                     "('Servers 2', 'Legal')");
    };
    const auto unchanged = [&] {
        EXPECT_EQ(groupRow(G2), g2);
        EXPECT_EQ(members(G2), g2Members);
        EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPSUBGROUPTABLE"), "0");
        EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPTABLE WHERE UID='" + GNew + "'"), "0");
        EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='" + GNew + "'"), "0");
    };
    // Adding, not editing; then editing, not adding.
    asRoot("UPDATE USERTABLE SET GROUPPERMISSION=1 WHERE USERID='" + bobID + "'");
    EXPECT_NE(bob.updateGroup(makeGroup(G2, "Servers 2", {aliceID, bobID}, {G1})), kTVXDone);
    unchanged();
    asRoot("UPDATE USERTABLE SET GROUPPERMISSION=2 WHERE USERID='" + bobID + "'");
    EXPECT_NE(bob.addGroup(makeGroup(GNew, "Legal", {aliceID}, {G2})), kTVXDone);
    unchanged();
    // Alice's personal group is not bob's to make or fill.
    EXPECT_NE(bob.addGroup(makeGroup(aliceID, "Legal", {bobID}, {})), kTVXDone);
    EXPECT_EQ(members(aliceID), QString());
    // A disabled account writes neither.
    asRoot("UPDATE USERTABLE SET GROUPPERMISSION=7, ISACCOUNTDISABLED=1 WHERE USERID='" + bobID + "'");
    EXPECT_NE(bob.updateGroup(makeGroup(G2, "Servers 2", {aliceID, bobID}, {G1})), kTVXDone);
    EXPECT_NE(bob.addGroup(makeGroup(GNew, "Legal", {aliceID}, {G2})), kTVXDone);
    unchanged();
    // Each refusal logged once, as failed (the call's own row went with its
    // write); a disabled account's not at all.
    EXPECT_EQ(loggedWrites(), "3");
}

// The lists reach the routine as values: what is not an array of
// identifiers, or an identifier that reads as a statement, stores nothing.
TEST_F(MembershipRules, TheGroupCallsTakeTheirListsAsDataOnly)
{
    const auto add = [&](const QString& members, const QString& subGroups) {
        return asBob("CALL TVX_ADD_GROUP(0, NULL, '" + GNew + "', x'01', 7, 1, '" + members + "', '" + subGroups
                     + "', 'Add Group', '', 'Legal', '', 'bob', '')");
    };
    EXPECT_EQ(add(R"({"members": []})", "[]"), 45025);
    EXPECT_EQ(add("[]", "not a list"), 45025);
    EXPECT_NE(add(R"(["x'') OR 1=1; DELETE FROM USERGROUPTABLE; --"])", "[]"), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPTABLE WHERE UID='" + GNew + "'"), "0");
    EXPECT_EQ(members(G2), bobID);
    EXPECT_EQ(members(G3), aliceID);
}

TEST_F(MembershipRules, GroupAndTypeDeletesTakeNoRecordTheAccountCouldNotDelete)
{
    sql::Connection& plain = *bob.connection();
    // T1 has records in alice's groups.
    EXPECT_EQ(call(plain, deleteTypeCall(T1, "bob")), kErrPermissionRefused);
    // Bob's own group, but its word lets him keep records, not delete them.
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=3 WHERE UID='" + G2 + "'");
    EXPECT_EQ(call(plain, deleteGroupCall(G2, "bob")), kErrPermissionRefused);
    EXPECT_EQ(records(), R1 + "," + R2 + "," + R3 + "," + RP);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.ATTACHMENTTABLE"), "2");
    // Without the foreign keys nothing is left naming a deleted group or type.
    ASSERT_EQ(refusalOf(*root, "SET FOREIGN_KEY_CHECKS=0"), 0);
    EXPECT_EQ(refusalOf(*root, "DELETE FROM GROUPTABLE WHERE UID='" + G1 + "'"), 1451);
    EXPECT_EQ(refusalOf(*root, "DELETE FROM TYPETABLE WHERE UID='" + T1 + "'"), 1451);
    EXPECT_EQ(refusalOf(*root, "DELETE FROM RECORDTABLE WHERE RECORDID='" + R3 + "'"), 1451);
    ASSERT_EQ(refusalOf(*root, "SET FOREIGN_KEY_CHECKS=1"), 0);
    EXPECT_EQ(records(), R1 + "," + R2 + "," + R3 + "," + RP);
    // With the delete bit the group goes, and its records with it, whatever
    // the session's checks say.
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=7 WHERE UID='" + G2 + "'");
    EXPECT_TRUE(refused(asBob("DELETE FROM GROUPTABLE WHERE UID='" + G2 + "'")));
    ASSERT_EQ(asBob("SET FOREIGN_KEY_CHECKS=0, UNIQUE_CHECKS=0"), 0);
    EXPECT_EQ(call(plain, deleteGroupCall(G2, "bob")), 0);
    EXPECT_EQ(queryValueOn(plain, "SELECT CONCAT(@@foreign_key_checks + 0, @@unique_checks + 0)"), "00"); // as it was
    ASSERT_EQ(asBob("SET FOREIGN_KEY_CHECKS=1, UNIQUE_CHECKS=1"), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.RECORDROWS WHERE GROUPUID='" + G2 + "'"), "0");
    EXPECT_EQ(records(), R1 + "," + R3 + "," + RP);
}

// An import's statements carry many rows: one row the session may not write
// refuses the whole statement, wherever it stands, and nothing of it is kept.
TEST_F(MembershipRules, OneRowOfAMultiRowInsertRefusesItWhole)
{
    const QString RMore = QStringLiteral("00000000000000BA");
    // An import's run through its routine: rows of [id, group, type, flags, ciphers].
    const auto insert = [](const QStringList& rows) { return "CALL TVX_ADD_RECORDS('[" + rows.join(", ") + "]')"; };
    const auto row = [](const QString& uid, const QString& group, const QString& type = T1) {
        return QStringLiteral("[\"%1\", \"%2\", \"%3\", 0, 0, 0, 0, 0%4]").arg(uid, group, type, QString(", \"\"").repeated(21));
    };
    // bob is in G1 and G2, not in G3 nor alice's personal group.
    EXPECT_EQ(asBob(insert({row(RNew, G1), row(RMore, G3)})), kErrPermissionRefused);
    EXPECT_EQ(asBob(insert({row(RNew, aliceID), row(RMore, G1)})), kErrPermissionRefused);
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=6 WHERE UID='" + G2 + "'");
    EXPECT_EQ(asBob(insert({row(RNew, G1), row(RMore, G2)})), kErrPermissionRefused);
    ASSERT_EQ(asBob("SET FOREIGN_KEY_CHECKS=0"), 0);
    EXPECT_EQ(asBob(insert({row(RNew, G1), row(RMore, G1, kMissing)})), kErrNoReferencedRow);
    EXPECT_EQ(asBob(insert({row(RNew, G1), row(RMore, kMissing)})), kErrNoReferencedRow);
    ASSERT_EQ(asBob("SET FOREIGN_KEY_CHECKS=1"), 0);
    EXPECT_EQ(records(), R1 + "," + R2 + "," + R3 + "," + RP);

    // A record's custom field set of another's group; log rows are the session's own.
    EXPECT_EQ(asBob("CALL TVX_PUT_CUSTOM_TYPE('" + R3 + "', 1, 0, '', '', '', '', '', '', '', '', '', '')"),
              kErrNoRowChanged);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.CUSTOMTYPEROWS WHERE RECORDID='" + R1 + "'"), "0");
    const QString log = "CALL TVX_LOG_EVENTS('[[\"Add\", \"\", \"\"], [\"Add\", \"\", \"\"]]')";

    // The same calls with rows the session may write go in whole.
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=7 WHERE UID='" + G2 + "'");
    EXPECT_EQ(asBob(insert({row(RNew, G1), row(RMore, G2)})), 0);
    EXPECT_EQ(asBob(log), 0);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(USERNAME) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Add'"), "bob,bob");
    // A disabled account, none of them.
    asRoot("DELETE FROM RECORDTABLE WHERE RECORDID IN ('" + RNew + "', '" + RMore + "')");
    asRoot("UPDATE USERTABLE SET ISACCOUNTDISABLED=1 WHERE USERID='" + bobID + "'");
    EXPECT_EQ(asBob(insert({row(RNew, G1), row(RMore, G2)})), kErrPermissionRefused);
    EXPECT_EQ(asBob(log), kErrPermissionRefused);
    EXPECT_EQ(records(), R1 + "," + R2 + "," + R3 + "," + RP);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Add'"), "2");
}

TEST_F(MembershipRules, ADisabledAccountWritesNothing)
{
    asRoot("UPDATE USERTABLE SET ISACCOUNTDISABLED=1 WHERE USERID='" + bobID + "'");
    EXPECT_EQ(asBob(addCall(RNew, G2)), kErrPermissionRefused);
    EXPECT_EQ(asBob(addCall(RNew, kUnfiledUID)), kErrPermissionRefused);
    EXPECT_EQ(asBob(deleteCall(R2)), kErrNoRowChanged); // he sees none of the records
    EXPECT_TRUE(refused(asBob("UPDATE GROUPTABLE SET NAME=x'00' WHERE UID='" + G2 + "'")));
    EXPECT_TRUE(refused(asBob(insertMember(G2, aliceID))));
    EXPECT_TRUE(refused(asBob("DELETE FROM GROUPTABLE WHERE UID='" + G2 + "'")));
    EXPECT_TRUE(refused(asBob("INSERT INTO TYPETABLE (UID, NAME) VALUES ('" + TNew + "', x'01')")));
    EXPECT_EQ(asBob("CALL TVX_ADD_ICON(900, x'01')"), kErrPermissionRefused);
    EXPECT_NE(asBob("UPDATE USERTABLE SET PASSWORD=x'01' WHERE USERID='" + bobID + "'"), 0);
    EXPECT_EQ(asBob("CALL TVX_LOG_EVENT('Add', '', '')"), kErrPermissionRefused);
    EXPECT_EQ(asBob("CALL TVX_ADD_RECENT('VIEWED', '[\"" + R2 + "\"]')"), kErrPermissionRefused);
    EXPECT_EQ(records(), R1 + "," + R2 + "," + R3 + "," + RP);
    EXPECT_EQ(members(G2), bobID);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.CUSTOMICONTABLE"), "0");
}

TEST_F(MembershipRules, TheLogAndTheRecentListsNumberTheirOwnRowsUnderTheSessionsName)
{
    // No account names a row's key or its user: the rows are written by the routines alone.
    EXPECT_EQ(asBob("INSERT INTO EVENTLOGGERTABLE (EVENT, USERNAME, ROWKEY) VALUES ('Add', 'bob', 18446744073709551615)"),
              kErrTableRefused);
    EXPECT_EQ(asBob("INSERT INTO RECENTLYVIEWEDTABLE (USERID, RECORDID, ROWKEY) VALUES ('" + bobID + "', '" + R2
                    + "', 18446744073709551615)"),
              kErrTableRefused);
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    EXPECT_EQ(refusalOf(*boss.connection(), "UPDATE EVENTLOGGERTABLE SET ROWKEY=18446744073709551615"), kErrTableRefused);

    // The log goes on for everyone, each row under its session's name.
    EXPECT_EQ(asBob("CALL TVX_LOG_EVENT('Add', '', '')"), 0);
    EXPECT_EQ(bob.eventLog().eventLogger().addLogEvent(QStringLiteral("Lock Application"), QString(), QString()), kTVXDone);
    EXPECT_EQ(alice.eventLog().eventLogger().addLogEvent(QStringLiteral("Lock Application"), QString(), QString()), kTVXDone);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(USERNAME ORDER BY ROWKEY) FROM tolvanexdb.EVENTLOGGERTABLE "
                    "WHERE EVENT IN ('Add', 'Lock Application')"),
              "bob,bob,alice");
    EXPECT_LT(value("SELECT MAX(ROWKEY) FROM tolvanexdb.EVENTLOGGERTABLE").toULongLong(), 1000000u);
    // A list row is the session's own, of a record it sees.
    EXPECT_EQ(asBob("CALL TVX_ADD_RECENT('VIEWED', '[\"" + R2 + "\", \"" + R3 + "\"]')"), 0);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(USERID, RECORDID) FROM tolvanexdb.RECENTLYVIEWEDROWS"), bobID + R2);
}

TEST_F(MembershipRules, APasswordThatMayNotChangeKeepsItsCopy)
{
    const QString copy = "SELECT HEX(PASSWORD) FROM tolvanexdb.USERTABLE WHERE USERID='" + bobID + "'";
    const QString before = value(copy);
    const QString setCopy = "CALL TVX_SET_PASSWORD_COPY(x'01', '" + bobID + "')";
    asRoot("UPDATE USERTABLE SET CANCHANGEPASSWORD=0 WHERE USERID='" + bobID + "'");
    EXPECT_EQ(asBob(setCopy), kErrPermissionRefused);
    EXPECT_EQ(value(copy), before);
    asRoot("UPDATE USERTABLE SET CANCHANGEPASSWORD=1 WHERE USERID='" + bobID + "'");
    EXPECT_EQ(asBob(setCopy), 0);
    EXPECT_EQ(value(copy), "01");
    // Never but through the routine.
    EXPECT_TRUE(refused(asBob("UPDATE USERTABLE SET PASSWORD=x'02' WHERE USERID='" + bobID + "'")));
}

TEST_F(MembershipRules, ReadsFollowMembership)
{
    const QString outside = "('" + R3 + "', '" + RP + "')";
    for (const char* table : {"RECORDTABLE", "CUSTOMTYPETABLE", "ATTACHMENTTABLE"}) {
        EXPECT_EQ(queryValueOn(*bob.connection(),
                               QStringLiteral("SELECT COUNT(*) FROM %1 WHERE RECORDID IN %2").arg(table, outside)),
                  "0")
            << table;
        EXPECT_EQ(queryValueOn(*alice.connection(),
                               QStringLiteral("SELECT COUNT(*) FROM %1 WHERE RECORDID IN %2").arg(table, outside)),
                  "2")
            << table;
    }
    EXPECT_EQ(queryValueOn(*bob.connection(), "SELECT GROUP_CONCAT(RECORDID ORDER BY RECORDID) FROM RECORDTABLE"),
              R1 + "," + R2);
    EXPECT_FALSE(bob.caches().mRecords().contains(R3));
    EXPECT_FALSE(bob.caches().mRecords().contains(RP));
    // Nor through a write: a move out of a group he does not see finds no row.
    EXPECT_EQ(editOn(*bob.connection(), R3, G2, "''"), kErrNoRowChanged);
    EXPECT_EQ(value("SELECT GROUPUID FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R3 + "'"), G3);

    // An administrator reads every group's.
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    EXPECT_EQ(queryValueOn(*boss.connection(), "SELECT COUNT(*) FROM ATTACHMENTTABLE"), "2");
    EXPECT_EQ(queryValueOn(*boss.connection(), "SELECT COUNT(*) FROM RECORDTABLE"), "4");
}

// A part is seen through its record's group as it is now: a move takes the
// record's custom field set and attachment with it, both ways.
TEST_F(MembershipRules, ARecordsPartsFollowItIntoAnotherGroup)
{
    const QString parts = "SELECT CONCAT((SELECT COUNT(*) FROM CUSTOMTYPETABLE WHERE RECORDID='" + R3
                          + "'), (SELECT COUNT(*) FROM ATTACHMENTTABLE WHERE RECORDID='" + R3 + "'))";
    const auto moveTo = [&](const QString& group) {
        return editOn(*alice.connection(), R3, group, "''");
    };
    ASSERT_EQ(refusalOf(*alice.connection(), "SET autocommit=1"), 0);
    EXPECT_EQ(queryValueOn(*bob.connection(), parts), "00");
    ASSERT_EQ(moveTo(G1), 0);
    EXPECT_EQ(queryValueOn(*bob.connection(), parts), "11");
    ASSERT_EQ(moveTo(G3), 0);
    EXPECT_EQ(queryValueOn(*bob.connection(), parts), "00");
    EXPECT_EQ(queryValueOn(*alice.connection(), parts), "11");
}

TEST_F(MembershipRules, ALockOnTheMasterPasswordRowHoldsUpNoSave)
{
    ASSERT_EQ(as("SET SESSION innodb_lock_wait_timeout=1"), 0);
    ASSERT_EQ(asBob("START TRANSACTION"), 0);
    ASSERT_FALSE(queryValueOn(*bob.connection(), "SELECT NAME FROM DATABASEINFOTABLE WHERE NAME='DBPASSWORD' FOR UPDATE")
                     .isNull());
    EXPECT_NE(asBob("DELETE FROM TVXMASTERPASSWORDTABLE"), 0);
    EXPECT_EQ(asBob("SELECT TVX_MASTER_PASSWORD(1) INTO @stored"), kErrPermissionRefused);
    auto record = newRecord(alice, {"mail"});
    EXPECT_EQ(alice.addRecord(record), kTVXDone);
    record->setMValue1(QStringLiteral("mail 2"));
    EXPECT_EQ(alice.replaceRecord(record), kTVXDone);
    ASSERT_EQ(asBob("ROLLBACK"), 0);
}

// The rows every save's checks and links read: groups (bob's own, the
// shared one, alice's), types, users and member rows.
TEST_F(MembershipRules, ALockOnAGroupRowHoldsUpNoSave)
{
    // The keys the checks read are no account's to read or lock.
    for (const char* keys : {"TVXGROUPKEYS", "TVXTYPEKEYS", "TVXUSERKEYS", "TVXMEMBERKEYS"})
        EXPECT_EQ(asBob(QStringLiteral("SELECT COUNT(*) INTO @n FROM %1 FOR UPDATE").arg(keys)), 1142) << keys;
    expectSavesGoPast(lockEachRow("GROUPTABLE", {"UID"}));
}

TEST_F(MembershipRules, ALockOnATypeRowHoldsUpNoSave)
{
    expectSavesGoPast(lockEachRow("TYPETABLE", {"UID"}));
}

TEST_F(MembershipRules, ALockOnAUserRowHoldsUpNoSave)
{
    expectSavesGoPast(lockEachRow("USERTABLE", {"USERID"}));
}

TEST_F(MembershipRules, ALockOnMemberRowsHoldsUpNoSave)
{
    expectSavesGoPast(lockEachRow("USERGROUPTABLE", {"GROUPID", "USERID"}));
}


// A group's row touched straight, by every form that meets an existing key,
// gives the session no say over the group: its lists, name and records stay
// as they were whatever the session writes or calls after.
TEST_F(MembershipRules, TouchingAGroupsRowGivesNoWayIntoIt)
{
    const QString g3 = groupRow(G3), personal = groupRow(aliceID), before = records();
    sql::Connection& plain = *bob.connection();
    const QString bobList = "[\"" + bobID + "\"]";
    for (const QString& group : {G3, aliceID}) {
        const QStringList touches = {
            "INSERT IGNORE INTO GROUPTABLE (UID, NAME) VALUES ('" + group + "', 0x41)",
            "INSERT INTO GROUPTABLE (UID, NAME) VALUES ('" + group + "', 0x41) ON DUPLICATE KEY UPDATE NAME=0x41",
            "INSERT INTO GROUPTABLE (UID, NAME) VALUES ('" + group + "', 0x41) ON DUPLICATE KEY UPDATE UID=UID",
            "REPLACE INTO GROUPTABLE (UID, NAME) VALUES ('" + group + "', 0x41)",
            "UPDATE GROUPTABLE SET UID=UID WHERE UID='" + group + "'",
        };
        const QStringList afterwards = {
            insertMember(group, bobID),
            "INSERT IGNORE INTO USERGROUPTABLE (GROUPID, USERID) VALUES ('" + group + "', '" + bobID + "')",
            "UPDATE GROUPTABLE SET NAME=0x42 WHERE UID='" + group + "'",
            "DELETE FROM USERGROUPTABLE WHERE GROUPID='" + group + "' AND USERID='" + aliceID + "'",
            "INSERT INTO GROUPSUBGROUPTABLE VALUES ('" + group + "', '" + G2 + "')",
            "DELETE FROM GROUPTABLE WHERE UID='" + group + "'",
        };
        for (const QString& touch : touches) {
            SCOPED_TRACE(touch.toStdString());
            EXPECT_TRUE(refused(asBob(touch)));
            for (const QString& statement : afterwards)
                EXPECT_TRUE(refused(asBob(statement))) << statement.toStdString();
            EXPECT_EQ(call(plain, listsCall(group, bobList, "[\"" + G2 + "\"]")), kErrPermissionRefused);
            EXPECT_EQ(editAs(plain, replaceGroupCall(group, "bob", bobList)), kErrPermissionRefused);
            EXPECT_EQ(call(plain, deleteGroupCall(group, "bob")), kErrPermissionRefused);
            EXPECT_EQ(call(plain, addGroupCall(group, "bob", bobList)), group == aliceID ? kErrPermissionRefused : 45021);
        }
    }
    EXPECT_EQ(members(G3), aliceID);
    EXPECT_EQ(members(aliceID), QString());
    EXPECT_EQ(groupRow(G3), g3);
    EXPECT_EQ(groupRow(aliceID), personal);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPSUBGROUPTABLE"), "0");
    EXPECT_EQ(records(), before);
    // The client reads none of the group's records either.
    ASSERT_EQ(bob.reloadDatabase(), kTVXDone);
    EXPECT_FALSE(bob.caches().mRecords().contains(R3));
}

// Who writes a stored group's lists: a member whose group word holds the
// edit bit, or an administrator; a member without it, or an account outside
// the group whatever its word, is refused and changes nothing.
TEST_F(ServerRules, OnlyTheEditBitOfAMemberRewritesAGroupsLists)
{
    const QString both = "[\"" + aliceID + "\", \"" + bobID + "\"]";
    const auto membersOf = [](const QString& group) {
        return value("SELECT GROUP_CONCAT(USERID ORDER BY USERID) FROM tolvanexdb.USERGROUPTABLE WHERE GROUPID='"
                     + group + "'");
    };
    const QString g1 = membersOf(G1), g2 = membersOf(G2);
    for (int word = 0; word < 8; ++word) {
        SCOPED_TRACE(word);
        setUserWords(word, 7, 7);
        const bool mayEdit = (word & kPermissionEdit) != 0;
        EXPECT_EQ(callAs(listsCall(G1, "[\"" + aliceID + "\"]", "[\"" + G2 + "\"]")),
                  mayEdit ? 0 : kErrPermissionRefused);
        EXPECT_EQ(membersOf(G1), mayEdit ? aliceID : g1);
        EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPSUBGROUPTABLE WHERE GROUPID='" + G1 + "'"),
                  mayEdit ? "1" : "0");
        // Not a member of G2: no word lets her in.
        EXPECT_EQ(callAs(listsCall(G2, both)), kErrPermissionRefused);
        EXPECT_EQ(membersOf(G2), g2);
        asRoot("INSERT IGNORE INTO USERGROUPTABLE VALUES ('" + G1 + "', '" + bobID + "')");
        asRoot("DELETE FROM GROUPSUBGROUPTABLE");
    }
    // An administrator rewrites any group's.
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    ASSERT_EQ(refusalOf(*boss.connection(), "SET autocommit=1"), 0);
    EXPECT_EQ(call(*boss.connection(), listsCall(G2, both)), 0);
    EXPECT_EQ(membersOf(G2), std::min(aliceID, bobID) + "," + std::max(aliceID, bobID));
}

// A user's own rows (preferences, hint, password copy, column rows) are the
// user's to write, through the routines only, and no other ordinary
// account's; a disabled account writes not even its own.
TEST_F(MembershipRules, AnotherUsersOwnRowsCannotBeWritten)
{
    givePreferenceRow(aliceID, "alice");
    givePreferenceRow(bobID, "bob");
    asRoot("UPDATE USERTABLE SET CANCHANGEPASSWORD=1");
    const QStringList writes = {
        "CALL TVX_SET_PREFERENCE('LASTVIEW', 9, '%1')",
        "CALL TVX_SET_PREFERENCE('CURRENTCATEGORY', '" + G1 + "', '%1')",
        "CALL TVX_SET_PREFERENCE('SHOWDETAILPANE', 0, '%1')",
        "CALL TVX_SET_PREFERENCE('SORTINFO', 65540, '%1')",
        "CALL TVX_SET_PREFERENCE('PWDGENFLAG', 3, '%1')",
        "CALL TVX_SET_PREFERENCE('LOGINATTEMPTCOUNT', 7, '%1')",
        "CALL TVX_SAVE_WINDOW('10 20 300 400', 99, '%1')",
        "CALL TVX_SAVE_HINT('%1', 2, x'0102', x'0304')",
        "CALL TVX_SET_PASSWORD_COPY(x'0506', '%1')",
        "CALL TVX_SAVE_COLUMNS('%1', '[\"" + T1 + "\"]', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)",
        "CALL TVX_SAVE_OPTIONS('%1', 0, 20, 700, 1, 'Courier', 255, 5, 50, 1, 1, 10, '[\"" + T1
            + "\"]', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)",
    };
    const QStringList straight = {
        "UPDATE APPPREFTABLE SET LASTVIEW=9 WHERE USERID='%1'",
        "UPDATE APPPREFTABLE SET HINTQANSWER=x'01' WHERE USERID='%1'",
        "DELETE FROM APPPREFTABLE WHERE USERID='%1'",
        "UPDATE USERTABLE SET PASSWORD=x'01' WHERE USERID='%1'",
        "REPLACE INTO COLUMNINFOTABLE (USERID, TYPEID) VALUES ('%1', '" + T1 + "')",
        "DELETE FROM USERTABLE WHERE USERID='%1'",
    };
    const auto rowsOf = [](const QString& user) {
        return value("SELECT CONCAT_WS('|', (SELECT MD5(CONCAT_WS('|', LASTVIEW, CURRENTCATEGORY, SHOWDETAILPANE, "
                     "SORTINFO, PWDGENFLAG, LOGINATTEMPTCOUNT, WINDOWPOS, DETAILPANEWIDTH, HINTQNO, HEX(HINTQANSWER), "
                     "HEX(HINTQUESTION), FONTNAME, FONTHEIGHT, AUTOLOCK)) FROM tolvanexdb.APPPREFTABLE WHERE USERID='"
                     + user + "'), (SELECT HEX(PASSWORD) FROM tolvanexdb.USERTABLE WHERE USERID='" + user
                     + "'), (SELECT COUNT(*) FROM tolvanexdb.COLUMNINFOROWS WHERE USERID='" + user + "'))");
    };
    sql::Connection& plain = *bob.connection();
    const QString alices = rowsOf(aliceID), bobs = rowsOf(bobID);
    for (const QString& write : writes)
        EXPECT_EQ(call(plain, write.arg(aliceID)), kErrPermissionRefused) << write.toStdString();
    for (const QString& statement : straight) {
        EXPECT_TRUE(refused(asBob(statement.arg(aliceID)))) << statement.toStdString();
        EXPECT_TRUE(refused(asBob(statement.arg(bobID)))) << statement.toStdString();
    }
    EXPECT_EQ(rowsOf(aliceID), alices);
    EXPECT_EQ(rowsOf(bobID), bobs);
    // Disabled, not even his own.
    asRoot("UPDATE USERTABLE SET ISACCOUNTDISABLED=1 WHERE USERID='" + bobID + "'");
    for (const QString& write : writes)
        EXPECT_EQ(call(plain, write.arg(bobID)), kErrPermissionRefused) << write.toStdString();
    EXPECT_EQ(rowsOf(bobID), bobs);
    asRoot("UPDATE USERTABLE SET ISACCOUNTDISABLED=0 WHERE USERID='" + bobID + "'");
    // His own, each of them.
    for (const QString& write : writes)
        EXPECT_EQ(call(plain, write.arg(bobID)), 0) << write.toStdString();
    EXPECT_NE(rowsOf(bobID), bobs);
    EXPECT_EQ(rowsOf(aliceID), alices);
}

// What a routine takes is bounded by what the client itself writes.
TEST_F(MembershipRules, TheRoutinesRefuseValuesLongerThanTheStoreKeeps)
{
    sql::Connection& plain = *bob.connection();
    givePreferenceRow(bobID, "bob");
    const QString tooLongName = "REPEAT('n', 256)";
    EXPECT_EQ(call(plain, "CALL TVX_ADD_GROUP(0, NULL, '" + GNew + "', " + tooLongName
                              + ", 7, 1, '[]', '[]', 'Add Group', '', '', '', 'bob', '')"),
              kErrValueTooLong);
    EXPECT_EQ(call(plain, "CALL TVX_ADD_TYPE(0, NULL, '" + TNew + "', x'01', 31, 0, x'01', x'01', x'01', x'01', "
                              "x'01', x'01', x'01', x'01', x'01', " + tooLongName
                              + ", 'Add Type', '', '', '', 'bob', '')"),
              kErrValueTooLong);
    EXPECT_EQ(call(plain, "CALL TVX_ADD_GROUP(0, NULL, '" + GNew
                              + "', x'01', 7, 1, CONCAT('[', REPEAT('\"00000000000000A1\",', 60000), '\"x\"]'), "
                                "'[]', 'Add Group', '', '', '', 'bob', '')"),
              kErrValueTooLong);
    EXPECT_EQ(call(plain, "CALL TVX_SAVE_HINT('" + bobID + "', 1, REPEAT('a', 4097), x'01')"), kErrValueTooLong);
    EXPECT_EQ(call(plain, "CALL TVX_SET_PASSWORD_COPY(REPEAT('a', 4097), '" + bobID + "')"), kErrValueTooLong);
    EXPECT_EQ(call(plain, "CALL TVX_SAVE_WINDOW(REPEAT('1', 261), 10, '" + bobID + "')"), kErrValueTooLong);
    EXPECT_EQ(call(plain, "CALL TVX_SET_PREFERENCE('CURRENTCATEGORY', REPEAT('A', 17), '" + bobID + "')"),
              kErrValueTooLong);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.GROUPTABLE WHERE UID='" + GNew + "'"), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.TYPETABLE WHERE UID='" + TNew + "'"), "0");
    // At the limit they go in.
    EXPECT_EQ(call(plain, "CALL TVX_ADD_GROUP(0, NULL, '" + GNew + "', REPEAT('n', 255), 7, 1, '[]', '[]', "
                              "'Add Group', '', '', '', 'bob', '')"),
              0);
    EXPECT_EQ(call(plain, "CALL TVX_SAVE_HINT('" + bobID + "', 1, REPEAT('a', 4096), REPEAT('q', 4096))"), 0);
    EXPECT_EQ(call(plain, "CALL TVX_SAVE_WINDOW(REPEAT('1', 260), 10, '" + bobID + "')"), 0);
}

// A store account, whatever rights it was left with and whether or not its
// user row is there, is never taken for the store tool.
TEST_F(MembershipRules, AStoreAccountWithoutItsRowOrRightsIsNoStoreTool)
{
    asRoot("DELETE FROM USERTABLE WHERE USERID='" + bobID + "'");
    // Whatever the store granted on tables and columns, taken back.
    for (const char* kind : {"TABLE_PRIVILEGES", "COLUMN_PRIVILEGES"}) {
        const QString tables = value(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT TABLE_NAME) FROM information_schema.%1 "
                                                    "WHERE GRANTEE='''bob''@''%%''' AND TABLE_SCHEMA='tolvanexdb'")
                                         .arg(QLatin1String(kind)));
        for (const QString& table : tables.split(',', Qt::SkipEmptyParts))
            asRoot("REVOKE ALL PRIVILEGES ON tolvanexdb." + table + " FROM 'bob'@'%'");
    }
    const QString g3 = groupRow(G3);
    sql::Connection& plain = *bob.connection();
    EXPECT_EQ(call(plain, deleteGroupCall(G3, "bob")), kErrPermissionRefused);
    EXPECT_EQ(call(plain, listsCall(G3, "[]")), kErrPermissionRefused);
    EXPECT_EQ(call(plain, addTypeCall(TNew, "bob")), kErrPermissionRefused);
    EXPECT_EQ(groupRow(G3), g3);
    EXPECT_EQ(members(G3), aliceID);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.TYPETABLE WHERE UID='" + TNew + "'"), "0");
}

// An ordinary account writes only through the store's routines: it holds no
// INSERT, UPDATE or DELETE on any table or view of the store.
TEST_F(MembershipRules, AnOrdinaryAccountHoldsNoRightToWriteATable)
{
    const std::unique_ptr<sql::Connection> plain = accountConnection("bob", "bob-pw");
    std::unique_ptr<sql::Statement> stmt(plain->createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SHOW GRANTS"));
    int lines = 0;
    while (rs->next()) {
        const QString grant = QString::fromStdString(rs->getString(1).asStdString());
        ++lines;
        for (const char* right : {"INSERT", "UPDATE", "DELETE", "ALL PRIVILEGES"})
            EXPECT_FALSE(grant.contains(QLatin1String(right))) << grant.toStdString();
    }
    EXPECT_GT(lines, 1);
}

// --- records, their parts, icons, the event log and the recent lists: routines only ---


TEST_F(MembershipRules, AReadOnlyGroupsRecordIsNeitherMovedOutNorRewrittenNorDeleted)
{
    // bob is in G1, whose records are read-only, and has a personal group to move them to.
    seed->group(bobID, "Personal-bob", 7, true);
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=0, GROUPPERMISSIONPREVAILS=1 WHERE UID='" + G1 + "'");
    seed->attachment(R1, "a.txt", "pass-key-16chars");
    const QString before = recordRow(R1);
    // Straight at the tables: not his to write at all.
    EXPECT_EQ(asBob("UPDATE RECORDTABLE SET GROUPUID='" + bobID + "', FIELD1=x'00', NOTE=NULL WHERE RECORDID='" + R1
                    + "'"),
              kErrTableRefused);
    EXPECT_EQ(asBob("DELETE FROM RECORDTABLE WHERE RECORDID='" + R1 + "'"), kErrTableRefused);
    // Through the routines: refused, whichever way the write is put.
    const QStringList calls = {
        replaceCall(R1, bobID, "x'00'"),
        replaceCall(R1, G1, "x'00'"),
        "CALL TVX_DELETE_RECORD(0, NULL, '" + R1 + "', 'Delete Record', '', '', '', '', '')",
        "CALL TVX_MOVE_GROUP_RECORDS('" + bobID + "', '" + G1 + "')",
        "CALL TVX_REWRITE_RECORD(x'00', '', '', '', '', '', '', '', '', '', NULL, 0, 0, '" + R1 + "')",
        "CALL TVX_PUT_ATTACHMENT('" + R1 + "', x'01', x'01', x'01')",
        "CALL TVX_RENAME_ATTACHMENT(x'01', x'01', '" + R1 + "')",
        "CALL TVX_DELETE_ATTACHMENT('" + R1 + "')",
        "CALL TVX_PUT_CUSTOM_TYPE('" + R1 + "', 1, 0, '', '', '', '', '', '', '', '', '', '')",
    };
    for (const QString& call : calls) {
        ASSERT_EQ(asBob("START TRANSACTION"), 0);
        EXPECT_EQ(asBob(call), kErrPermissionRefused) << call.toStdString();
        ASSERT_EQ(asBob("ROLLBACK"), 0);
    }
    EXPECT_EQ(recordRow(R1), before);
    EXPECT_EQ(rowCount("ATTACHMENTTABLE", R1), 1);
    // bob's client is refused the move as well.
    ASSERT_EQ(bob.reloadDatabase(), kTVXDone);
    auto record = bob.caches().mRecords().value(R1);
    record->setMGroup(bob.caches().mGroups().value(bobID));
    EXPECT_NE(bob.replaceRecord(record), kTVXDone);
    EXPECT_EQ(recordRow(R1), before);
    // With the edit bit where it is and the add bit where it goes, the move goes through.
    asRoot("UPDATE GROUPTABLE SET RECORDPERMISSION=3 WHERE UID='" + G1 + "'");
    ASSERT_EQ(asBob("START TRANSACTION"), 0);
    EXPECT_EQ(asBob(replaceCall(R1, bobID, "x'00'")), 0);
    ASSERT_EQ(asBob("COMMIT"), 0);
    EXPECT_TRUE(recordRow(R1).startsWith(bobID + "00")) << recordRow(R1).toStdString();
}

TEST_F(MembershipRules, NoSessionSettingStopsTheLogOrTheListsForAnyone)
{
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    const QString list = QStringLiteral("[\"%1\"]").arg(R1);
    const QStringList settings = {"insert_id=18446744073709551614",
                                  "auto_increment_increment=65535, auto_increment_offset=65535",
                                  "foreign_key_checks=0, unique_checks=0"};
    const QStringList lists = {"MOSTVIEWED", "VIEWED", "MODIFIED", "ADDED"};
    const QStringList rowTables = {"EVENTLOGGERTABLE", "MOSTVIEWEDROWS", "RECENTLYVIEWEDROWS", "RECENTLYMODIFIEDROWS",
                                   "RECENTLYADDEDROWS"};
    for (const QString& setting : settings) {
        SCOPED_TRACE(setting.toStdString());
        for (sql::Connection* attacker : {bob.connection(), boss.connection()}) {
            ASSERT_EQ(refusalOf(*attacker, "SET SESSION " + setting), 0);
            // No account writes the rows straight, administrators neither.
            EXPECT_EQ(refusalOf(*attacker, "INSERT INTO EVENTLOGGERTABLE (EVENT, USERNAME) VALUES ('x', 'bob')"),
                      kErrTableRefused);
            EXPECT_EQ(refusalOf(*attacker, "INSERT INTO RECENTLYVIEWEDTABLE VALUES ('" + bobID + "', '" + R1 + "')"),
                      kErrTableRefused);
            // Through the routines the setting counts for nothing.
            EXPECT_EQ(refusalOf(*attacker, "CALL TVX_LOG_EVENT('x', 'Tolvan Id', '')"), 0);
            for (const QString& which : lists) {
                EXPECT_EQ(refusalOf(*attacker, "CALL TVX_ADD_RECENT('" + which + "', '" + list + "')"), 0)
                    << which.toStdString();
                EXPECT_EQ(refusalOf(*attacker, "CALL TVX_TRIM_RECENT('" + which + "', 0)"), 0);
            }
        }
        // Everyone goes on: the client's event rows and list rows are stored.
        for (TVXDataBase* user : {&alice, &boss}) {
            EXPECT_EQ(user->eventLog().eventLogger().addLogEvent(QStringLiteral("Lock Application"), QString(),
                                                                 QString()),
                      kTVXDone);
            EXPECT_EQ(user->recentLists().addRecentlyViewedRecordID(R1, user == &alice ? aliceID : value("SELECT USERID FROM tolvanexdb.USERTABLE WHERE USERNAME='boss'")),
                      kTVXDone);
        }
        for (const QString& table : rowTables)
            EXPECT_LT(value("SELECT MAX(ROWKEY) FROM tolvanexdb." + table).toULongLong(), 1000000u)
                << table.toStdString();
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Lock Application'"),
              QString::number(2 * settings.size()));
}

TEST_F(MembershipRules, AnEventRowsDateUserAndComputerAreTheServersAndItsTextsBounded)
{
    const QString host = queryValueOn(*bob.connection(), "SELECT SUBSTRING_INDEX(USER(), '@', -1)");
    ASSERT_EQ(asBob("SET SESSION timestamp=UNIX_TIMESTAMP('2020-01-01 00:00:00'), SESSION time_zone='+13:00'"), 0);
    ASSERT_EQ(asBob("CALL TVX_LOG_EVENT('Add Record', 'Tolvan Id', 'forged')"), 0);
    // The record routines' own date, user and computer parameters are not used.
    ASSERT_EQ(asBob("START TRANSACTION"), 0);
    ASSERT_EQ(asBob(replaceCall(R1, G1, "x'00'").replace("'Replace Record'", "'Forged Replace'")), 0);
    ASSERT_EQ(asBob("COMMIT"), 0);
    for (const QString& event : {QStringLiteral("Add Record"), QStringLiteral("Forged Replace")}) {
        SCOPED_TRACE(event.toStdString());
        const QString row = "FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='" + event + "'";
        EXPECT_EQ(value("SELECT CONCAT(USERNAME, '@', COMPUTERNAME) " + row), "bob@" + host);
        EXPECT_EQ(value("SELECT ABS(TIMESTAMPDIFF(SECOND, STR_TO_DATE(DATE, '%Y-%m-%d %H:%i:%s'), NOW())) < 120 " + row),
                  "1");
    }
    // Texts beyond the store's limits are refused, a row at the limit kept.
    const QString within = "CALL TVX_LOG_EVENT(REPEAT('e', 255), 'Tolvan Id', REPEAT('d', 4096))";
    EXPECT_EQ(asBob(within), 0);
    for (const QString& call :
         {QStringLiteral("CALL TVX_LOG_EVENT('x', '', REPEAT('d', 60 * 1024))"),
          QStringLiteral("CALL TVX_LOG_EVENT(REPEAT('e', 256), '', '')"),
          QStringLiteral("CALL TVX_LOG_EVENT('x', REPEAT('i', 65), '')"),
          QStringLiteral("CALL TVX_LOG_EVENTS(CONCAT('[[\"x\", \"\", \"\"], [\"x\", \"\", \"', REPEAT('d', 60 * 1024), "
                         "'\"]]'))")})
        EXPECT_EQ(asBob(call), kErrOverLimit) << call.left(60).toStdString();
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='x'"), "0");
    // The client cuts its own descriptions to the limit rather than lose the row.
    EXPECT_EQ(alice.eventLog().eventLogger().addLogEvent(QStringLiteral("Import"), QString(5000, QLatin1Char('p')),
                                                         QString()),
              kTVXDone);
    EXPECT_EQ(value("SELECT CHAR_LENGTH(DESCRIPTION) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Import'"), "4096");
}

TEST_F(MembershipRules, AnIconBelongsToTheAccountThatStoredItAndIsBounded)
{
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    ASSERT_EQ(as("CALL TVX_ADD_ICON(1000, x'89504E47')"), 0);
    ASSERT_EQ(asBob("CALL TVX_ADD_ICON(1001, x'89504E47')"), 0);
    // Another's icon: not to delete, replace or take over, by any way.
    EXPECT_EQ(asBob("CALL TVX_DELETE_ICON(1000)"), kErrPermissionRefused);
    EXPECT_EQ(asBob("CALL TVX_REPLACE_ICON(1000, x'00')"), kErrPermissionRefused);
    EXPECT_EQ(asBob("CALL TVX_ADD_ICON(1000, x'00')"), kErrDuplicateKey);
    EXPECT_EQ(asBob("DELETE FROM CUSTOMICONTABLE"), kErrTableRefused);
    EXPECT_EQ(asBob("INSERT INTO CUSTOMICONTABLE VALUES (1002, x'00')"), kErrTableRefused);
    EXPECT_EQ(value("SELECT HEX(DATA) FROM tolvanexdb.CUSTOMICONTABLE WHERE ICONINDEX=1000"), "89504E47");
    // Too large to be an icon of the client's.
    EXPECT_EQ(asBob("CALL TVX_ADD_ICON(1003, REPEAT('x', 4 * 1024 * 1024))"), kErrOverLimit);
    EXPECT_EQ(asBob("CALL TVX_REPLACE_ICON(1001, REPEAT('x', 65537))"), kErrOverLimit);
    // Its owner and an administrator may.
    EXPECT_EQ(asBob("CALL TVX_REPLACE_ICON(1001, x'01')"), 0);
    EXPECT_EQ(refusalOf(*boss.connection(), "CALL TVX_DELETE_ICON(1001)"), 0);
    EXPECT_EQ(as("CALL TVX_DELETE_ICON(1000)"), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.CUSTOMICONTABLE"), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.TVXICONOWNERS"), "0");
}

TEST_F(MembershipRules, ARefusedOrBusySaveStoresNoEventRowAndAnAttachmentsRowGoesWithItsRecord)
{
    const QString replaces = "SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Replace Record'";
    ASSERT_EQ(alice.reloadDatabase(), kTVXDone);
    auto stale = alice.caches().mRecords().value(R1);
    // Another user's save first: alice's copy is stale and refused.
    auto theirs = bob.caches().mRecords().value(R1);
    theirs->setMValue1(QStringLiteral("theirs"));
    ASSERT_EQ(bob.replaceRecord(theirs), kTVXDone);
    const QString stored = value(replaces);
    stale->setMValue1(QStringLiteral("mine"));
    EXPECT_EQ(alice.replaceRecord(stale), kTVXReloadFirst);
    // Busy: the master-password row every save confirms is held elsewhere.
    ASSERT_EQ(alice.reloadDatabase(), kTVXDone);
    auto fresh = alice.caches().mRecords().value(R1);
    fresh->setMValue1(QStringLiteral("mine"));
    {
        ASSERT_EQ(as("SET SESSION innodb_lock_wait_timeout=1"), 0);
        const auto holder = holdEverySave();
        EXPECT_EQ(alice.replaceRecord(fresh), kTVXStoreBusy);
    }
    EXPECT_EQ(value(replaces), stored);

    // A record added with a file: its event row is stored with it.
    auto withFile = newRecord(alice, {"with file"});
    withFile->setMHasAttachment(true);
    withFile->setMAttachmentName(QStringLiteral("f.bin"));
    withFile->setMAttachmentPath(writeFile("f.bin", QByteArray(100, 'f')));
    withFile->setMAttachmentState(kAttachmentStateStoreNewFile);
    const QString adds = "SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Add Record'";
    const QString addsBefore = value(adds);
    ASSERT_EQ(alice.addRecord(withFile), kTVXDone);
    EXPECT_EQ(rowCount("ATTACHMENTTABLE", withFile->mRecordUID()), 1);
    EXPECT_EQ(value(adds).toInt(), addsBefore.toInt() + 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Add Record' AND COMPUTERNAME="
                    "SUBSTRING_INDEX('" + queryValueOn(*alice.connection(), "SELECT USER()") + "', '@', -1)"),
              value(adds));
}

TEST_F(MembershipRules, TheRecordsPartsIconsLogAndListsTakeNoStatementOfAnOrdinaryAccount)
{
    addAccount("boss", "boss-pw", true);
    TVXDataBase boss;
    ASSERT_EQ(logInAndLoad(boss, "boss", "boss-pw"), kTVXDone);
    // Each write form on each table: refused for every ordinary account; the
    // log and the lists for administrators too (they clear them, no more).
    const QStringList ordinaryOnly = {"RECORDTABLE", "CUSTOMTYPETABLE", "ATTACHMENTTABLE", "CUSTOMICONTABLE"};
    const QStringList everyone = {"EVENTLOGGERTABLE", "MOSTVIEWEDTABLE", "RECENTLYVIEWEDTABLE",
                                  "RECENTLYMODIFIEDTABLE", "RECENTLYADDEDTABLE", "RECENTLYADDEDKEYS"};
    const QStringList forms = {"INSERT INTO %1 SELECT * FROM %1 LIMIT 1",
                               "INSERT IGNORE INTO %1 SELECT * FROM %1 LIMIT 1",
                               "REPLACE INTO %1 SELECT * FROM %1 LIMIT 1",
                               "UPDATE %1 SET %2 = %2",
                               "DELETE FROM %1 WHERE %2 IS NULL"};
    const auto firstColumn = [](const QString& table) {
        return value("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='tolvanexdb' AND "
                     "TABLE_NAME='" + table + "' ORDER BY ORDINAL_POSITION LIMIT 1");
    };
    int cases = 0;
    for (const QString& table : ordinaryOnly + everyone) {
        const QString column = firstColumn(table);
        ASSERT_FALSE(column.isEmpty()) << table.toStdString();
        for (const QString& form : forms) {
            const QString statement = QString(form).replace("%1", table).replace("%2", column);
            // Clearing the log stays an administrator's.
            const bool adminToo = everyone.contains(table) && !form.startsWith("DELETE");
            EXPECT_EQ(asBob(statement), kErrTableRefused) << statement.toStdString();
            if (adminToo)
                EXPECT_EQ(refusalOf(*boss.connection(), statement), kErrTableRefused) << statement.toStdString();
            cases += adminToo ? 2 : 1;
        }
    }
    EXPECT_EQ(cases, 4 * 5 + 6 * (4 * 2 + 1));
}
