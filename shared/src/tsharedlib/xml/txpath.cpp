/*
 * Builds XPath text by joining strings; nothing here parses or checks the expression. The child
 * path classes keep base and name joined in _fullPath, and each call adds a position or key
 * predicate and then the suffix. Keyed paths send the value through literal(), so a quote inside
 * it can't end the string early.
 */
#include "xml/txpath.h"

TXPath& TXPath::append(const std::string& segment)
{
    if (!segment.empty() && segment[0] != '/')
        _path += '/';
    _path += segment;
    return *this;
}

std::string TXPath::concat(const TXPath& path, const std::string& segment)
{
    TXPath copy(path);
    return copy.append(segment).str();
}

std::string TXPath::literal(const std::string& value)
{
    if (value.find('\'') == std::string::npos)
        return "'" + value + "'";
    if (value.find('"') == std::string::npos)
        return "\"" + value + "\"";
    // Both quote kinds: glue apostrophe-free pieces to "'" with concat().
    std::string out = "concat(";
    // For a'b"c the loop yields concat('a',"'",'b"c'). Both quote kinds are present here, so there
    // are at least two arguments, which XPath's concat() requires.
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t quote = value.find('\'', start);
        std::string piece = value.substr(start, quote == std::string::npos ? std::string::npos : quote - start);
        // A leading, trailing or doubled apostrophe gives an empty piece, which is left out.
        if (!piece.empty()) {
            out += first ? "" : ",";
            out += "'" + piece + "'";
            first = false;
        }
        if (quote == std::string::npos)
            break;
        out += first ? "" : ",";
        out += "\"'\"";
        first = false;
        start = quote + 1;
    }
    return out + ")";
}

TXPath::childPath::childPath(const TXPath& base, const std::string& name, const TXPath& suffix)
    : _base(base), _name(name), _suffix(suffix)
{
    rebase(base);
}

void TXPath::childPath::rebase(const TXPath& base)
{
    // Both copies change together: index() and text() read _fullPath, while attributePredicate()
    // starts from _base.
    _base = base;
    _fullPath = base;
    _fullPath.append(_name);
}

std::string TXPath::childPath::index(int n) const
{
    if (_fullPath.empty())
        return std::string();
    // With full path "/A/B", n = 2 and no suffix this gives "/A/B[3]".
    return _fullPath.str() + "[" + std::to_string(n + 1) + "]" + _suffix.str();
}

std::string TXPath::childPath::text() const
{
    return _fullPath.str() + _suffix.str();
}

TXPath::keyedChildPath::keyedChildPath(const TXPath& base, const std::string& name,
                                       const std::string& key, const TXPath& suffix)
    : childPath(base, name, suffix), _key(key)
{
}

std::string TXPath::keyedChildPath::attributePredicate(const std::string& value) const
{
    // Only the value is quoted. The key goes in as written, so "@Id" stays an attribute test:
    // /A/B[@Id='7'].
    return _base.str() + "/" + _name + "[" + _key + "=" + literal(value) + "]" + _suffix.str();
}

std::string TXPath::keyedChildPath::predicatePath(const std::string& value,
                                                  const std::string& subPath) const
{
    std::string path = attributePredicate(value);
    if (!subPath.empty())
        path += "/" + subPath;
    return path;
}
