/*
 * Ties the process-wide set-up and clean-up of libxml2 to the life of a runtime module.
 */
#include "xml/txmlparsermodule.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>

TXMLParserModule::TXMLParserModule() : TModule("xml2 parser") {}

bool TXMLParserModule::OnInitialize()
{
    xmlCheckVersion(20630);
    xmlInitParser();
    // Blank text between elements is dropped by default, so indentation adds no nodes.
    xmlKeepBlanksDefault(0);
    return true;
}

bool TXMLParserModule::OnStart()
{
    return true;
}

void TXMLParserModule::OnStop() {}

void TXMLParserModule::OnTerminate()
{
    xmlCleanupParser();
}
