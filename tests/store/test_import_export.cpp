// Export and import against real stores: what one store exports comes back
// whole in another group of another store, old files import with their
// types, and every loss is counted and reported instead of passing as done.
#include "exchange/EventLogBackup.h"
#include "exchange/ImportExport.h"
#include "interchange/FileDates.h"
#include "interchange/SideFiles.h"
#include "model/BMGroup.h"
#include "model/TVXRecord.h"
#include "model/TVXType.h"
#include "store/TVXDataBase.h"
#include "store/eventlog/TVXEventLogger.h"
#include "support/StoreSeed.h"
#include "support/TestStore.h"

#include "DelayingRelay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace teststore;

namespace {

const QString G1 = QStringLiteral("00000000000000A1");
const QString GTarget = QStringLiteral("00000000000000B7");
const QString T1 = QStringLiteral("00000000000000C1");
const QString T2 = QStringLiteral("00000000000000C2");
const QString kOtherMaster = QStringLiteral("Other-Master-9");

// 25 bytes, none zero, and a run of zero bytes that must survive.
QByteArray attachmentBytes()
{
    QByteArray bytes;
    for (int i = 1; i <= 25; ++i)
        bytes.append(char(i * 7));
    bytes.append(QByteArray(5, '\0'));
    bytes.append("end");
    return bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Everything of a record a user sees, attachment contents included.
struct Snapshot {
    QStringList values; // 1 to 9
    QDate day;
    QString notes;
    QString typeName;
    QStringList typeFields;
    int typeIcon = 0, typeMask = 0;
    bool customised = false;
    int customIcon = 0, customMask = 0;
    QStringList customFields;
    bool hasAttachment = false;
    QString attachmentName;
    QByteArray attachment;

    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* os)
{
    const QString notes = s.notes.size() > 40 ? s.notes.left(40) + QStringLiteral("...(%1)").arg(s.notes.size())
                                               : s.notes;
    *os << s.values.join('|').toStdString() << " / " << s.day.toString(Qt::ISODate).toStdString() << " / "
        << notes.toStdString() << " / " << s.typeName.toStdString() << " " << s.typeIcon << " " << s.typeMask
        << " [" << s.typeFields.join('|').toStdString() << "] custom " << s.customised << " " << s.customIcon
        << " " << s.customMask << " [" << s.customFields.join('|').toStdString() << "] attachment "
        << s.hasAttachment << " " << s.attachmentName.toStdString() << " " << s.attachment.size();
}

QStringList fieldsOf(const TVXType& type)
{
    QStringList fields;
    for (int i = 0; i < kNumberOfFields; ++i)
        fields << type.fieldAtIndex(i);
    return fields;
}

Snapshot snapshot(TVXDataBase& db, const TVXRecord& record)
{
    Snapshot s;
    for (int i = 0; i < 9; ++i)
        s.values << record.valueAtIndex(i);
    s.day = TVXRecord::dateFromModificationText(record.mValue10()).date();
    s.notes = record.mNotes();
    if (const auto& type = record.mType()) {
        s.typeName = type->mTypeName();
        s.typeFields = fieldsOf(*type);
        s.typeIcon = type->mTypeIconID();
        s.typeMask = type->mTypeMask();
    }
    s.customised = record.mIsCustomized();
    if (s.customised && record.mRecordCustomType()) {
        s.customIcon = record.mRecordCustomType()->mTypeIconID();
        s.customMask = record.mRecordCustomType()->mTypeMask();
        s.customFields = fieldsOf(*record.mRecordCustomType());
    }
    s.hasAttachment = record.mHasAttachment();
    if (s.hasAttachment) {
        s.attachmentName = record.mAttachmentName();
        TVXResult code = resultOfNumber(-1); // not set by the call
        s.attachment = db.attachments().extractAttachmentDataForRecord(record, &code).value_or("(unreadable)");
        // A side file records no length: it comes back padded to whole cipher
        // blocks with zero bytes (the test's contents end in a non-zero byte).
        while (s.attachment.endsWith('\0'))
            s.attachment.chop(1);
    }
    return s;
}

// A group's records by their first value.
std::map<QString, Snapshot> snapshots(TVXDataBase& db, const QString& groupUID)
{
    std::map<QString, Snapshot> all;
    for (const auto& record : db.caches().mRecords())
        if (record->mGroup() && record->mGroup()->mGroupUID() == groupUID)
            all[record->mValue1()] = snapshot(db, *record);
    return all;
}

class Exchange : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        StoreSeed seed(kMasterPassword);
        seed.group(G1, "Finance", 7, true);
        seed.type(T1, "Web log-in", 12, 0b100, {"URL", "User", "Password"});
        seed.type(T2, "Bank card", 20, 0b1000, {"Bank", "Number", "Expiry", "PIN"});
        seed.member(aliceID, G1);
        seed.group(GTarget, "Imported here", 7, true);
        seed.member(aliceID, GTarget);
        ASSERT_TRUE(files.isValid());
        source = std::make_unique<TVXDataBase>();
        ASSERT_EQ(logInAndLoad(*source, kMasterPassword), kTVXDone);
    }

    static TVXResult logInAndLoad(TVXDataBase& db, const QString& master)
    {
        TVXResult code = db.startConnectionToServer(loginRequest(kUserName, kUserPassword, master));
        if (code != kTVXDone)
            return code;
        code = db.initUserDetails(kUserName, kUserPassword);
        return code != kTVXDone ? code : db.loadDataBase();
    }

    std::shared_ptr<TVXRecord> newRecord(const QString& typeUID, const QStringList& values,
                                         const QString& notes = QString())
    {
        auto record = TVXRecord::createRecord();
        record->setMGroup(source->caches().mGroups().value(G1));
        record->setMType(source->caches().mTypes().value(typeUID));
        for (int i = 0; i < values.size(); ++i)
            record->setValueAtIndex(i, values[i]);
        record->setMValue10(TVXRecord::modificationDateText(QDateTime(QDate(2021, 7, 4), QTime(12, 30))));
        record->setMNotes(notes);
        return record;
    }

    std::string path(const QString& name) const { return files.filePath(name).toStdString(); }

