#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_cdatastring.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_list.h"
#include "xml/ttimeslotlist.h"
#include "xml/ttimestring.h"

// How a participant answered a space.
enum TSpaceResponse {
    RESPONSE_NOT_RESPONDED = 0,
    RESPONSE_RESPONDED = 1,
    RESPONSE_MEET_WITHOUT_ME = 2,
    RESPONSE_NO_SUITABLE_TIME = 3,
    RESPONSE_MEETING_CREATED = 4,
    RESPONSE_CANCELLED = 5
};
const int SPACE_RESPONSE_COUNT = 6;

// The response name; "" and an ERROR line on "Zorbel.Error" for other values.
const char* SpaceResponseString(int value);

// "Comment" of a response: when and what, times in the space's format.
class TSpaceResponseComment : public TSerialXML::Branch
{
public:
    TSpaceResponseComment(const char*, TSerialXML::Branch* parent, int format = TTimestamp::SECONDS)
        : Branch("Comment", parent), _format(format)
    {
    }

private:
    int _format;

public:
    TSerialXML::DateAndTime timestamp{"Timestamp", this, _format};
    TSerialXML::CDATAString msg{"Msg", this};
};

// "Comments"; items made with the space's format.
class TCommentList : public TSerialXML::List<TSpaceResponseComment>
{
public:
    TCommentList(TSerialXML::Branch* parent, int format) : List("Comments", "Comment", parent), _format(format) {}
    TCommentList(const TCommentList&) = default;
    TCommentList& operator=(const TCommentList& other)
    {
        copyFrom(other);
        return *this;
    }

    std::unique_ptr<TSpaceResponseComment> create() const override
    {
        return std::make_unique<TSpaceResponseComment>(itemTag(), nullptr, _format);
    }

private:
    int _format;
};

// "Resp": one participant's response.
class TSpaceResponseXML : public TSerialXML::Branch
{
public:
    TSpaceResponseXML(TSerialXML::Branch* parent, int format) : Branch("Resp", parent), _format(format) {}

private:
    int _format;

public:
    TSerialXML::Enum<TSpaceResponse> status{"Status", SpaceResponseString, SPACE_RESPONSE_COUNT, this};
    // When the response was given.
    TTimeString timestamp{"Timestamp", this, _format};
    // The slots that suit the participant.
    TTimeslotList responseTimes{"ResponseTimes", this, _format};
    TCommentList comments{this, _format};
};
