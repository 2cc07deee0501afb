/*
 * Gives pages a log, their time-outs, a store for key/value pairs and a way to start the calendar.
 * Log text is cut and cleaned before it reaches a logger, whose name is built from the cleaned
 * source. Mapped values are read and written under the session's user, so the verbs for them stop
 * when there is none. The calendar verb does not launch anything itself: it checks the state of
 * the user's task machine and requests a move, which the machine makes later.
 */
#include "uisvr/tsvrruntimeui_pageservices.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "common/truntimesettings.h"
#include "core/ttaskfsm.h"
#include "core/truntimeroot.h"
#include "log/tlogtext.h"
#include "tables/tpersistenthashtable.h"
#include "uisvr/tsvrruntimeui_testroutes.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/taddtologxml.h"
#include "xml/tcommandfield.h"
#include "xml/tkeyvaluepair.h"
#include "xml/tserialxml.h"

#include <algorithm>
#include <cctype>

namespace {
// "PageSettings": the test mode, and the pages' time-outs in milliseconds.
class PageSettingsXML : public TSerialXML::Branch
{
public:
    PageSettingsXML() : Branch("PageSettings", nullptr) {}

    // Each field hangs itself on this branch through the parent pointer. A new setting needs a
    // member here and a matching set call in PageSettingsGet::execute.
    TSerialXML::Bool testMode{"TestMode", this};
    TSerialXML::Int32 requestTimeout{"RequestTimeout", this};
    TSerialXML::Int32 pollTimeout{"PollTimeout", this};
    TSerialXML::Int32 pollPeriod{"PollPeriod", this};
    TSerialXML::Int32 pollSoon{"PollSoon", this};
    TSerialXML::Int32 noticeLifetime{"NoticeLifetime", this};
    TSerialXML::Int32 progressPeriod{"ProgressPeriod", this};
    TSerialXML::Int32 logWait{"LogWait", this};
    TSerialXML::Int32 searchPause{"SearchPause", this};
    TSerialXML::Int32 placesPause{"PlacesPause", this};
};

// Divides by 1000, dropping the rest, and keeps the result between 1 and the largest Int32:
// 1500000 gives 1500, while 999 would give 0 and is raised to 1. A page therefore never receives a
// zero or negative time.
int32_t milliseconds(TTimings::Name name)
{
    return TSerialXML::Int32::clamp(std::max<int64_t>(1, TTimings::get(name) / 1000));
}
}

void TSvrRuntimeUI::addPageServiceVerbs(Catalog& catalog)
{
    catalog.addVerb("AddToLog", [](const Route&) { return std::make_unique<AddToLog>(); });
    catalog.addVerb("PageSettingsGet", [](const Route&) { return std::make_unique<PageSettingsGet>(); });
    catalog.addVerb("GetMappedValues", [](const Route&) { return std::make_unique<GetMappedValues>(); });
    catalog.addVerb("SetMappedValues", [](const Route&) { return std::make_unique<SetMappedValues>(); });
    catalog.addVerb("CalendarAppCommand", [](const Route&) { return std::make_unique<CalendarAppCommand>(); });
}

std::string TSvrRuntimeUI::AddToLog::cleanLine(const std::string& text, std::size_t limit)
{
    // The cut is made on the raw text, before masking and escaping, so the result can be longer
    // than limit where characters are escaped.
    return TLogText::loggable(text.substr(0, limit));
}

std::string TSvrRuntimeUI::AddToLog::cleanSource(const std::string& source)
{
    std::string name;
    // Dropped characters do not count towards the limit: "map/view 2" becomes "mapview2". A source
    // with no permitted character gives an empty name, which execute handles.
    for (char c : source) {
        if (name.size() >= kSourceLimit)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')
            name += c;
    }
    return name;
}

// The static value lasts as long as the process, so a changed setting takes effect only after a
// restart.
std::size_t TSvrRuntimeUI::AddToLog::lineLimit()
{
    // Read once: a page may log often, and a bad value is told once.
    static const std::size_t limit =
        TRuntimeSettings::count("pageLogLineLimit", "ZORBEL_PAGE_LOG_LINE_LIMIT", kDefaultLineLimit, kMostLineLimit);
    return limit;
}

int TSvrRuntimeUI::AddToLog::execute(Noun*, TRequest& request, TResponse&)
{
    TAddToLogXML entry;
    request.getBody(&entry, 0);
    const std::size_t limit = lineLimit();
    const std::string time = cleanLine(entry.currentTime.get(), limit);
    // The time counts towards the same limit as the text. With 4096 bytes and the time "12:00",
    // the prefix takes 8 and leaves 4088 for the page's message.
    const std::string line =
        cleanLine(time.empty() ? entry.log.get() : "[" + time + "] " + entry.log.get(), limit);
    const std::string source = cleanSource(entry.source.get());
    // Dots survive the cleaning, so the source "Map.Search" logs under "Zorbel.Ajax.Map.Search"
    // and can be given its own level below "Zorbel.Ajax". An empty source uses the parent logger,
    // without a trailing dot.
    const TLoggerPtr pageLogger = getLogger(source.empty() ? "Zorbel.Ajax" : "Zorbel.Ajax." + source);

    const std::string& level = entry.logLevel.get();
    // Levels are matched in capitals only. "ERROR" has no branch of its own: it ends in the last
    // one together with empty and unknown levels, so a line with a mistyped level is still logged,
    // as an error.
    if (level == "FATAL")
        LOG4CXX_FATAL(pageLogger, line);
    else if (level == "WARN")
        LOG4CXX_WARN(pageLogger, line);
    else if (level == "INFO")
        LOG4CXX_INFO(pageLogger, line);
    else if (level == "DEBUG")
        LOG4CXX_DEBUG(pageLogger, line);
    else if (level == "TRACE")
        LOG4CXX_TRACE(pageLogger, line);
    else
        LOG4CXX_ERROR(pageLogger, line);
    return StatusSuccess;
}

