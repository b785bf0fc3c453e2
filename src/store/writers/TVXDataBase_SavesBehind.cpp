// Saves from the window: the server part on the worker that sends the writes
// behind the window (so a save reaches the server after the clicks before
// it), the memory part on the main thread once the server has answered. No
// event loop runs inside a save: the answer is a queued call.
#include "store/TVXDataBase.h"

#include "model/TVXRecord.h"
#include "store/eventlog/TVXEventLogger.h"

#include <QCoreApplication>

struct TVXDataBase::SaveInFlight {
    std::vector<std::function<void()>> memoryParts;
    std::vector<platform::Error> errors;
    TVXResult code = kTVXNotServerError;
    SaveAnswer answer;
};

thread_local TVXDataBase::SaveInFlight* TVXDataBase::tSave = nullptr;

// The answers on the main thread.
struct TVXDataBase::SaveAnswers {
    TVXDataBase& d;
    // Applies the answers that have come, in the order of their saves; one
    // at a time, also when an answer's alert runs the event loop.
    void apply();
    void answer(SaveInFlight& save);
};

void TVXDataBase::saveBehindWindow(std::function<TVXResult()> serverPart, SaveAnswer answer)
{
    if (!mAnswers)
        mAnswers = std::make_unique<QObject>();
    ++mSavesInFlight;
    QObject* const answers = mAnswers.get();
    mWriteBehind->post([this, answers, serverPart = std::move(serverPart), answer = std::move(answer)]() mutable {
        auto save = std::make_shared<SaveInFlight>();
        save->answer = std::move(answer);
        tSave = save.get();
        const SettlingLostCommits settling;
        try {
            save->code = serverPart();
        } catch (...) {
            // Reported as a failure; nothing of it is taken as stored.
        }
        tSave = nullptr;
        {
            const std::lock_guard lock(mAnswersMutex);
            mAnswersCome.push_back(std::move(save));
        }
        // The manager outlives the writer, whose end waits for this write.
        QMetaObject::invokeMethod(answers, [this] { SaveAnswers{*this}.apply(); }, Qt::QueuedConnection);
    });
}

void TVXDataBase::SaveAnswers::apply()
{
    // An answer's alert serves events: a later answer waits for it to end,
    // and is then applied by the loop below.
    if (d.mApplyingAnswers)
        return;
    d.mApplyingAnswers = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{d.mApplyingAnswers};
    for (;;) {
        std::shared_ptr<SaveInFlight> save;
        {
            const std::lock_guard lock(d.mAnswersMutex);
            if (d.mAnswersCome.empty())
                return;
            save = std::move(d.mAnswersCome.front());
            d.mAnswersCome.pop_front();
        }
        answer(*save);
    }
}

void TVXDataBase::SaveAnswers::answer(SaveInFlight& save)
{
    // As a synchronous save would have shown them: the errors first.
    for (const platform::Error& error : save.errors)
        d.handleDatabaseError(error);
    d.mAnsweringSave = true;
    for (const auto& part : save.memoryParts)
        part();
    d.mAnsweringSave = false;
    --d.mSavesInFlight;
    if (save.code != kTVXDone)
        ++d.mSavesNotStored;
    if (save.answer)
        save.answer(save.code);
    if (d.mSavesInFlight > 0)
        return;
    auto waiting = std::exchange(d.mAfterSaves, {});
    for (const auto& after : waiting)
        after.then(d.mSavesNotStored == after.notStoredBefore);
}

void TVXDataBase::whenSavesAnswered(std::function<void()> then)
{
    whenSavesAnswered(std::function<void(bool)>([then = std::move(then)](bool) { then(); }));
}

void TVXDataBase::whenSavesAnswered(std::function<void(bool allStored)> then)
{
    if (mSavesInFlight == 0)
        then(true);
    else
        mAfterSaves.push_back({std::move(then), mSavesNotStored});
}

void TVXDataBase::finishWritesBehind()
{
    // No log-in comes any more: a save waiting for one answers now.
    mLostCommits.abandon();
    for (;;) {
        // Every answer of a sent save has come once the writer is idle;
        // applying them may send more (the saves' event rows, a save an
        // answer starts).
        mWriteBehind->flush();
        SaveAnswers{*this}.apply();
        if (mApplyingAnswers)
            return; // inside an answer: the rest follow it, in order
        if (mSavesInFlight == 0 && mWriteBehind->isIdle())
            return;
    }
}

void TVXDataBase::afterServer(std::function<void()> memoryPart)
{
    if (tSave)
        tSave->memoryParts.push_back(std::move(memoryPart));
    else
        memoryPart();
}

bool TVXDataBase::collectsForSave(const platform::Error& error)
{
    if (!tSave)
        return false;
    tSave->errors.push_back(error);
    return true;
}

void TVXDataBase::logRecordOutcome(const QString& event, const TVXRecord& record, TVXResult code)
{
    const QString description = TVXEventLogger::recordDescription(record);
    // The stored log keeps no action: a row for a write that did not happen
    // would say it did. The viewer still lists the failure.
    if (code != kTVXDone)
        (void)mEventLogAccess.eventLogger().noteLogEvent(event, description, TVXEventLogger::actionForResult(code), QString());
    else if (mAnsweringSave)
        mEventLogAccess.eventLogger().addLogEventBehind(event, description, TVXEventLogger::actionForResult(code));
    else
        (void)mEventLogAccess.eventLogger().logOutcome(event, description, code);
}
