// The welcome records of a new peer connection: "WM" and its answer "WR".
// The first byte chooses the record.
#include "fuzzsupport.h"

#include "core/p2pabstractchararray.h"
#include "core/p2ppeerid.h"
#include "core/p2pwelcomemessage.h"
#include "core/p2pwelcomeresponse.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <cstdlib>

namespace {
// Parses the text into a document created with the given root name, then fills the record from
// that document's root. Nothing is reported back, so the caller has to judge by the record's
// fields.
void readRecord(TSerialXML::Branch& record, const char* root, const std::string& text)
{
    TXMLDoc doc(root);
    doc.parseQuietly(text.c_str(), text.size());
    TSerialXML::fromMessage(record, doc, "/");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    // Only the lowest bit counts: 0x03 reads a "WR", 0x02 a "WM". An empty input yields byte 0 and
    // so a "WM" with empty text.
    const bool response = input.byte() & 1;
    const std::string text = input.rest();
    if (response) {
        P2PWelcomeResponse welcome;
        readRecord(welcome, "WR", text);
        welcome._ar.get();
        welcome.Serialise();
        return 0;
    }
    P2PWelcomeMessage welcome;
    readRecord(welcome, "WM", text);
    if (welcome._peerId.IsUnknownId())
        return 0;
    const P2PPeerId peer(welcome._peerId.get());
    peer.ToString();
    // strtol takes any text: without leading digits it gives 0, and a number too large is clamped
    // to the range of long.
    std::strtol(welcome._av.get().c_str(), nullptr, 10);
    for (size_t i = 0; i < welcome._fds.size(); ++i)
        welcome._fds.at(i);
    welcome.Serialise();
    return 0;
}
