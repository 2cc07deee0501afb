#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class P2PAccessPoint;
class P2PTransportCallbackInterface;

// The p2ppeerhost commands on the rendezvous and global list services:
//   gls add|remove <owner> <entry> <direction>
//   gls has <owner>                               -> gls has <owner> <0|1>
//   gls send <owner> <service> <text> [<filter>]  -> gls sent <0|1>  (no filter: the runtime's form)
//   located <user id> <peer id>                   -> located <user id> <peer id> <0|1>
//   peerad <peer id>                              -> peerad <peer id> <port>  (0: none stored)
//   rdv <peer id> queries <u:user|p:peer>...      (a rendezvous message made here, sent as it is)
//   rdv <peer id> ads <ad peer id> <port> <user id>...  (an ad at 127.0.0.1)
//   rdv <peer id> invalid <peer id>
//   watchads                                      -> each "Ads" received: ads <source> <peer>:<port>:<users,>...
//                                                    each "InvalidPeerIds" received: invalid <source> <peer>...
//   leader <user id>                              (a change of the own advertisement)
class P2PServiceCommands
{
public:
    explicit P2PServiceCommands(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // False for a command not of these.
    bool Run(const std::string& command, std::istringstream& words);

private:
    bool RunGls(std::istringstream& words);
    bool RunRdv(std::istringstream& words);

    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::vector<std::shared_ptr<P2PTransportCallbackInterface>> _watchers;
};
