// A reply of the central web service as its client reads it: the envelope
// as the HTTP receiver builds it, the classification of its first element
// and the service's time, then the answer handled by one of the client's
// transactions (the first byte chooses which) with a host that keeps
// nothing.
#include "fuzzsupport.h"
#include "tquietwebservicehost.h"

#include "command/tresponse.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/tclizorbelserver_transactions.h"
#include "xml/taccountxml.h"
#include "xml/tcontactlist.h"
#include "xml/tloginxml.h"
#include "xml/txmldoc.h"

#include <memory>
#include <string>

namespace {
class FuzzHost : public TQuietWebServiceHost
{
public:
    void getCredentials(const std::string&, std::string& userName, std::string& password) override
    {
        userName = "z1";
        password = "secret";
    }
    std::string getZorbelId(const std::string&) override { return "z1"; }
    std::string getDefaultUserId() override { return "u1"; }
};

using Cli = TCliZorbelServer;

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> transaction(uint8_t choice)
{
    switch (choice % 8) {
    case 0:
        return std::make_unique<Cli::HelloServer>("u1", "z1", "2.1.0.165.1");
    case 1:
        return std::make_unique<Cli::GetOfflineMsgs>("u1", "z1");
    case 2:
        return std::make_unique<Cli::Register>("u1", TAccountXML(), "p1");
    case 3:
        return std::make_unique<Cli::SignIn>("u1", TLoginXML(), "p1");
    case 4:
        return std::make_unique<Cli::GetProfile>("u1", "amy@example.org", "z1");
    case 5:
        return std::make_unique<Cli::RenewRegistration>("u1", "z1", "p1");
    case 6:
        return std::make_unique<Cli::Login>("u1", "z1");
    default: {
        TContactList contacts;
        contacts.resize(2);
        contacts.at(0).email.pri = "amy@example.org";
        contacts.at(1).email.pri = "bob@example.org";
        return std::make_unique<Cli::QueryUser>("u1", "z1", contacts);
    }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    static const bool installed = [] {
        TWebServiceHost::install(std::make_shared<FuzzHost>());
        return true;
    }();
    (void)installed;
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    const std::string body = input.rest();

    // As the HTTP client's receiver hands a body on.
    TResponse reply(200, nullptr);
    if (body.find("<?xml") != std::string::npos) {
        TXMLDoc document;
        document.fromBuffer(body.c_str(), static_cast<int>(body.size() + 1));
        if (document.rootName() == "TMsg")
            reply.setSubXml("/", document);
        else if (!document.rootName().empty())
            reply.setBodyXML(&document, 0);
    } else {
        reply.setText(body);
    }

    TIfZorbelServerBase::ResponseElement first(0, reply);
    int64_t seconds = 0;
    first.getServerTime(seconds);
    transaction(choice)->onResponse(reply);
    return 0;
}
