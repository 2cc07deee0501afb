#pragma once
#include "base/tmodule.h"

// The runtime module "xml2 parser": checks the libxml2 version (2.6.30 or
// later), initialises the parser before other threads parse and cleans it up
// at termination. The runtime adds it third to its module list.
class TXMLParserModule : public TModule
{
public:
    TXMLParserModule();

protected:
    bool OnInitialize() override;
    bool OnStart() override;
    void OnStop() override;
    void OnTerminate() override;
};