    // Five records: plain, customised, with an attachment, with an empty
    // attachment, and of awkward texts.
    void fillSource()
    {
        auto plain = newRecord(T1, {"bank", "alice", "pw, with \"quotes\"", "", "", "", "", "", "nine"},
                               "line one\nline two, with a comma\n\nlast");
        ASSERT_EQ(source->addRecord(plain), kTVXDone);

        auto custom = newRecord(T1, {"custom", "bob"}, "custom note");
        auto look = TVXType::createCopyforType(*source->caches().mTypes().value(T1));
        look->setMTypeIconID(7);
        look->setMTypeMask(0b101);
        for (int i = 0; i < kNumberOfFields; ++i)
            look->setFieldAtIndex(i, QStringLiteral("Own %1").arg(i + 1));
        custom->setMRecordCustomType(look);
        custom->setMIsCustomized(true);
        ASSERT_EQ(source->addRecord(custom), kTVXDone);

        auto withFile = newRecord(T2, {"with file", "4111"});
        withFile->setMHasAttachment(true);
        withFile->setMAttachmentName(QStringLiteral("Scan ✓.pdf"));
        withFile->setMAttachmentPath(writeAttachment("scan.pdf", attachmentBytes()));
        ASSERT_EQ(source->addRecord(withFile), kTVXDone);

        auto emptyFile = newRecord(T2, {"empty file"});
        emptyFile->setMHasAttachment(true);
        emptyFile->setMAttachmentName(QStringLiteral("empty.txt"));
        emptyFile->setMAttachmentPath(writeAttachment("empty.txt", QByteArray()));
        ASSERT_EQ(source->addRecord(emptyFile), kTVXDone);

        auto awkward = newRecord(T2, {"Crème brûlée ✓ 日本語", "  two leading blanks", "x,y", "\"", "a\rb"},
                                 QString(3990, QLatin1Char('n')) + QStringLiteral("\n✓"));
        ASSERT_EQ(source->addRecord(awkward), kTVXDone);
    }

    QString writeAttachment(const QString& name, const QByteArray& bytes)
    {
        const QString p = files.filePath(name);
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return p;
    }

    // Exports every record of the source store.
    TVXExportSummary exportAll(const std::string& target, EFileType kind, const std::string& password)
    {
        CExportDelegate provider(true, {}, source->caches(), source->attachments());
        RunExport(provider, target, kind, password);
        EXPECT_TRUE(provider.ISExportComplete());
        return provider.exportSummary();
    }

    TVXImportSummary importInto(TVXDataBase& db, const std::string& file, const QString& groupUID,
                                const std::string& password = "")
    {
        TVXqVXImportDelegate sink(file, db.caches().mGroups().value(groupUID), &db);
        RunImport(sink, password);
        EXPECT_TRUE(sink.IsImportComplete());
        return sink.importSummary();
    }

    // A fresh store under another master password, alice a member of its
    // group GTarget only; the source client is gone.
    void moveToAnotherStore()
    {
        source.reset();
        ASSERT_NO_FATAL_FAILURE(resetStore(kOtherMaster));
        aliceID = addUser(kUserName, kUserPassword);
        StoreSeed seed(kOtherMaster);
        seed.group(GTarget, "Imported here", 7, true);
        seed.member(aliceID, GTarget);
        target = std::make_unique<TVXDataBase>();
        ASSERT_EQ(logInAndLoad(*target, kOtherMaster), kTVXDone);
    }

    // What a second client of the target store sees after its load.
    std::map<QString, Snapshot> seenInTarget()
    {
        TVXDataBase reader;
        EXPECT_EQ(logInAndLoad(reader, kOtherMaster), kTVXDone);
        return snapshots(reader, GTarget);
    }

    QTemporaryDir files;
    std::unique_ptr<TVXDataBase> source;
    std::unique_ptr<TVXDataBase> target;
};

struct RoundTrip {
    EFileType kind;
    const char* password;
};

void PrintTo(const RoundTrip& r, std::ostream* os) { *os << "kind " << r.kind << (*r.password ? " encrypted" : " plain"); }

class ExportImportRoundTrip : public Exchange, public ::testing::WithParamInterface<RoundTrip> {};

using ExportImport = Exchange;
using ImportIntoStore = Exchange;
using ExportFromStore = Exchange;
using BackupFileRollOver = Exchange;

} // namespace

TEST_P(ExportImportRoundTrip, EverythingComesBackInAnotherGroupOfAnotherStore)
{
    const auto [kind, password] = GetParam();
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const auto before = snapshots(*source, G1);
    ASSERT_EQ(before.size(), 5u);

    const std::string file = path("Records.qvx");
    const TVXExportSummary exported = exportAll(file, kind, password);
    EXPECT_TRUE(exported.succeeded()) << exported.firstError;
    EXPECT_EQ(exported.recordsInScope, 5);
    EXPECT_EQ(exported.recordsExported, 5);
    EXPECT_EQ(exported.sideFilesWritten, kind == eFileQVXv4 ? 2 : 0);
    const std::string written = kind == eFileQVXv4 ? file + "/Records.qvx" : file;
    EXPECT_EQ(exported.path, written);
    if (*password) {
        EXPECT_EQ(readFile(written).find("with file"), std::string::npos);
    }

    // The lines name the source group.
    const TVXFileKey key(password);
    const std::string text = readFile(written);
    const char* pos = text.c_str();
    int records = 0;
    for (TVXFileLine line; (pos = GetNextRecord(kind, pos, key.get(), line)) && line.values.GetSize() > 0;)
        if (!line.isType) {
            ++records;
            EXPECT_EQ(line.groupName.str(), "Finance");
        }
    EXPECT_EQ(records, 5);

    ASSERT_NO_FATAL_FAILURE(moveToAnotherStore());
    EXPECT_TRUE(CqVXImporter::DoesPasswordMatch(written, password));
    const TVXImportSummary imported = importInto(*target, written, GTarget, password);
    EXPECT_TRUE(imported.succeeded());
    EXPECT_EQ(imported.recordsInFile, 5);
    EXPECT_EQ(imported.recordsImported, 5);
    EXPECT_EQ(imported.typesAdded, 2);
    EXPECT_EQ(imported.attachmentsImported, kind == eFileQVXv4 ? 2 : 0);

    auto expected = before;
    if (kind != eFileQVXv4)
        for (auto& [name, s] : expected) { // version 3 carries no attachments
            s.hasAttachment = false;
            s.attachmentName.clear();
            s.attachment.clear();
        }
    const auto after = seenInTarget();
    ASSERT_EQ(after.size(), expected.size());
    for (const auto& [name, s] : expected) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(after.count(name));
        EXPECT_EQ(after.at(name), s);
    }
    // Only the attachments' copies on their way in were left behind: none.
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"tolvanex-import-*"}, QDir::Dirs).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(ExportImport, ExportImportRoundTrip,
                         ::testing::Values(RoundTrip{eFileQVXv3, ""}, RoundTrip{eFileQVXv3, "pass phrase"},
                                           RoundTrip{eFileQVXv4, ""}, RoundTrip{eFileQVXv4, "pass phrase"}),
                         [](const auto& info) {
                             return std::string(info.param.kind == eFileQVXv4 ? "Version4" : "Version3")
                                    + (*info.param.password ? "Encrypted" : "Plain");
                         });

