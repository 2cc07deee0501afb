/*
 * Tests the weak observer stores by walking them the way a subject does and joining the names of
 * the observers reached into one string. Observers append their name when called, and a Meddler
 * first runs an action that changes the store or drops an observer in mid-walk. The tests compare
 * these strings, sorted where the order is not the point. Iterators from CreateIterator and walks
 * taken by value with Walk are held to one rule: they show the store as it stood when they were
 * taken, less the observers that have died since.
 */
#include "core/callbackindexedstorageweak.h"
#include "core/callbackstorageweak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

struct Observer
{
    explicit Observer(std::string name) : name(std::move(name)) {}
    virtual ~Observer() = default;
    virtual void OnEvent(std::string& calls) { calls += name; }
    std::string name;
};

// Runs an action when called, before it records its call.
struct Meddler : Observer
{
    Meddler(std::string name, std::function<void()> action) : Observer(std::move(name)), action(std::move(action)) {}
    void OnEvent(std::string& calls) override
    {
        if (action)
            action();
        Observer::OnEvent(calls);
    }
    std::function<void()> action;
};

// The subjects' walk; without calling, it lists who it would call, in order.
template <class Iterator>
std::string walk(Iterator& it, bool call = true)
{
    std::string calls;
    for (it.First(); !it.IsDone(); it.Next()) {
        std::shared_ptr<Observer> observer;
        // Get fails for an observer that has died since the walk was taken; on success the shared
        // pointer keeps the observer alive through its own call.
        if (!it.Get(observer))
            continue;
        if (call)
            observer->OnEvent(calls);
        else
            calls += observer->name;
    }
    return calls;
}

std::string walk(CallbackStorageWeak<Observer>& store)
{
    // The temporary iterator lives until the end of the full expression, so it outlasts the walk.
    return walk(*store.CreateIterator());
}

std::string sorted(std::string text)
{
    std::sort(text.begin(), text.end());
    return text;
}

TEST(CallbackStorageWeak, DuplicatesAreCalledTwiceAndRemovedOneAtATime)
{
    CallbackStorageWeak<Observer> store;
    auto a = std::make_shared<Observer>("a");
    auto b = std::make_shared<Observer>("b");
    store.Add(a);
    store.Add(a);
    store.Add(b);
    EXPECT_EQ(sorted(walk(store)), "aab");
    // One call takes out one entry, so aab becomes ab and a is still called once.
    store.Remove(a);
    EXPECT_EQ(sorted(walk(store)), "ab");
    store.Clear();
    EXPECT_EQ(walk(store), "");
}

TEST(CallbackStorageWeak, TheWalkVisitsWhoWasThereAndIsStillAlive)
{
    CallbackStorageWeak<Observer> store;
    auto late = std::make_shared<Observer>("x");
    auto victim = std::make_shared<Observer>("v");
    // Declared ahead of the lambdas, which capture by reference: the action of self must reach
    // self, which is assigned only after the action has been built.
    std::shared_ptr<Meddler> self, adder, killer;
    self = std::make_shared<Meddler>("s", [&] { store.Remove(self); });
    adder = std::make_shared<Meddler>("a", [&] { store.Add(late); });
    killer = std::make_shared<Meddler>("k", [&] { victim.reset(); });
    for (const std::shared_ptr<Observer>& o :
         std::initializer_list<std::shared_ptr<Observer>>{self, adder, killer, victim})
        store.Add(o);

    // The walk goes by identity order, so the victim may come before its
    // killer: what it visits must be the same either way.
    auto it = store.CreateIterator();
    // This dry run learns the order before any action can change anything; First then rewinds the
    // same iterator for the real walk.
    const std::string order = walk(*it, false);
    const bool victimFirst = order.find('v') < order.find('k');
    // If v comes before k it is called while still alive, giving aksv; otherwise k has already
    // dropped its last owner and the result is aks. The late x is in neither, as it was added
    // after the iterator was made.
    EXPECT_EQ(sorted(walk(*it)), victimFirst ? "aksv" : "aks");
    // The store changed under the walk: self is gone, the late one is in,
    // the victim is skipped.
    EXPECT_EQ(sorted(walk(store)), "akx");
}

