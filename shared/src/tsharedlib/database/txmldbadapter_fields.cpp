/*
 * Keeps a record's repeated parts as rows of child tables, tied to the record by its master key.
 * One kind of field holds a list directly below the record; the other spreads its rows over inner
 * items of the record by a second key. Both pass a document through an entries object made for one
 * master key. Reading strips the key columns from the items and writing puts them back. The master
 * key must already stand in the record, so its own columns have to be filled before a read.
 */
#include "database/txmldbadapter_fields.h"

#include "database/txmldbentries.h"
#include "log/tassert.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"
#include "xml/txmlnodes.h"
#include "xml/txpath.h"

namespace {
const TLoggerPtr& fieldLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.XMLDB");
    return logger;
}

// XPath positions start at 1, hence the loops from 1 up to and including the count: "/a/b" and 2
// give "/a/b[2]".
std::string indexed(const std::string& path, int n)
{
    return path + "[" + std::to_string(n) + "]";
}

std::string textOf(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}
}

TXMLDbAdapter::SubrecordField::SubrecordField(const std::string& name, const std::string& masterKeyName,
                                              const std::string& itemTag)
    : FieldAdapter(name), _masterKeyName(masterKeyName), _itemTag(itemTag)
{
}

std::string TXMLDbAdapter::SubrecordField::masterKeyOf(TXMLDoc& doc, const std::string& recordPath) const
{
    std::string masterKey = doc.getValue(recordPath + "/" + _masterKeyName);
    TASSERT(fieldLogger(), masterKey != "");
    return masterKey;
}

void TXMLDbAdapter::SubrecordField::read(TXMLDoc& doc, const std::string& recordPath)
{
    std::string masterKey = masterKeyOf(doc, recordPath);
    std::shared_ptr<TXMLDbEntries> entries = makeEntries(masterKey);
    TXMLDoc rows;
    entries->read(rows);
    std::string items = "/" + _name + "/" + _itemTag;
    // Counted in the rows, but good for the record too, where the same items stand below listPath
    // afterwards.
    int n = rows.count(items);
    std::string listPath = recordPath + "/" + _name;
    doc.addNode(recordPath, _name);
    doc.setSubXml(listPath, rows);
    // Only the key below each item goes, not the item, so the positions stay valid during the
    // loop.
    for (int k = 1; k <= n; ++k)
        doc.remove(indexed(listPath + "/" + _itemTag, k) + "/" + _masterKeyName);
}

bool TXMLDbAdapter::SubrecordField::write(TXMLDoc& doc, const std::string& recordPath)
{
    return writeRecord(doc.resolve(recordPath));
}

bool TXMLDbAdapter::SubrecordField::writeRecord(xmlNodePtr record)
{
    // The paths this once took, "<record>/<key>" and "<record>/<name>",
    // select the record's child elements of those names.
    xmlNodePtr keyElement = TXMLNodes::onlyChild(record, _masterKeyName.c_str());
    std::string masterKey = keyElement ? textOf(keyElement) : std::string();
    TASSERT(fieldLogger(), masterKey != "");
    std::shared_ptr<TXMLDbEntries> entries = makeEntries(masterKey);
    xmlNodePtr listElement = TXMLNodes::firstChild(record, _name.c_str());
    // Without a list element the entries are not written at all, whereas an empty list element
    // does reach the write below.
    if (!listElement)
        return true;
    if (!TXMLNodes::onlyChild(record, _name.c_str())) {
        LOG4CXX_WARN(fieldLogger(), "more than one " << _name << " in a record: its child rows are not written");
        return false;
    }
    // The list is copied: each item gets the master key, which the record
    // itself must not.
    TXMLDoc list(listElement);
    // xmlNewChild reads entity references in its content, so a key such as A&B has to be escaped
    // first.
    const std::string key = TSerialXML::escapeXML(masterKey);
    // The children may include whitespace text or other elements; only items get the key.
    for (xmlNodePtr item = xmlDocGetRootElement(list.doc())->children; item; item = item->next)
        if (TXMLNodes::isElement(item, _itemTag.c_str()))
            xmlNewChild(item, nullptr, BAD_CAST _masterKeyName.c_str(), BAD_CAST key.c_str());
    return entries->write(list);
}

// For a field that has only the path form: the record is copied into a document of its own, where
// its path is just its name.
bool TXMLDbAdapter::FieldAdapter::writeRecord(xmlNodePtr record)
{
    TXMLDoc doc(record);
    return write(doc, "/" + std::string(reinterpret_cast<const char*>(record->name)));
}

void TXMLDbAdapter::SubrecordField::remove(const std::string& masterKey)
{
    makeEntries(masterKey)->remove();
}

// The form with a list: each inner item gets an element called name that holds any number of
// itemTag elements.
TXMLDbAdapter::NestedSubrecordField::NestedSubrecordField(const std::string& name, const std::string& itemTag,
                                                          const std::string& masterKeyName,
                                                          const InnerPath& inner)
    : FieldAdapter(name), _masterKeyName(masterKeyName), _itemTag(itemTag), _inner(inner), _single(false)
{
}

