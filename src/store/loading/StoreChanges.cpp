#include "store/loading/StoreChanges.h"

#include "platform/core/MainThread.h"
#include "platform/core/NotificationCenter.h"
#include "store/session/ConnectionGuard.h"
#include "store/session/StoreSession.h"

namespace storechanges {

namespace {

void post(StoreChange change, const TVXConnectionGuard& guard)
{
    if (platform::isMainThread() && !guard.heldByThisThread()) {
        platform::NotificationCenter::defaultCenter().post(kStoreChangedNotification, change);
        return;
    }
    // Observers never run while this thread holds the guard, and a worker
    // does not wait for the main thread for a notice.
    change.handedOver = true;
    platform::performOnMainThread([change = std::move(change)] {
        platform::NotificationCenter::defaultCenter().post(kStoreChangedNotification, change);
    });
}

} // namespace

void announce(const TVXStoreCaches* store, const TVXConnectionGuard& guard, unsigned kinds)
{
    if (!kinds)
        return;
    post(StoreChange{store, kinds, false, false, {}}, guard);
}

void announceRecords(const TVXStoreCaches* store, const TVXConnectionGuard& guard, const QStringList& records,
                     unsigned kinds)
{
    post(StoreChange{store, kinds | kRecords, false, true, records}, guard);
}

GuardedChange::GuardedChange(const TVXStoreSession& store)
    : Announcement(&store.caches(), store.connectionGuard()), mLock(store.lockConnection())
{
}

GuardedChange::~GuardedChange() = default;

} // namespace storechanges
