// A contact's free/busy file as its server sent it: the busy periods of the
// VFREEBUSY text and the events made of them.
#include "fuzzsupport.h"

#include "p2p/tfreebusyfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    const std::string text(reinterpret_cast<const char*>(data), size);
    TFreeBusyFile::parseVFreeBusy(text);
    TFreeBusyFile::EventList events;
    TFreeBusyFile::importContactFile(text, events, "contact");
    return 0;
}
