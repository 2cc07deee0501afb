/*
 * Reads and changes the program's options, and swaps a contact's primary e-mail address for one of
 * its further ones. The option verbs work on the account manager's copy, and a change also goes to
 * the desktop shell of the session's user. The address verb loads the contact's row, rebuilds the
 * addresses in memory and saves the record as a whole, so a failed check on the way leaves the
 * stored contact as it was.
 */
#include "uisvr/tsvrruntimeui_options.h"

#include "command/tcommandstatus.h"
#include "core/ttaskbarclient.h"
#include "tables/tcontacttable.h"
#include "uisvr/tsvrruntimeui_sessionuser.h"
#include "xml/tcontact.h"
#include "xml/tsetprimaryemailxml.h"
#include "xml/tzorbeloption.h"

#include <vector>

void TSvrRuntimeUI::addOptionsVerbs(Catalog& catalog)
{
    catalog.addVerb("ZorbelGetOptions", [](const Route&) { return std::make_unique<ZorbelGetOptions>(); });
    catalog.addVerb("ZorbelSetOptions", [](const Route&) { return std::make_unique<ZorbelSetOptions>(); });
    catalog.addVerb("SetContactPrimaryEmail", [](const Route&) { return std::make_unique<SetContactPrimaryEmail>(); });
}

int TSvrRuntimeUI::ZorbelGetOptions::execute(Noun*, TRequest&, TResponse& response)
{
    const TZorbelOption stored = TRuntimeRoot::instance().getAccountMgr().getOptions();
    // Only runAtStartup is copied into a fresh object, so no other stored option is taken into the
    // answer.
    TZorbelOption options;
    options.general.runAtStartup = stored.general.runAtStartup;
    response.setBody(options);
    return StatusSuccess;
}

int TSvrRuntimeUI::ZorbelSetOptions::execute(Noun* noun, TRequest& request, TResponse&)
{
    TZorbelOption posted;
    request.getBody(&posted, 0);
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    // An equal value ends the call here, so posting the same choice again neither stores anything
    // nor troubles the shell.
    if (accounts.getOptions().general.runAtStartup.get() == posted.general.runAtStartup.get())
        return StatusSuccess;
    accounts.setOptions(posted);
    // With no shell client for the user the options stay stored and the verb still succeeds.
    if (TTaskbarClient* shell = TRuntimeRoot::instance().getTaskbarClient(sessionUserOf(noun, logger())))
        shell->sendRequest(std::make_unique<TTaskbarClient::ZorbelSetOptionsRequest>(posted));
    return StatusSuccess;
}

int TSvrRuntimeUI::SetContactPrimaryEmail::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = sessionUserOf(noun, logger());
    if (userId.empty())
        return StatusFail;
    TSetPrimaryEmailXML choice;
    request.getBody(&choice, 0);
    TContactTable::DbEntry entry(userId, 0, choice.contactID.get());
    TXMLDoc record("");
    if (choice.contactID.get().empty() || !entry.load(record))
        return StatusFail;
    TContact contact;
    TSerialXML::fromMessage(contact, record, "/");

    const std::string wanted = choice.email.get();
    const std::string old = contact.email.pri.get();
    if (wanted == old)
        return StatusSuccess;
    // The old primary goes in first. With primary a, further addresses b and c, and b wanted,
    // others becomes a, c and b is left out, so it cannot be primary and further at once.
    std::vector<std::string> others{old};
    bool found = false;
    for (size_t i = 0; i < contact.email.alts.size(); ++i) {
        const std::string alt = contact.email.alts.at(i).get();
        if (alt == wanted)
            found = true;
        else
            others.push_back(alt);
    }
    if (!found)
        return StatusFail;

    contact.email.pri = wanted;
    // Emptied before resizing, so that each element is a new one and nothing of the old list
    // remains.
    contact.email.alts.clear();
    contact.email.alts.resize(others.size());
    for (size_t i = 0; i < others.size(); ++i)
        contact.email.alts.at(i) = others[i];
    TXMLDoc changed("");
    TSerialXML::toMessage(contact, changed, "/");
    if (!entry.save(changed))
        return StatusFail;
    LOG4CXX_DEBUG(logger(), "Set new primary email for contact, new primary email " << wanted
                  << " original primary email " << old);
    return StatusSuccess;
}
