// The list view after a store change: rows of the changed records are patched
// in place rather than the list rebuilt, and the patched list is always what a
// fresh rebuild gives, for every sort, search and kind of change.
#include "MainWindowFixture.h"

#include "model/BMGroup.h"
#include "model/TVXRecord.h"
#include "model/TVXType.h"
#include "views/BMTableView.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>

#include <functional>
#include <random>

using namespace mainwintest;
using namespace teststore;

namespace {

QStringList uidsOf(const TVXRecordList& records)
{
    QStringList uids;
    for (const auto& record : records)
        uids.append(record ? record->mRecordUID() : QStringLiteral("(null)"));
    return uids;
}

// Texts that tie, differ only in case, sort around the seeded ones and are
// dates or not: the places where an insert position goes wrong.
QString someText(std::mt19937& random)
{
    static const QStringList texts = {"", "a", "A", "mail", "Mail", "bank", "Bank of Nowhere", "zeta", "ä", "10",
                                      "9", "Credit union", "root", "credit UNION"};
    return texts.at(int(random() % unsigned(texts.size())));
}

QString someDate(std::mt19937& random)
{
    if (random() % 4 == 0)
        return QStringLiteral("not a date");
    return QStringLiteral("2026-%1-1%2 10:00:00 +0000").arg(1 + random() % 9, 2, 10, QChar('0')).arg(random() % 10);
}

void fill(TVXRecord& record, std::mt19937& random)
{
    record.setMValue1(someText(random));
    record.setMValue2(someText(random));
    record.setMValue3(someText(random));
    record.setMValue5(someText(random));
    record.setMNotes(someText(random));
    record.setMValue10(someDate(random));
}

class ListPatchTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        chooseGroup("Finance");
        controller->tables().changeView(kListViewTag);
        controller->popUps().setShouldMask(false);
    }

    BMRecordListModel& list() const { return *controller->tables().listModel(); }
    std::shared_ptr<BMGroup> group(const QString& uid) const { return db->caches().mGroups().value(uid); }

    void sortBy(int column, Qt::SortOrder order)
    {
        window->mListViewTypesTable->horizontalHeader()->setSortIndicator(column, order);
        controller->tables().updateTables();
    }

    // The window's turn after the store's notice.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The shown rows are those a rebuild lists now, in its order.
    void expectAsRebuilt(const std::string& what)
    {
        const QStringList shown = uidsOf(list().records());
        const QStringList rebuilt = uidsOf(controller->tables().sortedItemsForListView());
        EXPECT_EQ(shown, rebuilt) << what;
        // The group counts kept along are those a walk of every record gives.
        QHash<QString, qsizetype> walked;
        for (const auto& record : db->caches().mRecords())
            if (record->mGroup())
                ++walked[record->mGroup()->mGroupUID()];
        EXPECT_EQ(db->caches().recordCountsByGroup(QString()), walked) << what;
    }

    std::shared_ptr<TVXRecord> anyOf(const QString& groupUID, std::mt19937& random) const
    {
        TVXRecordList records;
        for (const auto& record : db->caches().mRecords())
            if (record->mGroup() && record->mGroup()->mGroupUID() == groupUID && record->mType()
                && !record->mIsCustomized())
                records.append(record);
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a->mRecordUID() < b->mRecordUID(); });
        return records.isEmpty() ? nullptr : records.at(int(random() % unsigned(records.size())));
    }
};

} // namespace

