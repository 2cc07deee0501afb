#pragma once
#include "uisvr/tifruntimeui.h"

#include <memory>

// The desktop side of the UI interface; the program uses only its page
// addresses, which need no running interface.
class TCliRuntimeUI : public TIfRuntimeUI
{
public:
    TCliRuntimeUI();
    ~TCliRuntimeUI() override;

    // "http://127.0.0.1:<port>": the pages come from the loopback address the
    // server binds, never from a name that may resolve elsewhere (to ::1,
    // where another user may listen).
    static std::string originOf(uint16_t port);
    // originOf(the UI port).
    static std::string getOrigin();
    // getOrigin() + "/TFile" + the pages' version + "/".
    static std::string getBaseUrl();
    static std::string getIndexPage();
    static std::string getSigninPage();
    static std::string getSplashPage();

private:
    TCliRuntimeUI(std::unique_ptr<TTransportRx> receiver, std::unique_ptr<TTransportTx> sender);

    std::unique_ptr<TTransportRx> _receiver;
    std::unique_ptr<TTransportTx> _sender;
};
