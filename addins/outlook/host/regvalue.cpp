/*
 * Reads a registry value lazily and writes it back from the destructor. The readers go through
 * load(), which fills _data once; assignment replaces _data and marks it loaded and dirty, so a
 * later read returns the assigned text without asking the store. Flush() clears the dirty mark
 * only after a successful write, so a failed one is tried again at the next Flush() or on
 * destruction.
 */
#include "host/regvalue.h"

#include <cstring>

namespace wexmar {

RegValue::RegValue(const Place& place, const std::string& name) : _place(place), _name(name) {}

RegValue::~RegValue()
{
    Flush();
}

void RegValue::load()
{
    if (_loaded || !_place.usable)
        return;
    TRegistryStore::Value value;
    // After a failed or oversized read _loaded stays false, so the next reader asks the store
    // again.
    if (!TRegistryStore::readValue(_place.hive, _place.path, _name, value) || value.data.size() > kMaxBytes)
        return;
    _data = value.data;
    _loaded = true;
    _dirty = false;
}

const std::string& RegValue::AsString()
{
    load();
    return _data;
}

std::string RegValue::c_str()
{
    load();
    return std::string(_data.c_str());
}

uint32_t RegValue::AsDword()
{
    load();
    return _data.size() > 3 ? TRegistryStore::toDword(_data) : 0;
}

RegValue& RegValue::operator=(const std::string& text)
{
    _data = text;
    _loaded = true;
    _dirty = true;
    return *this;
}

RegValue& RegValue::operator=(const char* text)
{
    // Building a std::string from a null pointer is undefined, so null is taken as an empty text.
    return *this = std::string(text ? text : "");
}

void RegValue::Flush()
{
    if (_dirty && write())
        _dirty = false;
}

bool RegValue::write()
{
    if (!_place.usable || _place.hive == TRegistryStore::LocalMachine)
        return false;
    // The NUL goes on a copy: _data keeps reading as assigned, and a repeated write does not add a
    // second one.
    std::string bytes = _data;
    // Text types are stored with their terminating NUL.
    if (_place.type == TRegistryStore::Text || _place.type == TRegistryStore::ExpandText)
        bytes.push_back('\0');
    return TRegistryStore::createKey(_place.hive, _place.path) &&
           TRegistryStore::writeValue(_place.hive, _place.path, _name, TRegistryStore::Value{_place.type, bytes});
}

}
