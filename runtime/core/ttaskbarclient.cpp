/*
 * Carries notices to a user's desktop shell over two transports, one for each direction. A request
 * builds its XML body in its constructor, and sendRequest wraps it in a transaction with the
 * taskbar time-out and hands it to the client.
 */
#include "core/ttaskbarclient.h"

#include "base/ttimings.h"
#include "xml/tuiupdatecmdxml.h"

// The base receives the transports' addresses before they are constructed, so server and client
// are made only in the body, when both exist.
TTaskbarClient::TTaskbarClient(const std::string& userId)
    : TXMLInterface("TBAR", &_receiver, &_sender), _receiver(kShellWrites), _sender(kShellReads),
      _userId(userId)
{
    createServer();
    setClient(std::unique_ptr<Client>(new Client(*this, false)));
}

TTaskbarClient::~TTaskbarClient()
{
    Stop();
    // The client and the server thread use the transports, which go first.
    if (getServer())
        getServer()->stop();
    setClient(nullptr);
}

void TTaskbarClient::sendRequest(std::unique_ptr<TRequest> request)
{
    send(std::unique_ptr<Transaction>(new Transaction(std::move(request))));
}

TTaskbarClient::StateChangeRequest::StateChangeRequest(int state) : TRequest("StateChangeNotif", "POST")
{
    StateChangeXML body;
    body.state = state;
    setBody(body);
}

TTaskbarClient::UIUpdateRequest::UIUpdateRequest(int updateType, const TUICommandXML& command)
    : TRequest("UIUpdate", "POST")
{
    TUIUpdateCmdXML body;
    body.updateType.set(updateType);
    body.uiCommand.copyFrom(command);
    setBody(body);
}

// The time-out is looked up anew for each transaction.
TTaskbarClient::Transaction::Transaction(std::unique_ptr<TRequest> request)
    : TXMLInterface::Client::Transaction(std::move(request), TTimings::get(TTimings::TaskbarTransactionTimeout))
{
}
