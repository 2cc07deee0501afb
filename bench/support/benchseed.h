#pragma once
// A user's contacts and spaces written through the data store, for the
// benchmarks and the seeding tool. Needs the user's context opened.
#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tspacesxml.h"
#include "xml/txmldoc.h"

#include <string>

namespace benchseed {

// `contacts` contacts with ids from 1000000, and `spaces` spaces with
// `participants` participants each; false when a write failed.
inline bool fillUser(const std::string& userId, int contacts, int spaces, int participants = 2)
{
    TContactList contactList;
    for (int i = 0; i < contacts; ++i) {
        TContact& contact = contactList.addCopy(TContact());
        contact.contactID.set(std::to_string(1000000 + i));
        contact.firstName = "First" + std::to_string(i);
        contact.lastName = "Last" + std::to_string(i % 97);
        contact.email.pri = "person" + std::to_string(i) + "@example.com";
    }
    TXMLDoc contactDoc("");
    TSerialXML::toMessage(contactList, contactDoc, "/");
    if (contacts > 0 && !TContactTable::DbEntries(userId, "").write(contactDoc))
        return false;

    TSpacesXML spaceList;
    for (int i = 0; i < spaces; ++i) {
        TSpaceXML& space = spaceList.addCopy(TSpaceXML("Space", nullptr));
        space.guid = "guid-" + std::to_string(i);
        space.summary = "Meeting " + std::to_string(i);
        space.location = "Room " + std::to_string(i % 10);
        space.meetingLength = "60";
        for (int p = 0; p < participants; ++p) {
            TSpaceXML::SpaceParticipant& participant =
                space.participants.addCopy(TSpaceXML::SpaceParticipant("Participant", nullptr));
            participant.fullName = "Person " + std::to_string(p);
            participant.email = "p" + std::to_string(p) + "-" + std::to_string(i) + "@example.com";
        }
    }
    TXMLDoc spaceDoc("");
    TSerialXML::toMessage(spaceList, spaceDoc, "/");
    return spaces == 0 || TSpaceTable::DbEntries(userId, "", "").write(spaceDoc);
}

}
