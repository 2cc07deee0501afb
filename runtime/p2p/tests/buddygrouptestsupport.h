#pragma once
#include "p2p/tbuddygroup.h"
#include "recordingbinding.h"
#include "tuserdatabasefixture.h"

#include <apr_time.h>

#include <memory>
#include <string>
#include <vector>

// Groups of local user "user7" (own id "za") over a recording binding, with
// the user's tables in a private folder.
class BuddyGroupTest : public UserDatabaseTest
{
protected:
    static constexpr apr_time_t kSecond = 1000000;

    void SetUp() override
    {
        UserDatabaseTest::SetUp();
        // Whole seconds, as the messages carry them.
        base = (apr_time_now() / kSecond - 1000) * kSecond;
    }

    std::shared_ptr<TBuddyGroup> group(const std::string& groupUser = "zg", const std::string& ownId = "za")
    {
        return std::make_shared<TBuddyGroup>(binding, db, ownId, TPipeNameCache(groupUser));
    }

    // A group of zg with data time base, started with the local user as its member.
    std::shared_ptr<TBuddyGroup> joined()
    {
        std::shared_ptr<TBuddyGroup> made = group();
        made->addMember("za");
        made->updateTimestamp(TTimestamp(base));
        made->start();
        return made;
    }

    static std::string stamp(apr_time_t time) { return TTimestamp(time).toString(TTimestamp::RFC822); }
    TBuddyPipe::HeartbeatMsg heartbeat(apr_time_t time, const std::string& source = "zb")
    {
        return TBuddyPipe::HeartbeatMsg(source, stamp(time));
    }

    // Runs the time-out that is due next.
    static void timeOut(TBuddyGroup& g) { g.checkTimeout(g.getDeadline() + 1); }

    // "Kind source timestamp" of each group message sent since the last call.
    std::vector<std::string> takeSent()
    {
        std::vector<std::string> kinds;
        std::lock_guard<std::mutex> guard(binding.mutex);
        for (const RecordingBinding::Sent& sent : binding.sent) {
            const std::string text = decrypted(*sent.message);
            const std::string kind = text.find("<Heartbeat") != std::string::npos ? "Heartbeat"
                                     : text.find("<Hello") != std::string::npos   ? "Hello"
                                                                                   : "?";
            kinds.push_back(kind + " " + field(text, "<SourceId>", "<") + " " + field(text, "<Timestamp>", "<"));
        }
        binding.sent.clear();
        return kinds;
    }

    std::vector<std::string> takeChannelsAsked()
    {
        std::lock_guard<std::mutex> guard(binding.mutex);
        std::vector<std::string> asked;
        asked.swap(binding.channelsAsked);
        return asked;
    }

    RecordingBinding binding;
    apr_time_t base = 0;

private:
    // The text after open up to close.
    static std::string field(const std::string& text, const std::string& open, const std::string& close)
    {
        size_t start = text.find(open);
        if (start == std::string::npos)
            return "";
        start += open.size();
        const size_t end = text.find(close, start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
};
