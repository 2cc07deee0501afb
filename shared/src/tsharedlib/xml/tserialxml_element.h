#pragma once
#include "xml/tjsonbuilder.h"
#include "xml/tserialxml_leaf.h"

namespace TSerialXML {

// A field with one value of type T. XML: <tag>text</tag>, the text taken
// literally (the writer escapes it; an empty text gives <tag/>). JSON:
// "tag":"text", escaped.
template <class T>
class Element : public Leaf
{
public:
    using value_type = T;

    Element(const char* tag, Branch* parent, const T& initial = T())
        : Leaf(tag, parent), _value(initial)
    {
    }
    Element(const Element&) = default;
    // Copies the value only; the tag and the registration stay.
    Element& operator=(const Element& other)
    {
        set(other._value);
        return *this;
    }

    void copyFrom(const Leaf& other) override
    {
        if (auto* element = dynamic_cast<const Element*>(&other))
            if (element != this)
                set(element->_value);
    }

    void toJSON(std::string& out) const override
    {
        appendJSONName(out, ":\"");
        // The text is written in place; only one with a byte to escape is
        // taken out again for its JSON form.
        const size_t at = out.size();
        appendText(out);
        for (size_t i = at; i < out.size(); ++i) {
            if (TJSONBuilder::needsEscape(static_cast<unsigned char>(out[i]))) {
                const std::string text = out.substr(at);
                out.resize(at);
                appendJsonText(out, text);
                break;
            }
        }
        out += '"';
    }

    xmlNodePtr toXML() const override
    {
        std::string text;
        appendText(text);
        xmlNodePtr node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(name()));
        if (!text.empty())
            xmlAddChild(node, xmlNewTextLen(reinterpret_cast<const xmlChar*>(text.data()),
                                            static_cast<int>(text.size())));
        return node;
    }

    virtual void set(const T& value) { _value = value; }
    // Appends the value's text form.
    virtual void appendText(std::string& out) const = 0;
    // Appends the form in which the text goes into JSON: escaped as a JSON
    // string. A text without a byte to escape goes in as it is, without it.
    virtual void appendJsonText(std::string& out, const std::string& text) const
    {
        TJSONBuilder::appendEscaped(out, text);
    }

    const T& get() const { return _value; }

protected:
    T _value;
};

}
