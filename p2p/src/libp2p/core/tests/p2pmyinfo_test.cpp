/*
 * Tests how P2PMyInfo publishes the own peer advertisement. A periodic task on a thread pool looks
 * at the advertisement, and a registered callback records what it publishes; the tests change a
 * setting and then wait for a new record or for several runs without one. Intervals are scaled
 * down and the corrected clock is moved by its offset, so renewals that take many minutes come
 * within seconds. Runs are counted from the captured log. The growing intervals behind the
 * renewals are also checked by themselves, with a clock that stands still.
 */
#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2pgrowingtimecounter.h"
#include "core/p2pmyinfo.h"
#include "services/p2ppeercertificate.h"
#include "tlogcapture.h"
#include "tpeercertificateissuer.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace {
const char* const kLogger = "Zorbel.P2P.ServiceLayer.P2PMyInfo";
const char* const kPeer = "0123456789abcdef0123456789abcdef";
// Timings and clock values are in microseconds while an advertisement's expiry is in whole
// seconds, so the tests multiply or divide by this to compare them.
const int64_t kSecond = APR_USEC_PER_SEC;

// Records the published advertisements in order. The callback can come from a pool thread while
// the test reads, so each access takes the mutex.
struct Publications : MyInfoChangeCallbackInterface
{
    void OnMyInfoChange(std::shared_ptr<P2PPeerAd> peerAd) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ads.push_back(peerAd);
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return ads.size();
    }
    // Needs at least one publication, since back() on an empty vector is undefined; the tests wait
    // for one first.
    std::shared_ptr<P2PPeerAd> last()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return ads.back();
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<P2PPeerAd>> ads;
};

// Runs at a hundredth of the time; the corrected clock is moved by the tests.
class P2PMyInfoTest : public ::testing::Test
{
protected:
    // The scale is set before Create, so that intervals read from then on are the short ones, and
    // the callback is added before any data is set, so that no publication is missed.
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.01);
        myInfo = P2PMyInfo::Create(pool, std::make_shared<MemoryPool>());
        myInfo->Add(publications);
        myInfo->SetPeerId(P2PPeerId(kPeer));
    }
    // The pool stops first, so no task is running while the values under it change. Scale, clock
    // offset and public key are shared by the whole process and would otherwise leak into the next
    // test.
    void TearDown() override
    {
        pool->Stop();
        TTimings::setScale(_oldScale);
        TTimestamp::setClockOffset(0);
        P2PPeerCertificate::SetPublicKey(TDsaKey());
    }
    // Each run of the task logs this one line, so the count of it is the number of runs begun so
    // far.
    int runs()
    {
        int count = 0;
        for (const std::string& text : log.texts())
            count += text == "Looking at my peer ad";
        return count;
    }
    // Three more runs of the periodic task have ended.
    bool threeMoreRuns()
    {
        // The line marks the beginning of a run, and one may be under way now. Starting from 5,
        // the wait is for 9: runs 6, 7 and 8 began after this call and have ended once the ninth
        // begins.
        const int start = runs();
        return waitUntil([&] { return runs() >= start + 4; });
    }
    void publishFirst()
    {
        // The peer id is already set. As long as the port is missing nothing is published, so a
        // run that falls between these calls can't add a publication of its own.
        myInfo->SetPrimaryUserId(P2PUserId("user-1"));
        myInfo->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
        myInfo->SetPort(Port(4100));
        ASSERT_TRUE(waitUntil([&] { return publications->size() == 1; }));
    }
    static int64_t seconds(TTimings::Name name) { return TTimings::get(name) / kSecond; }
    // The corrected clock moved on to time (microseconds).
    static void clockTo(int64_t time)
    {
        // The corrected time already contains the offset, so only the distance still to go is
        // added. With an offset of 5 and a corrected time of 105, moving to 200 gives 5 + 200 -
        // 105 = 100.
        TTimestamp::setClockOffset(TTimestamp::clockOffset() + time - TTimestamp::correctedNow().getTime());
    }

    // Declared first and therefore destroyed last, after the pool and the object that log into it.
    TLogCapture log{kLogger};
    double _oldScale = 1;
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(0, 2);
    std::shared_ptr<Publications> publications = std::make_shared<Publications>();
    std::shared_ptr<P2PMyInfo> myInfo;
};
}

TEST_F(P2PMyInfoTest, OnlyItsOwnPeerIdIsMine)
{
    EXPECT_TRUE(myInfo->IsMyPeerId(P2PPeerId(kPeer)));
    // An empty id, the own id with one character more, and a short one: comparing only a prefix
    // would let the second pass.
    for (const std::string& other : {std::string(), std::string(kPeer) + "x", std::string("x")})
        EXPECT_FALSE(myInfo->IsMyPeerId(P2PPeerId(other))) << other;
    myInfo->SetPeerId(P2PPeerId("renamed"));
    EXPECT_TRUE(myInfo->IsMyPeerId(P2PPeerId("renamed")));
    EXPECT_FALSE(myInfo->IsMyPeerId(P2PPeerId(kPeer)));
}