TEST_F(ExportImport, CSVCarriesTypeNamesValuesDatesAndNotes)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const auto before = snapshots(*source, G1);
    const std::string file = path("records.csv");
    const TVXExportSummary exported = exportAll(file, eFileCSVExport, "ignored");
    EXPECT_TRUE(exported.succeeded());
    EXPECT_EQ(readFile(file).substr(0, 21), "Tolvanex Export File\r");

    ASSERT_NO_FATAL_FAILURE(moveToAnotherStore());
    const TVXImportSummary imported = importInto(*target, file, GTarget);
    EXPECT_TRUE(imported.succeeded());
    EXPECT_EQ(imported.recordsImported, 5);
    EXPECT_EQ(imported.typesAdded, 2);
    const auto after = seenInTarget();
    ASSERT_EQ(after.size(), 5u);
    QStringList defaultFields;
    for (const char* name : kDefaultFieldNames)
        defaultFields << name;
    for (const auto& [name, s] : before) {
        SCOPED_TRACE(name.toStdString());
        const Snapshot& back = after.at(name);
        EXPECT_EQ(back.values, s.values);
        EXPECT_EQ(back.day, s.day);
        EXPECT_EQ(back.notes, s.notes);
        EXPECT_EQ(back.typeName, s.typeName);
        // CSV carries no icon, mask or field names.
        EXPECT_EQ(back.typeIcon, kDefaultIconID);
        EXPECT_EQ(back.typeMask, 0);
        EXPECT_EQ(back.typeFields, defaultFields);
        EXPECT_FALSE(back.customised);
        EXPECT_FALSE(back.hasAttachment);
    }
}

TEST_F(ExportImport, ARecordWhoseNoteTheImportWouldRefuseIsLeftOutOfTheExportAndSaidSo)
{
    // Stored before the writer applied the note's limit: 4,600 bytes.
    StoreSeed seed(kMasterPassword);
    SeedRecord legacy{"00000000000000E1", G1, T1, {"legacy"}};
    legacy.note = QString(4600, QLatin1Char('n'));
    seed.record(legacy);
    ASSERT_EQ(source->reloadDatabase(), kTVXDone);
    ASSERT_EQ(source->addRecord(newRecord(T1, {"fits"}, QString(4000, QLatin1Char('n')))), kTVXDone);

    for (const EFileType kind : {eFileCSVExport, eFileQVXv4}) {
        SCOPED_TRACE(int(kind));
        const std::string file = path(kind == eFileCSVExport ? "notes.csv" : "notes.qvx");
        const TVXExportSummary exported = exportAll(file, kind, "");
        EXPECT_FALSE(exported.succeeded());
        EXPECT_TRUE(exported.fileInPlace());
        EXPECT_EQ(exported.recordsExported, exported.recordsInScope - 1);
        EXPECT_EQ(exported.notesTooLong, 1);
        EXPECT_EQ(exported.firstError, kExportErrorNoteTooLong);

        // What was written imports without a refusal.
        const TVXImportSummary imported = importInto(*source, file, GTarget);
        EXPECT_TRUE(imported.succeeded());
        EXPECT_EQ(imported.recordsImported, exported.recordsExported);
        EXPECT_EQ(imported.failedValueTooLong, 0);
    }
}

TEST_F(ExportImport, IntoTheSameStoreReusesItsTypes)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const auto before = snapshots(*source, G1);
    const std::string file = path("Again.qvx");
    ASSERT_TRUE(exportAll(file, eFileQVXv4, "").succeeded());
    const qsizetype types = source->caches().mTypes().size();
    const TVXImportSummary imported = importInto(*source, file + "/Again.qvx", GTarget);
    EXPECT_TRUE(imported.succeeded());
    EXPECT_EQ(imported.typesAdded, 0);
    EXPECT_EQ(source->caches().mTypes().size(), types);
    const auto copies = snapshots(*source, GTarget);
    ASSERT_EQ(copies.size(), 5u);
    for (const auto& [name, s] : before)
        EXPECT_EQ(copies.at(name), s) << name.toStdString();
}

TEST_F(ImportIntoStore, VersionOneAndTwoFilesMakeTheirTypes)
{
    const std::string v1 = path("old1.qvx");
    writeFile(v1, "Tolvanex qVX File -v1.0\rF\r"
                  "T,5,Email,Address,Login,Password,Server,Port,Protocol\r"
                  "F,5,bob@example.com,bob,s3cret,mail.example.com,993,IMAP,\"note, with comma\rsecond line\"\r"
                  "F,6,alice@example.com,alice,pw2,mail.example.com,993,IMAP,\r");
    const QDate today = QDate::currentDate();
    TVXImportSummary summary = importInto(*source, v1, GTarget);
    EXPECT_TRUE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, 2);
    EXPECT_EQ(summary.typesAdded, 1);

    const std::string v2 = path("old2.qvx");
    writeFile(v2, "Tolvanex qVX File -v2.0\rF\r"
                  "T,12,Bank,Bank name,Account,PIN,IBAN,BIC,Branch,4,\r"
                  "F,12,MyBank,12345,9999,DE00,BICX,Main,4,,,,,,,Finance,the note\r"
                  "F,3,Other,1,2,3,4,5,7,Card,,,,,,Finance,n2\r"
                  "F,300,Icon of another store,,,,,,4,,,,,,,Finance,n3\r");
    summary = importInto(*source, v2, GTarget);
    EXPECT_TRUE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, 3);

    TVXDataBase reader;
    ASSERT_EQ(logInAndLoad(reader, kMasterPassword), kTVXDone);
    const auto seen = snapshots(reader, GTarget);
    ASSERT_EQ(seen.size(), 5u);

    const Snapshot& bob = seen.at("bob@example.com");
    EXPECT_EQ(bob.values, QStringList({"bob@example.com", "bob", "s3cret", "mail.example.com", "993", "IMAP", "",
                                       "", ""}));
    EXPECT_EQ(bob.notes, "note, with comma\nsecond line");
    EXPECT_EQ(bob.day, today); // version 1 has no date
    EXPECT_EQ(bob.typeName, "Email");
    EXPECT_EQ(bob.typeIcon, 5);
    EXPECT_EQ(bob.typeFields, QStringList({"Address", "Login", "Password", "Server", "Port", "Protocol",
                                           "Field 7", "Field 8", "Field 9", "Field 10"}));
    EXPECT_FALSE(bob.customised);
    // A record whose icon differs from its type's has a look of its own.
    const Snapshot& alice = seen.at("alice@example.com");
    EXPECT_EQ(alice.typeName, "Email");
    EXPECT_TRUE(alice.customised);
    EXPECT_EQ(alice.customIcon, 6);
    EXPECT_EQ(alice.customFields, bob.typeFields);

    const Snapshot& bank = seen.at("MyBank");
    EXPECT_EQ(bank.typeName, "Bank");
    EXPECT_EQ(bank.typeIcon, 12);
    EXPECT_EQ(bank.typeMask, 4);
    EXPECT_FALSE(bank.customised);
    EXPECT_EQ(bank.notes, "the note");
    const Snapshot& other = seen.at("Other");
    EXPECT_TRUE(other.customised);
    EXPECT_EQ(other.customIcon, 3);
    EXPECT_EQ(other.customMask, 7);
    EXPECT_EQ(other.customFields.first(), "Card");
    EXPECT_EQ(other.customFields.mid(1, 5), bank.typeFields.mid(1, 5));
    // Icons above 256 are another store's own: the default icon stands in.
    const Snapshot& foreign = seen.at("Icon of another store");
    EXPECT_TRUE(foreign.customised);
    EXPECT_EQ(foreign.customIcon, kDefaultIconID);
    EXPECT_EQ(foreign.customMask, 4);
}

