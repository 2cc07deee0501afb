#pragma once
#include <memory>
#include <string>

class TXMLDoc;

// A place that holds one whole XML document: a file of the data directory, or
// the rows of a table. Records go in and out of a store with
// TSerialXML::save / TSerialXML::load; plain documents with << and >>.
class TXMLStorage
{
public:
    // name: what identifies the store (a file store keeps its file path here).
    explicit TXMLStorage(const std::string& name) : _name(name) {}
    virtual ~TXMLStorage() = default;
    TXMLStorage(const TXMLStorage&) = delete;
    TXMLStorage& operator=(const TXMLStorage&) = delete;

    // Fills message with the stored document (parsing it over whatever the
    // message held). Answers whether the store could be read.
    virtual bool read(TXMLDoc& message) = 0;
    // Stores the document of message, replacing what was stored.
    virtual bool write(TXMLDoc& message) = 0;
    // Whether a document is stored.
    virtual bool exists() = 0;
    // Deletes the stored document.
    virtual void remove() = 0;
    // False for files; stores bound to table rows answer true.
    virtual bool isRowBacked() const = 0;
    // Appends the document read() gives as the text of its root element
    // (byte for byte as TXMLDoc::toString writes that element), made without
    // a tree: a large list costs far less so. False, with nothing appended,
    // for a store without this form (read it then).
    virtual bool readElementText(std::string&) { return false; }

    const std::string& getName() const { return _name; }

private:
    std::string _name;
};

// store << doc writes doc into the store; store >> doc reads the store into doc.
// Both return the store so that calls chain; their results are not reported.
TXMLStorage& operator<<(TXMLStorage& store, TXMLDoc& message);
TXMLStorage& operator>>(TXMLStorage& store, TXMLDoc& message);
TXMLStorage& operator<<(TXMLStorage& store, const std::shared_ptr<TXMLDoc>& message);
TXMLStorage& operator>>(TXMLStorage& store, const std::shared_ptr<TXMLDoc>& message);