// A host without a port: the listener has none yet, or could not listen
// (its port taken), and the address would be refused by every peer.
TEST_F(P2PMyInfoTest, NothingIsPublishedWithoutAUserIdAHostOrAPortThenOnceWithAFullLifetime)
{
    // Each stage lacks one thing less than the one before, and three full runs must pass without a
    // publication before the next is supplied.
    ASSERT_TRUE(threeMoreRuns());
    EXPECT_EQ(publications->size(), 0u) << "no user id";
    myInfo->SetPrimaryUserId(P2PUserId("user-1"));
    ASSERT_TRUE(threeMoreRuns());
    EXPECT_EQ(publications->size(), 0u) << "no host";
    myInfo->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
    ASSERT_TRUE(threeMoreRuns());
    EXPECT_EQ(publications->size(), 0u) << "no port";
    myInfo->SetPort(Port(4100));
    ASSERT_TRUE(waitUntil([&] { return publications->size() == 1; }));
    // Further runs without a change must not publish the same advertisement again.
    ASSERT_TRUE(threeMoreRuns());
    EXPECT_EQ(publications->size(), 1u);

    std::shared_ptr<P2PPeerAd> ad = publications->last();
    EXPECT_EQ(ad->GetPeerId().ToString(), kPeer);
    EXPECT_TRUE(ad->HasUserId(P2PUserId("user-1")));
    EXPECT_EQ(ad->GetHostname().ToString(), "tcp:\\\\192.0.2.7");
    EXPECT_EQ(ad->GetPort().GetNumber(), 4100u);
    // The time moves on between publication and this check and both sides are whole seconds, hence
    // the allowance of one second below but none above.
    const int64_t lifetime = ad->GetExpiry() - TTimestamp::correctedNow().getSeconds();
    EXPECT_GE(lifetime, seconds(TTimings::P2PPeerAdLifetime) - 1);
    EXPECT_LE(lifetime, seconds(TTimings::P2PPeerAdLifetime));
    EXPECT_EQ(myInfo->GetPeerAdExpiry(), ad->GetExpiry());
}

TEST_F(P2PMyInfoTest, RenewalsComeAtGrowingIntervalsAndAChangeStartsAgain)
{
    publishFirst();
    const int64_t ahead = TTimings::get(TTimings::P2PPeerAdRenewAhead);
    for (int64_t interval : {1200, 1800, 2700}) {
        const size_t published = publications->size();
        const int64_t expiry = publications->last()->GetExpiry();
        // Just past the moment the advertisement expires within the look-ahead.
        clockTo((expiry + 1) * kSecond - ahead);
        ASSERT_TRUE(waitUntil([&] { return publications->size() == published + 1; })) << interval;
        // The clock stands one second past the point where the old expiry enters the look-ahead,
        // and the new expiry counts from now plus that look-ahead. The 1200 seconds become 12 at
        // this scale, so the step is 1 + 12 = 13, with up to 3 more for the wait.
        const int64_t step = publications->last()->GetExpiry() - expiry;
        const int64_t scaled = TTimings::scaled(interval * kSecond) / kSecond;
        EXPECT_GE(step, scaled + 1) << interval;
        EXPECT_LE(step, scaled + 4) << interval;
    }
    const size_t published = publications->size();
    // Differs from the first port, so it counts as a change: published without waiting for a
    // renewal, and with the first lifetime instead of the next longer one.
    myInfo->SetPort(Port(443));
    ASSERT_TRUE(waitUntil([&] { return publications->size() == published + 1; }));
    const int64_t lifetime = publications->last()->GetExpiry() - TTimestamp::correctedNow().getSeconds();
    EXPECT_GE(lifetime, seconds(TTimings::P2PPeerAdLifetime) - 1) << "a change starts the lifetimes again";
    EXPECT_LE(lifetime, seconds(TTimings::P2PPeerAdLifetime));
}

