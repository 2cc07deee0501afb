#pragma once
// The generic reads that answer in JSON on request, and the JSON answer
// records of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

#include "command/tcommandstatus.h"
#include "command/trequest.h"
#include "command/tresponse.h"
#include "xml/tserialxml.h"

// The GET of a stored record or list: with the request's "JSON" true the
// answer is the object {"<tag of T>": T} as raw text, otherwise the stored
// document is the body. An item id that cannot be an id answers 400 before
// any store is asked.
template <class T>
class TSvrRuntimeUI::JSONGet : public TIfCommand::TGetXML
{
public:
    class JSONRsp : public TSerialXML::Branch
    {
    public:
        JSONRsp() : Branch("", nullptr) {}
        T record{this};
    };

    int execute(Noun* noun, TRequest& request, TResponse& response) override
    {
        if (auto* item = dynamic_cast<UniqueIdNoun*>(noun))
            if (!UniqueIdNoun::isValidId(item->getUniqueId()))
                return StatusBadRequest;
        return TGetXML::execute(noun, request, response);
    }

    void writeResponse(TRequest& request, TResponse& response, TXMLDoc& document) override
    {
        if (!asJson(request)) {
            response.setBodyXML(&document);
            return;
        }
        JSONRsp answer;
        TSerialXML::fromMessage(answer.record, document, "/");
        response.setJsonText(answer);
    }

    // The request's "JSON" flag; absent means false.
    static bool asJson(TRequest& request)
    {
        TSerialXML::Bool json("JSON");
        if (!request.exists(request.getElementPath(0, json.name())))
            return false;
        request.getBody(&json, 0);
        return json.get();
    }
};

// A search answer: {"Total":"<n>","<list tag>":[...]}.
template <class T>
class TSvrRuntimeUI::JSONSearchResult : public TSerialXML::Branch
{
public:
    JSONSearchResult() : Branch("", nullptr) {}
    TSerialXML::Int32 total{"Total", this};
    T list{this};
};