TEST_F(ImportIntoStore, FindOrAddGroupFindsAGroupByNameOrStoresANewOne)
{
    TVXqVXImportDelegate sink(path("unused.qvx"), source->caches().mGroups().value(GTarget), source.get());
    EXPECT_EQ(sink.FindOrAddGroup(""), nullptr);
    EXPECT_EQ(sink.FindOrAddGroup("Finance"), source->caches().mGroups().value(G1));
    const auto added = sink.FindOrAddGroup("Brand new");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(source->caches().mGroups().value(added->mGroupUID()), added);
    EXPECT_EQ(sink.FindOrAddGroup("Brand new"), added);
    EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.GROUPTABLE WHERE UID='%1'")
                                 .arg(added->mGroupUID())),
              "1");
}

// ---- failures ------------------------------------------------------------------------

TEST_F(ImportIntoStore, AWrongPasswordImportsNothing)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const std::string file = path("secret.qvx");
    ASSERT_TRUE(exportAll(file, eFileQVXv3, "right one").succeeded());
    const qsizetype records = source->caches().mRecords().size();
    const qsizetype types = source->caches().mTypes().size();
    for (const std::string password : {"wrong one", ""}) {
        EXPECT_FALSE(CqVXImporter::DoesPasswordMatch(file, password));
        const TVXImportSummary summary = importInto(*source, file, GTarget, password);
        EXPECT_EQ(summary.fileError, kImportErrorWrongPassword);
        EXPECT_FALSE(summary.succeeded());
        EXPECT_EQ(summary.recordsInFile, 0);
        EXPECT_EQ(summary.recordsImported, 0);
    }
    EXPECT_EQ(source->caches().mRecords().size(), records);
    EXPECT_EQ(source->caches().mTypes().size(), types);
    EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE GROUPUID='%1'")
                                 .arg(GTarget)),
              "0");
}

// A file cut off in its last record, plain or encrypted: its whole records
// are stored as written, the cut one is counted as incomplete and nothing of
// it stored, and the import never says it is complete. The cuts fall
// throughout the line: in the values, after the mask, in the note (splitting
// its characters) and right before the line end.
TEST_F(ImportIntoStore, ACutOffFileStoresItsWholeRecordsAndCountsTheCutOne)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const auto written = snapshots(*source, G1);
    ASSERT_EQ(written.size(), 5u);
    // Both files before any import adds to what an export takes.
    std::map<std::string, std::string> files;
    for (const std::string password : {"", "pass phrase"}) {
        const std::string whole = path(password.empty() ? "plain.qvx" : "encrypted.qvx");
        ASSERT_TRUE(exportAll(whole, eFileQVXv3, password).succeeded());
        files[password] = readFile(whole);
    }
    int round = 0;
    for (const auto& [password, text] : files) {
        ASSERT_EQ(text.back(), '\r');
        const std::size_t lastStart = text.rfind('\r', text.size() - 2) + 1;
        const std::size_t length = text.size() - lastStart;
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < 12; ++i)
            cuts.push_back(lastStart + length * i / 12);
        cuts.push_back(text.size() - 1);
        for (const std::size_t end : cuts) {
            SCOPED_TRACE((password.empty() ? "plain, cut at " : "encrypted, cut at ") + std::to_string(end - lastStart)
                         + " of " + std::to_string(length));
            auto group = BMGroup::newGroup();
            group->setMGroupName(QStringLiteral("Cut %1").arg(++round));
            ASSERT_EQ(source->addGroup(group), kTVXDone);
            const std::string cut = path("cut.qvx");
            writeFile(cut, text.substr(0, end));
            const TVXImportSummary summary = importInto(*source, cut, group->mGroupUID(), password);
            EXPECT_FALSE(summary.succeeded());
            EXPECT_EQ(summary.fileError, 0);
            EXPECT_EQ(summary.recordsInFile, 5);
            EXPECT_EQ(summary.recordsImported, 4);
            EXPECT_EQ(summary.failedMalformed, 1);
            const auto stored = snapshots(*source, group->mGroupUID());
            EXPECT_EQ(stored.size(), 4u);
            for (const auto& [name, got] : stored) {
                SCOPED_TRACE(name.toStdString());
                ASSERT_TRUE(written.count(name));
                EXPECT_EQ(got.values, written.at(name).values);
                EXPECT_EQ(got.notes, written.at(name).notes);
            }
        }
    }
}

// A file whose records would not fit the memory free is refused before any
// of it is read, saying what it would need and how many records fit.
TEST_F(ImportIntoStore, AFileWhoseRecordsWouldNotFitTheMemoryIsRefusedUnread)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const std::string file = path("Records.qvx");
    ASSERT_TRUE(exportAll(file, eFileQVXv3, "").succeeded());
    const std::int64_t fileBytes = std::int64_t(readFile(file).size());
    const auto group = source->caches().mGroups().value(GTarget);
    std::int64_t lines = 0;
    {
        TVXqVXImportDelegate probeSink(file, group, source.get());
        const CqVXImporter probe(file, &probeSink);
        EXPECT_EQ(probe.FileBytes(), fileBytes);
        lines = probe.LinesAtMost();
    }
    EXPECT_GE(lines, 2 + 2 + 5); // header, info, two types, five records (and line breaks in notes)
    const std::int64_t needed = TVXqVXImportDelegate::memoryNeeded(fileBytes, lines);
    for (const std::int64_t free : {needed - 1, needed}) {
        TVXqVXImportDelegate sink(file, group, source.get());
        sink.setFreeMemorySource([free] { return free; });
        RunImport(sink, "");
        ASSERT_TRUE(sink.IsImportComplete());
        const TVXImportSummary summary = sink.importSummary();
        if (free < needed) {
            EXPECT_EQ(summary.fileError, kImportErrorNotEnoughMemory);
            EXPECT_EQ(summary.recordsInFile, 0);
            EXPECT_EQ(summary.recordsImported, 0);
            EXPECT_EQ(summary.linesInFile, lines);
            EXPECT_EQ(summary.memoryNeeded, needed);
            EXPECT_EQ(summary.memoryFree, free);
            EXPECT_EQ(summary.recordsThatFit, lines - 1);
            EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE GROUPUID='%1'")
                                         .arg(GTarget)),
                      "0");
        } else {
            EXPECT_TRUE(summary.succeeded());
            EXPECT_EQ(summary.recordsImported, 5);
        }
    }
    // What the machine has free is read from the system.
    EXPECT_GT(TVXqVXImportDelegate::availableMemory(), 0);
}