// The form without a list: the item tag is the field's name itself, so the element stands directly
// in the inner item.
TXMLDbAdapter::NestedSubrecordField::NestedSubrecordField(const std::string& name,
                                                          const std::string& masterKeyName,
                                                          const InnerPath& inner)
    : FieldAdapter(name), _masterKeyName(masterKeyName), _itemTag(name), _inner(inner), _single(true)
{
}

std::string TXMLDbAdapter::NestedSubrecordField::masterKeyOf(TXMLDoc& doc, const std::string& recordPath) const
{
    std::string masterKey = doc.getValue(recordPath + "/" + _masterKeyName);
    TASSERT(fieldLogger(), masterKey != "");
    return masterKey;
}

// With the base "/groups", the inner item "group" and the trailer "/detail" this gives
// "/groups/group/detail", or "/groups/group" without the trailer.
std::string TXMLDbAdapter::NestedSubrecordField::innerAll(bool withTrailer) const
{
    return _inner.base + "/" + _inner.innerItem + (withTrailer ? _inner.trailer : std::string());
}

// As innerAll, but for one inner item: the position belongs to the item, not the trailer, as in
// "/groups/group[2]/detail".
std::string TXMLDbAdapter::NestedSubrecordField::innerAt(int i, bool withTrailer) const
{
    return indexed(_inner.base + "/" + _inner.innerItem, i) + (withTrailer ? _inner.trailer : std::string());
}

std::string TXMLDbAdapter::NestedSubrecordField::innerWithKey(const std::string& value) const
{
    // The value goes in as an XPath literal, so an apostrophe in it cannot
    // end the predicate early.
    return _inner.base + "/" + _inner.innerItem + "[" + _inner.subKeyName + "=" + TXPath::literal(value) + "]" +
           _inner.trailer;
}

void TXMLDbAdapter::NestedSubrecordField::read(TXMLDoc& doc, const std::string& recordPath)
{
    std::string masterKey = masterKeyOf(doc, recordPath);
    TXMLDoc rows;
    makeEntries(masterKey)->read(rows);
    int m = doc.count(recordPath + innerAll());
    // Every inner item gets its element first, so those without rows have one too and the targets
    // below exist.
    for (int i = 1; i <= m; ++i)
        doc.addNode(recordPath + innerAt(i), _name);
    std::string items = "/" + _name + "/" + _itemTag;
    int n = rows.count(items);
    for (int j = 1; j <= n; ++j) {
        std::string item = indexed(items, j);
        std::string subKey = rows.getValue(item + "/" + _inner.subKeyName);
        TASSERT(fieldLogger(), subKey != "");
        // The copy has the item as its root, which is why the paths below start at the item tag.
        std::shared_ptr<TXMLDoc> part = rows.getCopy(item, false);
        if (!part)
            continue;
        // Both keys serve only to find the place: a row with the sub key 5 goes to the inner item
        // whose own key is 5.
        part->remove("/" + _itemTag + "/" + _masterKeyName);
        part->remove("/" + _itemTag + "/" + _inner.subKeyName);
        std::string target = recordPath + innerWithKey(subKey) + "/" + _name;
        // A single part has the same name as the target and fills it; a list item is added below
        // it.
        if (_single)
            doc.setSubXml(target, *part);
        else
            doc.addSubXml(target, *part);
    }
}

bool TXMLDbAdapter::NestedSubrecordField::write(TXMLDoc& doc, const std::string& recordPath)
{
    std::string masterKey = masterKeyOf(doc, recordPath);
    std::shared_ptr<TXMLDbEntries> entries = makeEntries(masterKey);
    TXMLDoc out;
    out.reset(_name);
    int m = doc.count(recordPath + innerAll());
    // In the list form the step through the field's name keeps out items of the same tag that
    // stand elsewhere.
    std::string search = _single ? _itemTag : _name + "/" + _itemTag;
    for (int i = 1; i <= m; ++i) {
        std::string at = recordPath + innerAt(i);
        // Read without the trailer, because the sub key is a child of the inner item itself.
        std::string subKey = doc.getValue(recordPath + innerAt(i, false) + "/" + _inner.subKeyName);
        TASSERT(fieldLogger(), subKey != "");
        int n = doc.count(at + "//" + search);
        for (int j = 1; j <= n; ++j) {
            std::shared_ptr<TXMLDoc> part = doc.getCopy(indexed(at + "//" + search, j), false);
            if (!part)
                continue;
            // Puts back the two keys that read strips, since a row must say by itself where it
            // belongs.
            part->addChild("/", _masterKeyName, TSerialXML::escapeXML(masterKey));
            part->addChild("/", _inner.subKeyName, TSerialXML::escapeXML(subKey));
            out.addSubXml("/", *part);
        }
    }
    // One write for the rows of all inner items together. It also runs when none were found, with
    // a document that holds only its root.
    return entries->write(out);
}

void TXMLDbAdapter::NestedSubrecordField::remove(const std::string& masterKey)
{
    // Goes by the master key alone, whatever the sub keys of the rows are.
    makeEntries(masterKey)->remove();
}
