#pragma once
#include "base/tmemorycounter.h"
#include "core/useridxml.h"
#include "xml/tserialxml.h"

// One entry of a global list as it travels, "GLSUserListEntry": the buddy,
// the entry's last change in seconds since 1970 and whether the buddy is
// still in the list (false: a removal carried on).
class P2PGlsUserListEntryXML : public TSerialXML::Branch
{
public:
    P2PGlsUserListEntryXML(const char* tag, TSerialXML::Branch* parent);
    P2PGlsUserListEntryXML(const P2PGlsUserListEntryXML&) = default;

    UserIdXML _userId{"UserId", this};
    TSerialXML::Int32 _lastUpdate{"LastUpdate", this};
    TSerialXML::Bool _present{"Present", this};

private:
    TMemoryCounter _counter;
};