TEST_F(ImportIntoStore, ARecordWhoseSideFileIsMissingIsStoredWithoutAttachment)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const QString withFileID = [&] {
        for (const auto& r : source->caches().mRecords())
            if (r->mValue1() == "with file")
                return r->mRecordUID();
        return QString();
    }();
    const std::string folder = path("Records.qvx");
    ASSERT_TRUE(exportAll(folder, eFileQVXv4, "").succeeded());
    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder + "/Files/") + withFileID + ".sfa"));

    const TVXImportSummary summary = importInto(*source, folder + "/Records.qvx", GTarget);
    EXPECT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, 5);
    EXPECT_EQ(summary.recordsFailed(), 0);
    EXPECT_EQ(summary.attachmentsMissing, 1);
    EXPECT_EQ(summary.attachmentsImported, 1);
    const auto seen = snapshots(*source, GTarget);
    EXPECT_FALSE(seen.at("with file").hasAttachment);
    EXPECT_TRUE(seen.at("empty file").hasAttachment);
}

TEST_F(ImportIntoStore, SideFilesOutsideTheFilesFolderAreRefused)
{
    // A crafted version 4 file: side-file names that climb out of "Files", a
    // lower-case one and a link to another file of the user's.
    const std::string folder = path("Crafted.qvx");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/Files").c_str(), 0700), 0);
    writeFile(path("private.sfa"), "the user's private file");
    writeFile(folder + "/Files/00112233445566aa.sfa", "lower case");
    ASSERT_EQ(::symlink(path("private.sfa").c_str(), (folder + "/Files/00112233445566BB.sfa").c_str()), 0);
    std::string text = "Tolvanex qVX File -v4.0\rF\rT,5,Stolen,,,,,,,,,,0,\r";
    for (const char* id : {"../../private", "00112233445566aa", "00112233445566BB"})
        text += std::string("F,5,record ") + id + ",,,,,,,,,\"May 07,2009\",a.bin,key," + id
                + ",0,,,,,,,,,,,G,note\r";
    writeFile(folder + "/Crafted.qvx", text);

    const TVXImportSummary summary = importInto(*source, folder + "/Crafted.qvx", GTarget);
    EXPECT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, 3);
    EXPECT_EQ(summary.attachmentsRefused, 3);
    EXPECT_EQ(summary.attachmentsImported, 0);
    EXPECT_EQ(rootQueryValue("SELECT COUNT(*) FROM tolvanexdb.ATTACHMENTTABLE"), "0");
    for (const auto& [name, s] : snapshots(*source, GTarget))
        EXPECT_FALSE(s.hasAttachment) << name.toStdString();
}

// Bytes this process has read so far, whatever it read them from.
long long bytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

TEST_F(ImportIntoStore, ASideFileOverTheAttachmentLimitIsLeftUnread)
{
    const std::string folder = path("Big.qvx");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/Files").c_str(), 0700), 0);
    // Sparse: large on paper, nothing on the disk.
    const int fd = ::open((folder + "/Files/00112233445566AA.sfa").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64LL << 20), 0);
    ::close(fd);
    writeFile(folder + "/Big.qvx", "Tolvanex qVX File -v4.0\rF\rT,5,Files,,,,,,,,,,0,\r"
                                   "F,5,big,,,,,,,,,\"May 07,2009\",big.bin,key,00112233445566AA,0,,,,,,,,,,,G,n\r");

    const long long before = bytesReadByProcess();
    ASSERT_GE(before, 0);
    const TVXImportSummary summary = importInto(*source, folder + "/Big.qvx", GTarget);
    EXPECT_LT(bytesReadByProcess() - before, 8LL << 20);
    EXPECT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, 1);
    EXPECT_EQ(summary.attachmentsRefused, 1);
    EXPECT_EQ(summary.attachmentsImported, 0);
    const auto seen = snapshots(*source, GTarget);
    ASSERT_TRUE(seen.count("big"));
    EXPECT_FALSE(seen.at("big").hasAttachment);
    EXPECT_EQ(rootQueryValue("SELECT COUNT(*) FROM tolvanexdb.ATTACHMENTTABLE"), "0");
}

TEST_F(ImportIntoStore, SurplusFieldsAndOpenQuotesAreCountedAndTheirNeighboursStored)
{
    const std::string file = path("crafted.qvx");
    writeFile(file, "Tolvanex qVX File -v3.0\rF\r"
                    "T,5,Web,URL,User,,,,,,,,0,\r"
                    "F,5,one,,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n1,surplus\r"
                    "F,5,\"two,x,,,,,,,,\"July 04,2020\",0,,,,,,,,,,,G,n2\r"
                    "F,5,three,,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,\"n3\rsecond\"\r");
    TVXImportSummary summary = importInto(*source, file, GTarget);
    EXPECT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.recordsInFile, 3);
    EXPECT_EQ(summary.recordsImported, 2);
    EXPECT_EQ(summary.failedMalformed, 1);
    EXPECT_EQ(summary.linesWithSurplusFields, 1);
    auto seen = snapshots(*source, GTarget);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.at("one").notes, "n1");
    EXPECT_EQ(seen.at("three").notes, "n3\nsecond");

    // A CSV line of two records gives two records.
    const std::string csv = path("two.csv");
    writeFile(csv, "Tolvanex Export File\r"
                   "Web,a,,,,,,,,,\"May 07,2009\",n,G,Web,b,,,,,,,,,\"May 08,2009\",m,G\r");
    summary = importInto(*source, csv, GTarget);
    EXPECT_TRUE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, 2);
    seen = snapshots(*source, GTarget);
    ASSERT_TRUE(seen.count("a") && seen.count("b"));
    EXPECT_EQ(seen.at("b").day, QDate(2009, 5, 8));
    EXPECT_EQ(seen.at("b").notes, "m");

    // Two surplus fields behind a record are one line with more fields, not a
    // record read nor an incomplete line.
    const std::string tail = path("tail.csv");
    writeFile(tail, "Tolvanex Export File\r"
                    "Web,c,,,,,,,,,\"May 07,2009\",n,G,extra,more\r"
                    "Web,d,,,,,,,,,\"May 07,2009\",n,G\r");
    summary = importInto(*source, tail, GTarget);
    EXPECT_EQ(summary.recordsInFile, 2);
    EXPECT_EQ(summary.recordsImported, 2);
    EXPECT_EQ(summary.failedMalformed, 0);
    EXPECT_EQ(summary.linesWithSurplusFields, 1);
    seen = snapshots(*source, GTarget);
    EXPECT_TRUE(seen.count("c") && seen.count("d"));
}

