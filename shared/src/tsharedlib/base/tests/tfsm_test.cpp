/*
 * Writes the steps of each state change into a journal and compares it with the expected order.
 * Machine makes its states through createState(); a Step notes its creation, entry, exit and
 * deletion, and onStateChanged() adds the state entered and the current one. The tests clear the
 * journal just before the change or release they look at, so earlier entries do not count.
 */
#include "base/tfsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
class Machine : public TFsm
{
public:
    class Step : public State
    {
    public:
        Step(int type, Machine& machine) : State(type), _machine(machine), _journal(machine.journal)
        {
            _journal->push_back("create " + std::to_string(type));
        }
        // The machine may be half gone when its last state goes: keep the journal.
        ~Step() override { _journal->push_back("delete " + std::to_string(getType())); }
        std::string getName() const override { return "Step" + std::to_string(getType()); }
        void onEnter() override
        {
            _journal->push_back("enter " + std::to_string(getType()));
            // Starts a second change from inside the entry of the first: with chainFrom 1,
            // entering 1 leads on to 2. Unless retired states are kept, that change deletes this
            // very object, so no member may be used after it.
            if (getType() == _machine.chainFrom)
                _machine.changeState(getType() + 1);
        }
        void onExit() override { _journal->push_back("exit " + std::to_string(getType())); }

    private:
        Machine& _machine;
        std::shared_ptr<std::vector<std::string>> _journal;
    };

    // The body runs after the member initialisers, so the journal exists when the first Step
    // copies its pointer.
    Machine() : TFsm("Zorbel.Test.Fsm") { setInitialState(std::make_unique<Step>(0, *this)); }
    using TFsm::keepRetiredStates;
    using TFsm::releaseRetiredStates;

    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    // The type whose entry starts a further change; -1 matches none of the types used here.
    int chainFrom = -1;

protected:
    std::unique_ptr<State> createState(int type) override { return std::make_unique<Step>(type, *this); }
    void onStateChanged(int entered) override
    {
        journal->push_back("changed to " + std::to_string(entered) + ", now " + std::to_string(getStateType()));
    }
};
}

TEST(TFsm, ChangeRunsExitCreateDeleteEnterNotifyInOrder)
{
    Machine machine;
    EXPECT_EQ(machine.getStateType(), 0);
    machine.journal->clear();
    // The new state is created before the old one is deleted, so for a moment both exist.
    machine.changeState(3);
    EXPECT_EQ(machine.getStateType(), 3);
    EXPECT_EQ(*machine.journal,
              (std::vector<std::string>{"exit 0", "create 3", "delete 0", "enter 3", "changed to 3, now 3"}));

    machine.journal->clear();
    // A change to the current type is carried out in full: state 3 is left, made anew and entered
    // again.
    machine.changeState(3);
    EXPECT_EQ(*machine.journal,
              (std::vector<std::string>{"exit 3", "create 3", "delete 3", "enter 3", "changed to 3, now 3"}));
}

TEST(TFsm, ChangeFromInsideEnterRunsNested)
{
    Machine machine;
    machine.chainFrom = 1;
    machine.journal->clear();
    machine.changeState(1);
    EXPECT_EQ(machine.getStateType(), 2);
    // The inner change completes first; each hook names the state its change entered.
    EXPECT_EQ(*machine.journal, (std::vector<std::string>{"exit 0", "create 1", "delete 0", "enter 1", "exit 1",
                                                           "create 2", "delete 1", "enter 2", "changed to 2, now 2",
                                                           "changed to 1, now 2"}));
}

TEST(TFsm, RetiredStatesLiveUntilReleased)
{
    Machine machine;
    machine.keepRetiredStates(true);
    machine.chainFrom = 1;
    machine.changeState(1);
    machine.journal->clear();
    // The chain went from 0 over 1 to 2, so 0 and 1 are already retired and this change adds 2. No
    // "delete" may show up until the release, which then deletes them in the order they retired.
    machine.changeState(5);
    EXPECT_EQ(*machine.journal, (std::vector<std::string>{"exit 2", "create 5", "enter 5", "changed to 5, now 5"}));
    machine.journal->clear();
    machine.releaseRetiredStates();
    EXPECT_EQ(*machine.journal, (std::vector<std::string>{"delete 0", "delete 1", "delete 2"}));
}
