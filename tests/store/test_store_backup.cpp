// A whole store backed up with store-backup and put into a fresh server with
// store-restore: the accounts log in, decipher and save as before.
#include "support/AdminScripts.h"
#include "support/RecordFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace teststore;

namespace {

const QString R1 = QStringLiteral("00000000000000B1");

QString fixtureDir() { return QString::fromLocal8Bit(std::getenv("TVX_STORE_DIR")); }
QString rootOptions(const QString& serverDir) { return QStringLiteral("--defaults-file=") + serverDir + "/root.cnf"; }
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class StoreBackup : public RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        ASSERT_TRUE(work.isValid());
        SeedRecord record;
        record.uid = R1;
        record.groupUID = G1;
        record.typeUID = T1;
        record.values = {"bank", "alice", "pw1"};
        record.note = QStringLiteral("Notiz ✓");
        seed->record(record);
        backup = work.filePath("store.sql");
    }
    void TearDown() override
    {
        useServerPort(0);
        if (freshStarted)
            runAdminScript("store-server", {"stop"}, {{"TVX_STORE_DIR", freshDir()}});
        RecordFixture::TearDown();
    }

    QString freshDir() const { return work.filePath("fresh"); }

    // A server with nothing in it but the fixture's certificate: the clients
    // verify it by the same authority (the administrator carries tls/ along).
    void startFreshServer()
    {
        const QString tls = freshDir() + "/tls";
        ASSERT_TRUE(QDir().mkpath(tls));
        for (const char* name : {"ca.pem", "server.pem", "server.key"})
            ASSERT_TRUE(QFile::copy(fixtureDir() + "/tls/" + name, tls + "/" + name));
        const ScriptRun start =
            runAdminScript("store-server", {"start"}, {{"TVX_STORE_DIR", freshDir()}, {"TVX_STORE_PORT", "auto"}});
        ASSERT_EQ(start.exitCode, 0) << start.output.toStdString();
        freshStarted = true;
        QFile portFile(freshDir() + "/port");
        ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
        freshPort = portFile.readAll().trimmed().toInt();
    }

    ScriptRun backUp(const QString& file) { return runAdminScript("store-backup", {rootOptions(fixtureDir()), file}); }

    QTemporaryDir work;
    QString backup;
    bool freshStarted = false;
    int freshPort = 0;
};

TEST_F(StoreBackup, ARestoredStoreLetsItsUsersLogInDecipherAndSave)
{
    ASSERT_EQ(logInBoth(), kTVXDone);
    auto added = newRecord(alice, {"mail", "alice@example.org", "pw2"});
    ASSERT_EQ(alice.addRecord(added), kTVXDone);
    const ScriptRun made = backUp(backup);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    ASSERT_NO_FATAL_FAILURE(startFreshServer());
    const ScriptRun restored = runAdminScript("store-restore", {rootOptions(freshDir()), backup});
    ASSERT_EQ(restored.exitCode, 0) << restored.output.toStdString();

    useServerPort(freshPort);
    TVXDataBase alice2;
    TVXDataBase bob2;
    ASSERT_EQ(logInAndLoad(alice2, kUserName, kUserPassword), kTVXDone);
    ASSERT_EQ(logInAndLoad(bob2, "bob", "bob-pw"), kTVXDone);
    for (TVXDataBase* db : {&alice2, &bob2}) {
        const auto seeded = db->caches().mRecords().value(R1);
        ASSERT_NE(seeded, nullptr);
        EXPECT_EQ(seeded->mValue3(), "pw1");
        EXPECT_EQ(seeded->mNotes(), "Notiz ✓");
        const auto copy = db->caches().mRecords().value(added->mRecordUID());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mValue2(), "alice@example.org");
    }
    // Writes go through the restored routines, triggers and rights.
    auto saved = newRecord(bob2, {"vpn", "bob", "pw3"});
    ASSERT_EQ(bob2.addRecord(saved), kTVXDone);
    saved->setMValue3(QStringLiteral("pw4"));
    ASSERT_EQ(bob2.replaceRecord(saved), kTVXDone);
    ASSERT_EQ(alice2.reloadDatabase(), kTVXDone);
    const auto seen = alice2.caches().mRecords().value(saved->mRecordUID());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->mValue3(), "pw4");
    // The store's rules hold on the copy: a wrong master password is refused.
    TVXDataBase stranger;
    EXPECT_NE(logInAndLoad(stranger, kUserName, kUserPassword, "not-the-master"), kTVXDone);
}

TEST_F(StoreBackup, TheBackupIsReadableByItsOwnerOnlyWhateverTheUmask)
{
    // A file left from before with wider rights is replaced, not reused.
    QFile old(backup);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(backup).constData(), 0644), 0);
    for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)}) {
        const mode_t before = ::umask(mask);
        const ScriptRun made = backUp(backup);
        ::umask(before);
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        EXPECT_EQ(modeOf(backup), 0600) << "umask " << std::oct << mask;
    }
    // A backup that fails leaves nothing behind, not even a part.
    const QString failed = work.filePath("failed.sql");
    const ScriptRun refused =
        runAdminScript("store-backup", {"--no-defaults", "--user=root", "--password=wrong", "--host=127.0.0.1",
                                        QStringLiteral("--port=%1").arg(port()), "--ssl", failed});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(failed));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store.sql"});
    EXPECT_FALSE(refused.output.contains("wrong")) << refused.output.toStdString();
}

TEST_F(StoreBackup, ARestoreOverAStoreChangesNothingUnlessToldAndTakesOnlyAWholeBackup)
{
    ASSERT_EQ(backUp(backup).exitCode, 0);
    rootExec("UPDATE tolvanexdb.RECORDTABLE SET NOTE=NULL WHERE RECORDID='" + R1 + "'");
    const ScriptRun refused = runAdminScript("store-restore", {rootOptions(fixtureDir()), backup});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.output.contains("already holds a store")) << refused.output.toStdString();
    EXPECT_EQ(rootQueryValue("SELECT NOTE IS NULL FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R1 + "'"), "1");

    // A backup cut short (a full disk, a copy interrupted) is refused before anything is dropped.
    QFile whole(backup);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = work.filePath("cut.sql");
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(bytes.left(bytes.size() / 2));
    part.close();
    const ScriptRun partial = runAdminScript("store-restore", {"--replace", rootOptions(fixtureDir()), cut});
    EXPECT_NE(partial.exitCode, 0);
    EXPECT_EQ(rootQueryValue("SELECT NOTE IS NULL FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R1 + "'"), "1");

    const ScriptRun replaced = runAdminScript("store-restore", {"--replace", rootOptions(fixtureDir()), backup});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.output.toStdString();
    EXPECT_EQ(rootQueryValue("SELECT NOTE IS NULL FROM tolvanexdb.RECORDTABLE WHERE RECORDID='" + R1 + "'"), "0");
    ASSERT_EQ(logInAndLoad(alice), kTVXDone);
    EXPECT_EQ(alice.caches().mRecords().value(R1)->mNotes(), "Notiz ✓");
}

} // namespace
