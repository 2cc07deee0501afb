/*
 * Turns a dotted list of coder names into coder objects and passes data through them, the output
 * of one step being the input of the next. Encoding walks the chain forward and decoding walks it
 * backward, so a chain undoes its own work. The chain has to be set before use, since an empty one
 * carries no data.
 */
#include "security/tdataformat.h"

#include "security/tbase64coder.h"
#include "security/tenccoder.h"
#include "security/tzlibcoder.h"
#include "log/tsplitstring.h"

bool TDataFormat::setChain(const std::string& chain)
{
    std::vector<std::string> names;
    splitString(chain, names, kCoderSeparator);
    for (const std::string& name : names) {
        if (TDataCoderPtr coder = getCoder(name))
            _coders.push_back(coder);
    }
    return true;
}

TDataCoderPtr TDataFormat::getCoder(const std::string& name)
{
    if (name == kEncCoderName)
        return std::make_shared<TEncCoder>();
    if (name == kBase64CoderName)
        return std::make_shared<TBase64Coder>();
    if (name == kZlibCoderName)
        return std::make_shared<TZlibCoder>();
    return TDataCoderPtr();
}

bool TDataFormat::encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    if (_coders.empty()) {
        // copyOf gives a one-byte zero buffer here, so the caller gets a non-null result along
        // with length 0.
        result = copyOf(nullptr, 0);
        resultLength = 0;
        return true;
    }
    Buffer current;
    const unsigned char* data = input;
    size_t dataLength = length;
    for (const TDataCoderPtr& coder : _coders) {
        Buffer next;
        size_t nextLength = 0;
        if (!coder->encode(data, dataLength, next, nextLength))
            return false;
        // The previous step's buffer is released only now, after the coder has read it through
        // data; current then keeps the new one alive for the next step.
        current = next;
        data = current.get();
        dataLength = nextLength;
    }
    result = current;
    resultLength = dataLength;
    return true;
}

bool TDataFormat::decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    Buffer current;
    const unsigned char* data = input;
    size_t dataLength = length;
    for (auto coder = _coders.rbegin(); coder != _coders.rend(); ++coder) {
        Buffer next;
        size_t nextLength = 0;
        if (!(*coder)->decode(data, dataLength, next, nextLength))
            return false;
        current = next;
        data = current.get();
        dataLength = nextLength;
    }
    // Stays null when the chain is empty, since no step has set it.
    if (!current)
        return false;
    result = current;
    resultLength = dataLength;
    return true;
}

std::string TDataFormat::chainName() const
{
    std::string name;
    for (const TDataCoderPtr& coder : _coders) {
        if (!name.empty())
            name += kCoderSeparator;
        name += coder->name();
    }
    return name;
}