TEST_F(ImportIntoStore, TextsOverTheRecordSheetsLimitsAreRefusedAndCounted)
{
    const std::string file = path("long.qvx");
    auto line = [](const std::string& first, const std::string& note) {
        return "F,5," + first + ",,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,\"" + note + "\"\r";
    };
    std::string text = "Tolvanex qVX File -v3.0\rF\rT,5,Limits,,,,,,,,,,0,\r";
    text += line("note of 4000", std::string(4000, 'n'));
    text += line("note of 4001", std::string(4001, 'n'));
    text += line("note of 4000 bytes in 2000 characters", [] {
        std::string s;
        for (int i = 0; i < 2000; ++i)
            s += "\xC3\xA9";
        return s;
    }());
    text += line("long value " + std::string(300, 'v'), "n");
    // A field name of the record's own look too long for the store.
    text += "F,5,long field name,,,,,,,,,\"May 07,2009\",0," + std::string(300, 'c') + ",,,,,,,,,,G,n\r";
    text += "T,5," + std::string(300, 't') + ",,,,,,,,,,0,\r"; // a type name too long to store
    text += line("of the long type", "n");
    writeFile(file, text);

    const TVXImportSummary summary = importInto(*source, file, GTarget);
    EXPECT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.recordsInFile, 6);
    EXPECT_EQ(summary.recordsImported, 2);
    EXPECT_EQ(summary.failedValueTooLong, 4);
    EXPECT_EQ(summary.typesAdded, 1);
    const auto seen = snapshots(*source, GTarget);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.count("note of 4000"));
    EXPECT_TRUE(seen.count("note of 4000 bytes in 2000 characters"));
}

TEST_F(ImportIntoStore, RecordsTheStoreRefusesAndThoseWithoutATypeAreCounted)
{
    const std::string file = path("refused.qvx");
    writeFile(file, "Tolvanex qVX File -v3.0\rF\r"
                    "F,5,before any type,,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n\r"
                    "T,5,,,,,,,,,,,0,\r"
                    "F,5,under an unnamed type,,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n\r"
                    "T,5,Named,,,,,,,,,,0,\r"
                    "F,5,one,,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n\r"
                    "F,5,two,,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n\r"
                    "F,5,short line\r");
    rootExec("CREATE TRIGGER tolvanexdb.refuse_records BEFORE INSERT ON tolvanexdb.RECORDROWS "
             "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    const TVXImportSummary summary = importInto(*source, file, GTarget);
    rootExec("DROP TRIGGER tolvanexdb.refuse_records");
    EXPECT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.recordsInFile, 5);
    EXPECT_EQ(summary.recordsImported, 0);
    EXPECT_EQ(summary.failedNoType, 2);
    EXPECT_EQ(summary.failedNotStored, 2);
    EXPECT_EQ(summary.failedMalformed, 1);

    // Without a target group nothing is stored, and that is said too.
    TVXqVXImportDelegate sink(file, nullptr, source.get());
    RunImport(sink, "");
    EXPECT_TRUE(sink.IsImportComplete());
    EXPECT_EQ(sink.importSummary().failedNoTargetGroup, 4); // every record line that was read
    EXPECT_EQ(sink.importSummary().recordsImported, 0);

    // A file that cannot be read completes with its code.
    const TVXImportSummary missing = importInto(*source, path("no such file.qvx"), GTarget);
    EXPECT_EQ(missing.fileError, kImportErrorUnreadableFile);
    EXPECT_FALSE(missing.succeeded());

    // So does one too large to read: its valid head is not imported either.
    ASSERT_EQ(::truncate(file.c_str(), kImportFileByteLimit + 1), 0);
    const TVXImportSummary huge = importInto(*source, file, GTarget);
    EXPECT_EQ(huge.fileError, kImportErrorFileTooLarge);
    EXPECT_EQ(huge.recordsInFile, 0);
    EXPECT_FALSE(huge.succeeded());
}

TEST_F(ImportIntoStore, ARecordRefusedInTheMiddleOfABatchFailsAloneAndTheOthersStay)
{
    // More lines than one batch takes; the store refuses two records' own looks.
    const int lines = 2010;
    const QList<int> refused{3, 2005};
    std::string text = "Tolvanex qVX File -v3.0\rF\rT,5,Web,URL,User,,,,,,,,0,\r";
    QStringList expectedEvents;
    QStringList stored;
    for (int i = 0; i < lines; ++i) {
        const std::string name = "line " + std::to_string(i);
        // Every fifth line has a look of its own; the refused ones have icon 99.
        const int icon = refused.contains(i) ? 99 : (i % 5 == 0 ? 40 : 5);
        // Days repeat, and one line has none.
        const std::string day = i == 7 ? "" : "\"May " + std::to_string(1 + i % 28) + ",2009\"";
        text += "F," + std::to_string(icon) + "," + name + ",user,,,,,,,," + day + ",0,,,,,,,,,,,G,n\r";
        expectedEvents << QString::fromStdString(name);
        if (!refused.contains(i))
            stored << QString::fromStdString(name);
    }
    const std::string file = path("batches.qvx");
    writeFile(file, text);
    rootExec("CREATE TRIGGER tolvanexdb.refuse_look BEFORE INSERT ON tolvanexdb.CUSTOMTYPEROWS FOR EACH ROW "
             "BEGIN IF NEW.ICONID = 99 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END");
    const TVXImportSummary summary = importInto(*source, file, GTarget);
    rootExec("DROP TRIGGER tolvanexdb.refuse_look");

    EXPECT_EQ(summary.recordsInFile, lines);
    EXPECT_EQ(summary.recordsImported, lines - 2);
    EXPECT_EQ(summary.failedNotStored, 2);
    EXPECT_EQ(summary.recordsFailed(), 2);
    EXPECT_EQ(summary.typesAdded, 1);

    // In memory and for a second client alike.
    TVXDataBase reader;
    ASSERT_EQ(logInAndLoad(reader, kMasterPassword), kTVXDone);
    for (TVXDataBase* db : {source.get(), &reader}) {
        const auto seen = snapshots(*db, GTarget);
        ASSERT_EQ(int(seen.size()), lines - 2);
        for (int i : refused)
            EXPECT_FALSE(seen.count(QStringLiteral("line %1").arg(i)));
        EXPECT_TRUE(seen.at("line 4").values.value(1) == "user");
        EXPECT_FALSE(seen.at("line 4").customised);
        EXPECT_TRUE(seen.at("line 250").customised);
        EXPECT_EQ(seen.at("line 250").customIcon, 40);
        EXPECT_EQ(seen.at("line 4").day, QDate(2009, 5, 5));
        EXPECT_EQ(seen.at("line 32").day, QDate(2009, 5, 5));
        EXPECT_EQ(seen.at("line 250").day, QDate(2009, 5, 27));
        EXPECT_TRUE(seen.at("line 2000").customised); // of the second batch
        EXPECT_EQ(seen.at("line 2000").day, QDate(2009, 5, 13));
        EXPECT_EQ(seen.at("line 7").day, QDate::currentDate());
    }
    // One log entry per record line, in file order, the refused ones as failures.
    QStringList events;
    QList<int> failed;
    for (const auto& entry : source->eventLog().eventLogger().logArrary()) {
        if (entry.event != QStringLiteral("Add Record"))
            continue;
        if (entry.action != kEventActionSuccess)
            failed << int(events.size());
        events << entry.description;
    }
    EXPECT_EQ(events, expectedEvents);
    EXPECT_EQ(failed, refused);
    // The recently added list holds the newest ten that were stored, on both sides.
    QStringList newest;
    for (const QString& recordID : source->recentLists().mRecentlyAddedRecords())
        newest << source->caches().mRecords().value(recordID)->mValue1();
    EXPECT_EQ(newest, stored.mid(stored.size() - TVXRecentListsAccess::kRecentListLimit));
    EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT GROUP_CONCAT(RECORDID) FROM tolvanexdb.RECENTLYADDEDTABLE "
                                            "WHERE USERID='%1'")
                                 .arg(aliceID)),
              source->recentLists().mRecentlyAddedRecords().join(','));
}

