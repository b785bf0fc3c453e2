// tvx-bench-import-memory [MiB]: the memory an import takes beside the
// records it adds. Imports a generated CSV export file of that size (64 MiB
// unless given) into a new group of the benchmark store, as the client runs
// it (on a worker), and prints the process's peak growth against what the
// added records take once a client loads them. The group goes again after.
// TVX_BENCH_IMPORT_ONLY=1 leaves out the loads that measure the records, for
// looking at the import alone under a heap profiler.
#include "BenchStore.h"

#include "exchange/ImportExport.h"
#include "exchange/TVXqVXImportDelegate.h"
#include "model/BMGroup.h"
#include "platform/core/BackgroundTask.h"
#include "store/loading/StoreCaches.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <jemalloc/jemalloc.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

double statusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string wanted = std::string(key) + ':';
    while (std::getline(status, line))
        if (line.rfind(wanted, 0) == 0)
            return std::stod(line.substr(wanted.size())) / 1024.0;
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes the allocator holds for live allocations.
double allocatedMiB()
{
    uint64_t epoch = 1;
    std::size_t size = sizeof(epoch);
    mallctl("epoch", &epoch, &size, &epoch, size);
    std::size_t allocated = 0;
    size = sizeof(allocated);
    if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) != 0)
        return 0;
    return double(allocated) / (1024.0 * 1024.0);
}

// Short records, as a large list of log-ins exported to CSV gives them.
std::int64_t writeFile(const std::string& path, std::int64_t bytes, int& records)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk = "Tolvanex Export File\r";
    std::int64_t written = 0;
    records = 0;
    while (written + std::int64_t(chunk.size()) < bytes) {
        const std::string n = std::to_string(records++);
        chunk += "Web log-in,user" + n + ",pw-" + n + ",,,,,,,,\"May 07,2009\",n" + n + ",G\r";
        if (chunk.size() > (1 << 20)) {
            out.write(chunk.data(), std::streamsize(chunk.size()));
            written += std::int64_t(chunk.size());
            chunk.clear();
        }
    }
    out.write(chunk.data(), std::streamsize(chunk.size()));
    written += std::int64_t(chunk.size());
    return out.good() ? written : -1;
}

// The search entries a client prepares after its log-in, as the window does.
void prepareSearch(TVXDataBase& db)
{
    db.caches().prepareSearchEntries();
    while (db.caches().isPreparingSearchEntries())
        QThread::msleep(20);
    (void)db.caches().searchEntriesReady();
}

// A second client's load of the store: what it holds of every record.
double loadedRecordsMiB()
{
    const double before = allocatedMiB();
    TVXDataBase reader;
    if (reader.startConnectionToServer(bench::loginRequest()) != kTVXDone
        || reader.initUserDetails(bench::kBenchUser, bench::kBenchPassword) != kTVXDone
        || reader.loadDataBase() != kTVXDone)
        throw std::runtime_error("the store cannot be loaded again");
    prepareSearch(reader);
    return allocatedMiB() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? std::atoi(argv[1]) : 64;
    try {
        QTemporaryDir folder;
        const std::string path = QDir(folder.path()).filePath(QStringLiteral("import.csv")).toStdString();
        int records = 0;
        const std::int64_t fileBytes = writeFile(path, std::int64_t(mib) << 20, records);
        if (fileBytes < 0)
            throw std::runtime_error("the file cannot be written");

        const bool importOnly = qEnvironmentVariableIntValue("TVX_BENCH_IMPORT_ONLY") == 1;
        const double storeBefore = importOnly ? 0 : loadedRecordsMiB();
        TVXDataBase& db = bench::loadedStore();
        prepareSearch(db);
        auto group = BMGroup::newGroup();
        group->setMGroupName(QStringLiteral("Import memory"));
        if (db.addGroup(group) != kTVXDone)
            throw std::runtime_error("no group to import into");

        const double rssBefore = statusMiB("VmRSS");
        const double liveBefore = allocatedMiB();
        resetPeak();
        TVXImportSummary summary;
        {
            TVXqVXImportDelegate sink(path, group, &db);
            const auto task = platform::BackgroundTask::start([&sink] { RunImport(sink, ""); });
            task->waitForFinished();
            summary = sink.importSummary();
        }
        const double peak = statusMiB("VmHWM") - rssBefore;
        const double kept = allocatedMiB() - liveBefore;
        const double storeAfter = importOnly ? 0 : loadedRecordsMiB();
        const double added = storeAfter - storeBefore;
        const double file = double(fileBytes) / (1024.0 * 1024.0);
        const bool removed = db.deleteGroup(*group) == kTVXDone;

        std::printf("import of a %.1f MiB CSV file, %d records (%d imported%s)\n", file, records,
                    summary.recordsImported, removed ? "" : "; the group could not be removed");
        std::printf("  peak growth of the process   %8.1f MiB\n", peak);
        std::printf("  kept by the importing client %8.1f MiB\n", kept);
        std::printf("  the records as a load holds  %8.1f MiB\n", added);
        std::printf("  the import's own             %8.1f MiB  (%.2f x the file; the target is 2 x)\n",
                    peak - added, (peak - added) / file);
        return summary.recordsImported == records && removed ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "tvx-bench-import-memory: " << e.what() << '\n';
        return 1;
    }
}
