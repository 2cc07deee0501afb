#pragma once
// Page log, mapped values and the calendar command of the browser interface
// server.
#include "uisvr/tsvrruntimeui.h"

#include <cstddef>
#include <string>

// Writes a line of a page's own log into the program's log, under
// "Zorbel.Ajax" and the page's source name.
class TSvrRuntimeUI::AddToLog : public TIfCommand::Verb
{
public:
    // Line length when the setting "pageLogLineLimit" (ZORBEL_PAGE_LOG_LINE_LIMIT) is unset,
    // and the most it is read as.
    static constexpr std::size_t kDefaultLineLimit = 4096;
    static constexpr std::size_t kMostLineLimit = 1024 * 1024;
    static constexpr std::size_t kSourceLimit = 64;

    AddToLog() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // The text cut at limit bytes, secrets masked and control characters
    // escaped (TLogText).
    static std::string cleanLine(const std::string& text, std::size_t limit);
    // Only letters, digits, "_", "." and "-" are kept, at most kSourceLimit.
    static std::string cleanSource(const std::string& source);
    // The setting, read at the first call.
    static std::size_t lineLimit();
};

// What the pages take from the program before their first request
// ("/PageSettings", no session needed): whether they tell where their
// controls, the focus and the pointer are (only in the test mode, the
// setting of the test routes), and how long they wait for an answer.
class TSvrRuntimeUI::PageSettingsGet : public TIfCommand::Verb
{
public:
    PageSettingsGet() : Verb("GET", false) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The stored values of the keys a page asks for.
class TSvrRuntimeUI::GetMappedValues : public TIfCommand::Verb
{
public:
    GetMappedValues() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Stores a page's key/value pairs, replacing the values of known keys.
class TSvrRuntimeUI::SetMappedValues : public TIfCommand::Verb
{
public:
    SetMappedValues() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The user asks for the calendar after its automatic launch did not happen
// or failed. The move of the task state machine is posted to it as an
// event, never made from the request's thread.
class TSvrRuntimeUI::CalendarAppCommand : public TIfCommand::Verb
{
public:
    CalendarAppCommand() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
