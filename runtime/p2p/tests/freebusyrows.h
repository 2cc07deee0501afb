/*
 * Copies the events into one list, serialises it to an XML document and writes that in a single
 * call; a refused write is a fatal test failure, which ends this helper but not its caller.
 */
#pragma once
// Writes events straight into a user's "FreeBusyTbl".
#include "tables/tfreebusytable.h"
#include "xml/tcalendarevent.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void storeFreeBusyRows(const std::string& db, const std::vector<TCalendarEvent>& events)
{
    TCalendarEventList list;
    for (const auto& e : events)
        list.addCopy(e);
    TXMLDoc doc("");
    TSerialXML::toMessage(list, doc, "/");
    ASSERT_TRUE(TFreeBusyTable::DbEntries(db, "").write(doc));
}