int TSvrRuntimeUI::PageSettingsGet::execute(Noun*, TRequest&, TResponse& response)
{
    PageSettingsXML settings;
    settings.testMode.set(testRoutesEnabled());
    settings.requestTimeout.set(milliseconds(TTimings::PageRequestTimeout));
    settings.pollTimeout.set(milliseconds(TTimings::PagePollTimeout));
    settings.pollPeriod.set(milliseconds(TTimings::PagePollPeriod));
    settings.pollSoon.set(milliseconds(TTimings::PagePollSoon));
    settings.noticeLifetime.set(milliseconds(TTimings::PageNoticeLifetime));
    settings.progressPeriod.set(milliseconds(TTimings::PageProgressPeriod));
    settings.logWait.set(milliseconds(TTimings::PageLogWait));
    settings.searchPause.set(milliseconds(TTimings::PageSearchPause));
    settings.placesPause.set(milliseconds(TTimings::PagePlacesPause));
    response.setBody(settings);
    return StatusSuccess;
}

int TSvrRuntimeUI::GetMappedValues::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TKeyList keys;
    request.getBody(&keys, 0);
    // Refused early, because without keys the loop below would add nothing and the condition would
    // not name any row.
    if (keys.empty()) {
        LOG4CXX_ERROR(logger(), "Zero keys provided in GetMappedValues request");
        return StatusFail;
    }
    TDatabase::Condition condition;
    // The key conditions are joined with "or", so one read fetches the rows of all the keys. A key
    // without a row is simply absent from the answer.
    for (size_t i = 0; i < keys.size(); ++i)
        condition.orWith(TPersistentHashTable::keyCondition(keys.at(i).get()).text());
    TPersistentHashTable::DbEntries rows(userId, condition);
    TXMLDoc read("");
    rows.read(read);
    TKeyValuePairList pairs;
    TSerialXML::fromMessage(pairs, read, "/");
    // Finding nothing is not a failure: the page gets StatusSuccess and no body is set.
    if (pairs.empty()) {
        LOG4CXX_WARN(logger(), "No entries found");
        return StatusSuccess;
    }
    response.setBody(pairs);
    return StatusSuccess;
}

int TSvrRuntimeUI::SetMappedValues::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TKeyValuePairList pairs;
    request.getBody(&pairs, 0);
    if (pairs.empty()) {
        LOG4CXX_ERROR(logger(), "Zero key values provided in SetMappedValues");
        return StatusFail;
    }
    TPersistentHashTable table(userId);
    bool stored = true;
    // setValue stands on the left of && so that it runs for every pair, even after one has failed;
    // the other way round, the first failure would skip the rest. If the first of two pairs fails,
    // the second is still stored and the answer is StatusFail.
    for (size_t i = 0; i < pairs.size(); ++i)
        stored = table.setValue(pairs.at(i).key.get(), pairs.at(i).value.get()) && stored;
    return stored ? StatusSuccess : StatusFail;
}

int TSvrRuntimeUI::CalendarAppCommand::execute(Noun* noun, TRequest& request, TResponse&)
{
    TCommandField command;
    request.getBody(&command, 0);
    if (command.get() != "Start")
        return StatusFail;
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(TUIVerbContext::sessionUser(noun));
    if (!machine)
        return StatusFail;
    // This look at the state serves the answer to the page. The machine can move on before the
    // request reaches it, which is why requestState is given the same two states to test again;
    // keep both lists alike.
    const int state = machine->getStateType();
    if (state != TTaskFsm::MANUAL_CALENDAR_LAUNCH && state != TTaskFsm::LAUNCH_CALENDAR_FAILED) {
        LOG4CXX_WARN(logger(), "Received launch calendar command from UI, but application is not in a correct "
                     "state, current state " << state);
        return StatusFail;
    }
    LOG4CXX_INFO(logger(), "Asked to launch Calendar");
    // Changed on the machine's thread, and only if it still waits for the user then.
    machine->requestState(TTaskFsm::LAUNCHING_CALENDAR,
                          {TTaskFsm::MANUAL_CALENDAR_LAUNCH, TTaskFsm::LAUNCH_CALENDAR_FAILED});
    // Success means that the launch was requested, not that the calendar has started.
    return StatusSuccess;
}