// The server's rules hold for an import's shared statements too: with the
// add bit taken away after the load, every record is refused and counted,
// and nothing of them is stored.
TEST_F(ImportIntoStore, RecordsOfAGroupTheAccountMayNoLongerAddToAreEachRefused)
{
    const int lines = 40;
    std::string text = "Tolvanex qVX File -v3.0\rF\rT,5,Web,URL,User,,,,,,,,0,\r";
    for (int i = 0; i < lines; ++i)
        text += "F," + std::to_string(i % 5 == 0 ? 40 : 5) + ",line " + std::to_string(i)
            + ",user,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n\r";
    const std::string file = path("taken away.qvx");
    writeFile(file, text);
    rootExec(QStringLiteral("UPDATE tolvanexdb.GROUPTABLE SET RECORDPERMISSION=6 WHERE UID='%1'").arg(GTarget));
    const TVXImportSummary summary = importInto(*source, file, GTarget);

    EXPECT_EQ(summary.recordsInFile, lines);
    EXPECT_EQ(summary.recordsImported, 0);
    EXPECT_EQ(summary.failedNotStored, lines);
    EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.RECORDROWS WHERE GROUPUID='%1'").arg(GTarget)),
              "0");
    EXPECT_TRUE(snapshots(*source, GTarget).empty());
}

// On a worker a batch goes to the store while the next is read: each record
// is still counted once, with the outcome the store gave it.
TEST_F(ImportIntoStore, BatchesStoredWhileTheNextIsReadCountEachRecordAsTheStoreAnswered)
{
    const int lines = 4500; // three batches
    const QList<int> refused{10, 2500, 4400};
    std::string text = "Tolvanex qVX File -v3.0\rF\rT,5,Web,URL,User,,,,,,,,0,\r";
    QStringList stored;
    for (int i = 0; i < lines; ++i) {
        const int icon = refused.contains(i) ? 99 : (i % 5 == 0 ? 40 : 5);
        text += "F," + std::to_string(icon) + ",line " + std::to_string(i) + ",user,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,n\r";
        if (!refused.contains(i))
            stored << QStringLiteral("line %1").arg(i);
    }
    const std::string file = path("worker.qvx");
    writeFile(file, text);
    rootExec("CREATE TRIGGER tolvanexdb.refuse_look BEFORE INSERT ON tolvanexdb.CUSTOMTYPEROWS FOR EACH ROW "
             "BEGIN IF NEW.ICONID = 99 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END");
    TVXqVXImportDelegate sink(file, source->caches().mGroups().value(GTarget), source.get());
    std::thread worker([&] { RunImport(sink, ""); });
    while (!sink.IsImportComplete())
        QCoreApplication::processEvents();
    worker.join();
    rootExec("DROP TRIGGER tolvanexdb.refuse_look");

    const TVXImportSummary summary = sink.importSummary();
    EXPECT_EQ(summary.recordsInFile, lines);
    EXPECT_EQ(summary.recordsImported, lines - 3);
    EXPECT_EQ(summary.failedNotStored, 3);
    EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT COUNT(*) FROM tolvanexdb.RECORDTABLE WHERE GROUPUID='%1'").arg(GTarget)),
              QString::number(lines - 3));
    QList<int> failed;
    int added = 0;
    for (const auto& entry : source->eventLog().eventLogger().logArrary()) {
        if (entry.event != QStringLiteral("Add Record"))
            continue;
        if (entry.action != kEventActionSuccess)
            failed << added;
        ++added;
    }
    EXPECT_EQ(added, lines);
    EXPECT_EQ(failed, refused);
    QStringList newest;
    for (const QString& recordID : source->recentLists().mRecentlyAddedRecords())
        newest << source->caches().mRecords().value(recordID)->mValue1();
    EXPECT_EQ(newest, stored.mid(stored.size() - TVXRecentListsAccess::kRecentListLimit));
}

