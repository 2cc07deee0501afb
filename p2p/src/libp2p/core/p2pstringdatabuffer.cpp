/*
 * Renders a document or record to text at construction and keeps that text as its own string, so
 * later changes to the source do not reach a buffer waiting to be sent.
 */
#include "core/p2pstringdatabuffer.h"

#include "xml/tserialxml.h"

P2PStringDataBuffer::P2PStringDataBuffer(TXMLDoc& document) : _text(document.toString()) {}

std::string P2PStringDataBuffer::Render(const std::string& rootName, const TSerialXML::Leaf& record)
{
    TXMLDoc document(rootName);
    TSerialXML::toMessage(record, document, "/");
    return document.toString();
}

std::shared_ptr<P2PAbstractCharArray> P2PStringDataBuffer::FromRecord(const std::string& rootName,
                                                                     const TSerialXML::Leaf& record)
{
    return std::make_shared<P2PStringDataBuffer>(Render(rootName, record));
}