// Every column both ways, with and without a search: records added, edited
// so that they move, moved out of and into the shown group, and deleted.
TEST_F(ListPatchTest, EveryRecordChangeIsPatchedToWhatARebuildLists)
{
    std::mt19937 random(52);
    const QStringList searches = {QString(), QStringLiteral("a")};
    for (const QString& search : searches) {
        window->mSearchField->setText(search);
        for (int column = 0; column < 15; ++column)
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                sortBy(column, order);
                const std::string sort = "column " + std::to_string(column)
                                         + (order == Qt::AscendingOrder ? " up" : " down") + " search '"
                                         + search.toStdString() + "'";
                QSignalSpy rebuilds(&list(), &QAbstractItemModel::modelReset);
                const std::vector<std::pair<std::string, std::function<void()>>> changes = {
                    {"added",
                     [&] {
                         auto record = TVXRecord::createRecord();
                         record->setMGroup(group(G1));
                         record->setMType(db->caches().typeWithUID(random() % 2 ? TWeb : TBank));
                         fill(*record, random);
                         ASSERT_EQ(db->addRecord(record), kTVXDone);
                     }},
                    {"edited",
                     [&] {
                         const auto record = anyOf(G1, random);
                         ASSERT_NE(record, nullptr);
                         fill(*record, random);
                         ASSERT_EQ(db->replaceRecord(record), kTVXDone);
                     }},
                    {"moved out",
                     [&] {
                         const auto record = anyOf(G1, random);
                         ASSERT_NE(record, nullptr);
                         record->setMGroup(group(G2));
                         ASSERT_EQ(db->replaceRecord(record), kTVXDone);
                     }},
                    {"moved in",
                     [&] {
                         const auto record = anyOf(G2, random);
                         ASSERT_NE(record, nullptr);
                         record->setMGroup(group(G1));
                         ASSERT_EQ(db->replaceRecord(record), kTVXDone);
                     }},
                    {"deleted",
                     [&] {
                         const auto record = anyOf(G1, random);
                         ASSERT_NE(record, nullptr);
                         ASSERT_EQ(db->deleteRecord(record), kTVXDone);
                     }},
                };
                for (const auto& [what, change] : changes) {
                    change();
                    if (HasFatalFailure())
                        return;
                    settle();
                    expectAsRebuilt(sort + ": " + what);
                }
                // Rows were patched, never the list rebuilt.
                EXPECT_EQ(rebuilds.size(), 0) << sort;
                if (HasFailure())
                    return;
            }
    }
}

// The selected record edited so that it moves: still the selected row, at its new place.
TEST_F(ListPatchTest, AnEditedSelectedRecordStaysSelectedAtItsNewRow)
{
    sortBy(3, Qt::AscendingOrder);
    window->mListViewTypesTable->selectRow(listRowOf(R3)); // "Admin portal", first
    const auto record = db->caches().recordWithUID(R3);
    record->setMValue1("zz last");
    ASSERT_EQ(db->replaceRecord(record), kTVXDone);
    settle();
    EXPECT_EQ(listRowOf(R3), list().rowCount() - 1);
    const auto selected = window->mListViewTypesTable->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), listRowOf(R3));
    EXPECT_EQ(window->mCategoriesPopup->currentText(), "Finance (4)");
}

// Changes to groups and types rebuild the list: still what a rebuild lists.
TEST_F(ListPatchTest, GroupAndTypeChangesLeaveTheListAsARebuild)
{
    std::mt19937 random(7);
    for (const int column : {2, 3, 13})
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            sortBy(column, order);
            const std::string sort = "column " + std::to_string(column);
            const auto renamed = group(G1);
            renamed->setMGroupName(renamed->mGroupName() == "Finance" ? "Money" : "Finance");
            ASSERT_EQ(db->updateGroup(renamed), kTVXDone);
            settle();
            expectAsRebuilt(sort + ": shown group renamed");

            auto type = db->caches().typeWithUID(TBank);
            type->setMTypeName(type->mTypeName() + "x");
            ASSERT_EQ(db->updateType(type), kTVXDone);
            settle();
            expectAsRebuilt(sort + ": type edited");

            auto other = std::make_shared<BMGroup>();
            other->setMGroupUID(TVXUID::giveMeNewUID());
            other->setMGroupName(QStringLiteral("Temp %1").arg(column));
            ASSERT_EQ(db->addGroup(other), kTVXDone);
            auto record = TVXRecord::createRecord();
            record->setMGroup(db->caches().mGroups().value(other->mGroupUID()));
            record->setMType(db->caches().typeWithUID(TWeb));
            fill(*record, random);
            ASSERT_EQ(db->addRecord(record), kTVXDone);
            settle();
            ASSERT_EQ(db->deleteGroup(*db->caches().mGroups().value(other->mGroupUID())), kTVXDone);
            settle();
            expectAsRebuilt(sort + ": another group deleted");
            EXPECT_EQ(db->caches().recordWithUID(record->mRecordUID()), nullptr);
        }
}
