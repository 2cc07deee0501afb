/*
 * Passes tag and parent to Branch; the fields attach themselves through their initialisers.
 */
#include "services/p2pglsuserlistentryxml.h"

P2PGlsUserListEntryXML::P2PGlsUserListEntryXML(const char* tag, TSerialXML::Branch* parent)
    : Branch(tag, parent), _counter("P2PGlsUserListEntryXML")
{
}