TEST(CallbackStorageWeak, ADestroyedObserverIsSkippedAndCannotBeRemoved)
{
    CallbackStorageWeak<Observer> store;
    auto gone = std::make_shared<Observer>("g");
    auto kept = std::make_shared<Observer>("k");
    store.Add(gone);
    store.Add(kept);
    auto it = store.CreateIterator();
    gone.reset();
    EXPECT_EQ(walk(*it), "k");
    // Removing an observer that was never added changes nothing.
    store.Remove(std::make_shared<Observer>("other"));
    EXPECT_EQ(walk(store), "k");
}

TEST(CallbackIndexedStorageWeak, KeysLiveUntilRemoveKey)
{
    using Store = CallbackIndexedStorageWeak<Observer>;
    Store store;
    auto a = std::make_shared<Observer>("a");
    auto b = std::make_shared<Observer>("b");
    store.Add("svc1", a);
    store.Add("svc2", b);
    std::unique_ptr<Store::Iterator> it;
    ASSERT_TRUE(store.CreateIterator("svc1", it));
    EXPECT_EQ(walk(*it), "a");
    // A failed lookup does not clear the argument, so the iterator from the svc1 lookup is still
    // there afterwards.
    EXPECT_FALSE(store.CreateIterator("unknown", it));
    ASSERT_NE(it, nullptr);

    store.Remove("svc1", a);
    std::unique_ptr<Store::Iterator> emptied;
    // Removing the last observer of a key keeps the key, so the lookup still succeeds and gives a
    // walk that is done from the start.
    ASSERT_TRUE(store.CreateIterator("svc1", emptied));
    EXPECT_TRUE(emptied->IsDone());

    store.RemoveKey("svc1");
    std::unique_ptr<Store::Iterator> none;
    EXPECT_FALSE(store.CreateIterator("svc1", none));
    EXPECT_EQ(none, nullptr);
    ASSERT_TRUE(store.CreateIterator("svc2", it));
    EXPECT_EQ(walk(*it), "b");
    store.Clear();
    EXPECT_FALSE(store.CreateIterator("svc2", it));
}

// Walk is CreateIterator's walk by value: the same observers in the same
// order, as the store stood when it was taken.
TEST(CallbackStorageWeak, AWalkByValueVisitsWhatTheIteratorVisits)
{
    CallbackStorageWeak<Observer> store;
    auto a = std::make_shared<Observer>("a");
    auto b = std::make_shared<Observer>("b");
    auto c = std::make_shared<Observer>("c");
    // Each step builds on the store left by the one before. The observer c dies in the same step
    // that adds it, so no walk taken before a step holds an observer that dies during that step.
    const std::function<void()> steps[] = {
        [] {},
        [&] { store.Add(a); },
        [&] { store.Add(b); store.Add(a); },
        [&] { store.Add(c); c.reset(); },
        [&] { store.Remove(a); },
        [&] { store.Clear(); },
    };
    for (const auto& step : steps) {
        auto before = store.Walk();
        const std::string was = walk(before, false);
        step();
        auto now = store.Walk();
        EXPECT_EQ(walk(now, false), walk(*store.CreateIterator(), false));
        // The old walk is run a second time, after the change, and must list the same observers as
        // before it.
        EXPECT_EQ(walk(before, false), was);
    }
}

TEST(CallbackIndexedStorageWeak, AWalkByValueOfAKeyVisitsWhatItsIteratorVisits)
{
    using Store = CallbackIndexedStorageWeak<Observer>;
    Store store;
    auto a = std::make_shared<Observer>("a");
    auto b = std::make_shared<Observer>("b");
    store.Add("svc1", a);
    store.Add("svc1", b);
    store.Add("svc2", b);
    for (const char* key : {"svc1", "svc2"}) {
        std::unique_ptr<Store::Iterator> it;
        ASSERT_TRUE(store.CreateIterator(key, it));
        auto byValue = store.Walk(key);
        EXPECT_EQ(walk(byValue), walk(*it)) << key;
    }
    // Walk has no success flag, so an unknown or removed key shows as a walk that is already done.
    auto unknown = store.Walk("unknown");
    EXPECT_TRUE(unknown.IsDone());
    auto before = store.Walk("svc1");
    store.RemoveKey("svc1");
    EXPECT_TRUE(store.Walk("svc1").IsDone());
    // This walk was taken before RemoveKey and does not need the key to be there any more.
    EXPECT_EQ(sorted(walk(before)), "ab");
}

} // namespace
