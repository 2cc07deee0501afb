#pragma once
#include "xml/tserialxml_string.h"

// A text field kept in one letter case: every store (set, read from XML) folds
// the text, and comparisons fold the other text first. Folding maps ASCII
// letters only, byte by byte; other bytes (UTF-8 included) stay as they are.
class TSingleCaseString : public TSerialXML::String
{
public:
    enum Mode { UPPER = 0, LOWER = 1 };

    // mode: UPPER or LOWER; any other mode is a broken invariant at the first fold.
    TSingleCaseString(const char* tag, TSerialXML::Branch* parent, int mode)
        : String(tag, parent), _mode(mode)
    {
    }
    TSingleCaseString(const TSingleCaseString&) = default;
    TSingleCaseString& operator=(const TSingleCaseString& other)
    {
        set(other.get());
        return *this;
    }
    using String::operator=;

    void fromXML(xmlNodePtr node) override;
    void set(const std::string& value) override;
    void take(std::string&& value) override { set(value); }
    bool equals(const char* text) const override;
    virtual bool equals(const std::string& text) const;

    // text folded to this field's case.
    std::string fold(const std::string& text) const { return fold(text, _mode); }
    // text folded to mode's case, as a field of that mode folds it.
    static std::string fold(const std::string& text, int mode);
    int mode() const { return _mode; }

private:
    int _mode;
};
