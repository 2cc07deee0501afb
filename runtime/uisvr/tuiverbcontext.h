#pragma once
// What the browser verbs work on: the user of the request's session and, on
// item routes, the id after the route's key. A user's context (with its
// tables) is made on the first request that names the user.
#include "command/tifcommand.h"
#include "core/tifbuddy.h"

#include <memory>
#include <string>

class TUIVerbContext
{
public:
    // The session's user; "" when the session has ended meanwhile. The noun
    // must be a session noun (logged assertion "sNoun").
    static std::string sessionUser(TIfCommand::Noun* noun);
    // The item id of the path; the noun must be an id noun (logged
    // assertion "cNoun").
    static std::string itemId(TIfCommand::Noun* noun);
    // The user's buddy of the contact, held until dropped; null when the
    // user has no such contact (or no buddy manager is wired).
    static std::unique_ptr<TIfBuddy> buddy(const std::string& userId, const std::string& contactId);
    // Whether the noun carries an item id.
    static bool hasItemId(TIfCommand::Noun* noun);
    // A contact id or space key as the store hands them out: 1 to 128
    // letters, digits and ". _ - { }". Anything else a page sends is refused
    // before it reaches a condition.
    static bool isItemId(const std::string& text);
    // A table key from outside: decimal digits only, at most nine of them.
    static bool isRowNumber(const std::string& text);
};