TEST_F(P2PMyInfoTest, OnlyRealChangesOfLeadershipAndRelayArePublished)
{
    publishFirst();
    // Makes a new object on each call, so "the same relay again" is equal in value but not in
    // pointer; comparing pointers would publish it.
    auto relay = [](const char* id) { return std::make_shared<P2PPeerAd::P2PRelaySettings>(P2PPeerId(id)); };
    struct Step { const char* name; std::function<void()> change; bool publishes; };
    // The steps build on each other and must stay in this order: the repeated relay needs relay-a
    // to be in place, and the checks at the end expect relay-b.
    const Step steps[] = {
        {"leading for oneself", [&] { myInfo->BecomeLeaderFor(P2PUserId("user-1")); }, false},
        {"leading for another", [&] { myInfo->BecomeLeaderFor(P2PUserId("user-2")); }, true},
        {"stop leading one not led", [&] { myInfo->StopBeingLeaderFor(P2PUserId("user-3")); }, false},
        {"a relay", [&] { myInfo->SetRelaySettings(relay("relay-a")); }, true},
        {"the same relay again", [&] { myInfo->SetRelaySettings(relay("relay-a")); }, false},
        {"another relay", [&] { myInfo->SetRelaySettings(relay("relay-b")); }, true},
    };
    for (const Step& step : steps) {
        const size_t published = publications->size();
        step.change();
        if (step.publishes) {
            EXPECT_TRUE(waitUntil([&] { return publications->size() == published + 1; })) << step.name;
        } else {
            // That nothing comes can't be waited for, so three whole runs have to go by with the
            // count unchanged.
            ASSERT_TRUE(threeMoreRuns());
            EXPECT_EQ(publications->size(), published) << step.name;
        }
    }
    EXPECT_TRUE(log.contains("Trying to become leader for self, aborting", "DEBUG"));
    EXPECT_FALSE(myInfo->IsLeaderOf(P2PUserId("user-1")));
    EXPECT_TRUE(myInfo->IsLeaderOf(P2PUserId("user-2")));
    EXPECT_TRUE(publications->last()->IsLeaderOf(P2PUserId("user-2")));
    EXPECT_EQ(publications->last()->GetRelaySettings()->GetPeerId().ToString(), "relay-b");
}

TEST_F(P2PMyInfoTest, ACertificateForAnotherPeerIsRefusedAndTheEarlierOneKept)
{
    // Has to be in place before a certificate is set, because the issuer below signs with the
    // matching key.
    P2PPeerCertificate::SetPublicKey(TPeerCertificateIssuer::publicKey());
    const int64_t expiry = TTimestamp::correctedNow().getSeconds() + 3600;
    const std::string own = TPeerCertificateIssuer::issue(kPeer, expiry);
    // Same issuer and same expiry as the own certificate, so the peer id is the only thing it can
    // be refused for.
    const std::string other = TPeerCertificateIssuer::issue("fedcba9876543210fedcba9876543210", expiry);
    ASSERT_TRUE(myInfo->SetPeerCertificate(own.data(), own.size()));
    std::shared_ptr<P2PPeerCertificate> kept = myInfo->GetPeerCertificate();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(log.contains("Setting new peer certificate", "INFO"));

    EXPECT_FALSE(myInfo->SetPeerCertificate(other.data(), other.size()));
    // Compares pointers: the very object from before is still held, not one built anew.
    EXPECT_EQ(myInfo->GetPeerCertificate(), kept);
    EXPECT_TRUE(log.contains(std::string("The received peer PID ") + kPeer + " certificate is not valid ", "FATAL"));
    // Takes everything after the first 'A'. Without an 'A', find gives npos, adding 1 wraps to 0,
    // and the whole certificate is looked for instead.
    const std::string signature = other.substr(other.find('A') + 1);
    EXPECT_EQ(log.all().find(signature), std::string::npos) << "the certificate is never logged";
}

TEST(P2PGrowingTimeCounter, EachRenewalLivesHalfAgainAsLongUpToTwelveHours)
{
    const double oldScale = TTimings::scale();
    // Full scale, so the intervals come out as the unscaled seconds listed below.
    TTimings::setScale(1);
    // Replaces the clock with a number the test sets, which makes the expected times exact.
    struct FixedClock : P2PGrowingTimeCounter
    {
        int64_t Now() override { return now; }
        int64_t now = 0;
    } counter;
    std::vector<int64_t> intervals;
    for (int i = 0; i < 11; ++i) {
        const int64_t from = counter.GetReadyTime();
        counter.Advance(from);
        intervals.push_back((counter.GetReadyTime() - from) / kSecond);
    }
    // Each interval is half again the last, cut to whole seconds before the next step: 6075 gives
    // 9112, that gives 13668 and then 20502. 30753 would give 46129 and is held at 43200, which
    // then repeats.
    EXPECT_EQ(intervals, (std::vector<int64_t>{1200, 1800, 2700, 4050, 6075, 9112, 13668, 20502, 30753, 43200,
                                               43200}));
    // One microsecond early is enough to be refused.
    counter.now = counter.GetReadyTime() - 1;
    EXPECT_THROW(counter.Advance(counter.now), std::runtime_error) << "never before the ready time";
    counter.Restart();
    EXPECT_EQ(counter.GetReadyTime(), counter.now + 1200 * kSecond);
    // The ready time is 1200 seconds away, so looking 1199 ahead doesn't reach it and changes
    // nothing. Looking 1200 ahead does, and the next one is 1200 + 1200 = 2400 seconds from now.
    EXPECT_FALSE(counter.CheckAndAdvanceAhead(1199 * kSecond));
    EXPECT_TRUE(counter.CheckAndAdvanceAhead(1200 * kSecond));
    EXPECT_EQ(counter.GetReadyTime(), counter.now + 2400 * kSecond) << "counted from now plus the look-ahead";
    TTimings::setScale(oldScale);
}
