// Outside text as a log line shows it: whatever comes, masking and escaping
// end, the line holds no control byte, and a line escaped again reads the same;
// a statement without its values has none left to take out.
#include "fuzzsupport.h"

#include "log/tlogtext.h"

#include <cstdlib>

namespace {
bool hasControlByte(const std::string& text)
{
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string line = TLogText::loggable(text);
    if (hasControlByte(line) || TLogText::escaped(line) != line)
        std::abort();
    const std::string cut = TLogText::beginning(text);
    if (hasControlByte(cut) || cut.size() > 8 * 256)
        std::abort();
    TLogText::masked(text);
    const std::string shown = TLogText::withoutValues(text);
    if (TLogText::withoutValues(shown) != shown)
        std::abort();
    return 0;
}