// A distant store: the import's round trips do not grow with its records
// one batch at a time, and it keeps what it guarantees.
TEST_F(ImportIntoStore, ThreeThousandRecordsGoInAFewDozenRoundTrips)
{
    const int lines = 3000;
    std::string text = "Tolvanex qVX File -v3.0\rF\rT,5,Web,URL,User,,,,,,,,0,\r";
    for (int i = 0; i < lines; ++i) {
        const int icon = i % 5 == 0 ? 40 : 5; // every fifth with a look of its own
        const std::string note = i % 7 == 0 ? std::string(300, 'n') : "n";
        text += "F," + std::to_string(icon) + ",line " + std::to_string(i) + ",user,,,,,,,,\"May 07,2009\",0,,,,,,,,,,,G,"
            + note + "\r";
    }
    const std::string file = path("distant.qvx");
    writeFile(file, text);

    // The relay counts each time the client speaks again after the server answered.
    DelayingRelay relay(port(), 0);
    useServerPort(relay.port());
    TVXDataBase distant;
    const TVXResult login = logInAndLoad(distant, kMasterPassword);
    useServerPort(0);
    ASSERT_EQ(login, kTVXDone);
    const uint64_t before = relay.roundTrips();
    const TVXImportSummary summary = importInto(distant, file, GTarget);
    const uint64_t trips = relay.roundTrips() - before;

    EXPECT_TRUE(summary.succeeded());
    EXPECT_EQ(summary.recordsImported, lines);
    // 35 in 2 batches, the second preparing only what the first did not
    // (53 when each batch prepared its runs again); batches of 250 records,
    // each with its own count of the recent rows and a savepoint per hundred
    // log rows, took 379.
    EXPECT_LE(trips, 40u);
    EXPECT_GT(trips, 0u);

    TVXDataBase reader;
    ASSERT_EQ(logInAndLoad(reader, kMasterPassword), kTVXDone);
    const auto seen = snapshots(reader, GTarget);
    EXPECT_EQ(int(seen.size()), lines);
    EXPECT_TRUE(seen.at("line 2995").customised);
    EXPECT_FALSE(seen.at("line 2996").customised);
    EXPECT_EQ(rootQueryValue("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE WHERE EVENT='Add Record'"),
              QString::number(lines));
    EXPECT_EQ(rootQueryValue(QStringLiteral("SELECT GROUP_CONCAT(RECORDID ORDER BY ROWKEY) FROM "
                                            "tolvanexdb.RECENTLYADDEDROWS WHERE USERID='%1'")
                                 .arg(aliceID)),
              distant.recentLists().mRecentlyAddedRecords().join(','));
    EXPECT_EQ(distant.recentLists().mRecentlyAddedRecords().size(), TVXRecentListsAccess::kRecentListLimit);
}

TEST_F(ExportFromStore, AnUnwritableFolderReportsFailure)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    for (EFileType kind : {eFileQVXv3, eFileQVXv4, eFileCSVExport}) {
        const TVXExportSummary summary = exportAll("/proc/tolvanex-export.qvx", kind, "");
        EXPECT_FALSE(summary.succeeded());
        EXPECT_FALSE(summary.fileInPlace());
        EXPECT_EQ(summary.firstError, kExportErrorCreateFile);
    }
    // A kind the exporter does not write is refused, and said so.
    const TVXExportSummary refused = exportAll(path("x.qvx"), eFileQVXv1, "");
    EXPECT_EQ(refused.firstError, kExportErrorCreateFile);
    EXPECT_FALSE(QFile::exists(files.filePath("x.qvx")));
}

TEST_F(ExportFromStore, AnAttachmentThatCannotBeReadReportsFailure)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    rootExec("DELETE FROM tolvanexdb.ATTACHMENTTABLE WHERE LENGTH(DATA) > 0");
    const std::string folder = path("Records.qvx");
    const TVXExportSummary summary = exportAll(folder, eFileQVXv4, "");
    EXPECT_FALSE(summary.succeeded());
    EXPECT_TRUE(summary.fileInPlace()); // every record is in the file
    EXPECT_EQ(summary.firstError, kExportErrorAttachment);
    EXPECT_EQ(summary.attachmentsFailed, 1);
    EXPECT_EQ(summary.sideFilesWritten, 1);
    EXPECT_EQ(QDir(QString::fromStdString(folder + "/Files")).entryList(QDir::Files).size(), 1);
}

TEST_F(ExportImport, RunOnAWorkerWhileTheMainThreadPolls)
{
    ASSERT_NO_FATAL_FAILURE(fillSource());
    const std::string folder = path("Worker.qvx");
    CExportDelegate provider(true, {}, source->caches(), source->attachments());
    std::thread exportWorker([&] { RunExport(provider, folder, eFileQVXv4, "pw"); });
    while (!provider.ISExportComplete())
        QCoreApplication::processEvents();
    exportWorker.join();
    EXPECT_TRUE(provider.exportSummary().succeeded());

    TVXqVXImportDelegate sink(folder + "/Worker.qvx", source->caches().mGroups().value(GTarget), source.get());
    std::thread importWorker([&] { RunImport(sink, "pw"); });
    while (!sink.IsImportComplete())
        QCoreApplication::processEvents();
    importWorker.join();
    EXPECT_TRUE(sink.importSummary().succeeded());
    EXPECT_EQ(snapshots(*source, GTarget), snapshots(*source, G1));
}

// ---- the event log's backup ---------------------------------------------------------

TEST_F(BackupFileRollOver, KeepsTheEntriesBeforeTheLogIsEmptied)
{
    // The roll-over is an administrator's work; database rights count from the next USE.
    makeAdministrator(kUserName);
    source->selectSchema(QStringLiteral("tolvanexdb"));
    const QString folder = files.filePath("Documents/Tolvanex");
    installEventLogBackupHandler(&source->eventLog(), [folder] { return folder; });
    rootExec("DELETE FROM tolvanexdb.EVENTLOGGERTABLE");
    rootExec("INSERT INTO tolvanexdb.EVENTLOGGERTABLE VALUES"
             "('Add Record', 'Tolvan Id', 'bank, main', '2024-01-15 08:00:00', 'alice', 'Alice A'),"
             "('Lock', 'Tolvan Id', '', '2024-02-01 09:30:00', 'alice', 'Alice A')");
    EXPECT_EQ(source->eventLog().checkForMonthChangeInEventLoggerTable(QDateTime(QDate(2024, 3, 1), QTime(10, 0))), kTVXDone);
    EXPECT_EQ(rootQueryValue("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE"), "0");
    const QStringList written = QDir(folder).entryList({"EventLog-Jan-*.csv"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(readFile(QDir(folder).filePath(written.first()).toStdString()),
              "Date,Event,Description,User,Computer,\r"
              "2024-01-15 08:00:00,Add Record,\"bank, main\",alice,Alice A,\r"
              "2024-02-01 09:30:00,Lock,,alice,Alice A,\r");

    // A folder that takes no file keeps the log as it is.
    installEventLogBackupHandler(&source->eventLog(), [] { return QStringLiteral("/proc/tolvanex-backups"); });
    rootExec("INSERT INTO tolvanexdb.EVENTLOGGERTABLE VALUES"
             "('Lock', 'Tolvan Id', '', '2024-01-15 08:00:00', 'alice', 'Alice A')");
    EXPECT_EQ(source->eventLog().checkForMonthChangeInEventLoggerTable(QDateTime(QDate(2024, 3, 1), QTime(10, 0))),
              kTVXStatementFailed);
    EXPECT_EQ(rootQueryValue("SELECT COUNT(*) FROM tolvanexdb.EVENTLOGGERTABLE"), "1");
}
