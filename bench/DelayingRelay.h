#pragma once
// A relay on the loopback that holds every chunk for half the round trip in
// each direction, as a distant server's network would. It counts the round
// trips a client makes: each time the client speaks again after the server
// answered.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DelayingRelay {
public:
    DelayingRelay(int targetPort, int roundTripMs);
    ~DelayingRelay();
    DelayingRelay(const DelayingRelay&) = delete;
    DelayingRelay& operator=(const DelayingRelay&) = delete;

    int port() const { return mPort; }
    uint64_t roundTrips() const { return mRoundTrips.load(); }

    // The line goes dead when the client starts round trip number `trip`
    // (as roundTrips() counts them): nothing passes either way for `ms`, then
    // what was held goes on in order, as after a network's outage.
    void goDeadAtTrip(uint64_t trip, int ms);
    // Whether the line is dead now, and whether it has been since goDeadAtTrip.
    bool isDead() const;
    bool hasBeenDead() const { return mDeadFrom.load() != 0; }

private:
    struct Link;
    void accept();

    int mTargetPort;
    int mDelayMs; // one way
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mRoundTrips{0};
    std::atomic<uint64_t> mDeadAtTrip{0}; // 0: never
    std::atomic<int> mDeadMs{0};
    std::atomic<int64_t> mDeadFrom{0};  // steady clock, ns; 0: not yet
    std::atomic<int64_t> mDeadUntil{0}; // steady clock, ns
    std::thread mAcceptor;
    std::mutex mMutex;
    std::vector<std::shared_ptr<Link>> mLinks;
};
