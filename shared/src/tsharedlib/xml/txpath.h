#pragma once
#include <string>

// An XPath expression built by appending segments: each segment is joined with
// "/" unless it is empty or already begins with "/". TXPath("Tables") is
// "/Tables"; TXPath("/B").append("/A") is "/B/A".
//
// Values that come from outside never enter a path raw: keyed paths quote them
// as XPath string literals (see literal()).
class TXPath
{
public:
    TXPath() = default;
    TXPath(const std::string& text) { append(text); }
    TXPath(const char* text) { append(text ? std::string(text) : std::string()); }

    // Appends a segment by the "/" rule; returns this path.
    TXPath& append(const std::string& segment);
    // A copy of path with segment appended by the "/" rule.
    static std::string concat(const TXPath& path, const std::string& segment);
    // Appends the other path's text unchanged (no "/" rule).
    TXPath& operator+=(const TXPath& other)
    {
        _path += other._path;
        return *this;
    }
    TXPath operator+(const TXPath& other) const
    {
        TXPath sum(*this);
        sum += other;
        return sum;
    }
    bool operator==(const std::string& text) const { return _path == text; }
    bool operator!=(const std::string& text) const { return _path != text; }

    const std::string& str() const { return _path; }
    const char* c_str() const { return _path.c_str(); }
    operator const std::string&() const { return _path; }
    bool empty() const { return _path.empty(); }

    // value as an XPath string literal: 'v', or "v" when it holds an
    // apostrophe, or concat('..', "'", '..') when it holds both quote kinds.
    static std::string literal(const std::string& value);

    // The path of a repeated child element: base/name, selected by position.
    class childPath;
    // The path of a child element picked by the value of a key.
    class keyedChildPath;

private:
    std::string _path;
};

// The path of a repeated child element: base/name, selected by position.
class TXPath::childPath
{
public:
    childPath(const TXPath& base, const std::string& name,
              const TXPath& suffix = TXPath());
    virtual ~childPath() = default;
    // full path + "[n+1]" + suffix: index 0 is the first element (XPath
    // counts from 1). "" when the full path is empty.
    std::string index(int n) const;
    // full path + suffix.
    std::string text() const;
    // Moves the path under a new base.
    void rebase(const TXPath& base);

    const TXPath& base() const { return _base; }
    const std::string& name() const { return _name; }
    const TXPath& fullPath() const { return _fullPath; }
    const TXPath& suffix() const { return _suffix; }

protected:
    TXPath _base;
    std::string _name;
    TXPath _fullPath;
    TXPath _suffix;
};

// The path of a child element picked by the value of a key: a child
// element's name, or an attribute written "@Name".
class TXPath::keyedChildPath : public TXPath::childPath
{
public:
    keyedChildPath(const TXPath& base, const std::string& name, const std::string& key,
                   const TXPath& suffix = TXPath());
    // base/name[key=<literal of value>] + suffix.
    std::string attributePredicate(const std::string& value) const;
    // attributePredicate(value), then "/" and subPath when subPath is not empty.
    std::string predicatePath(const std::string& value, const std::string& subPath) const;

    const std::string& key() const { return _key; }

private:
    std::string _key;
};
