#pragma once
#include "xml/tbookmeetinglist.h"
#include "xml/tbuddysumlist.h"
#include "xml/tcalendarmodifiedevents.h"
#include "xml/tcalendarupdatexml.h"
#include "xml/tcontactidfield.h"
#include "xml/tcontactsrcidupdatexml.h"
#include "xml/teventsxml.h"
#include "xml/tfreebusyurlfield.h"
#include "xml/thandshakexml.h"
#include "xml/tmeetingtimeslotxml.h"
#include "xml/tprofileworkxml.h"
#include "xml/tprogressxml.h"
#include "xml/tsearchstringfield.h"
#include "xml/tshowuixml.h"
#include "xml/tsynccontactliststatexml.h"
#include "xml/tsynchronizecontactsxml.h"
#include "xml/tzorbeltokenfield.h"

namespace wexmar {

// Records that the add-in writes and reads exactly as the runtime does: the
// shared classes, under the names the add-in uses for them.
using TAddressXML = ::TAdrXML;
using TAttendeeXML = ::TAttendeeXML;
using TBookMeetingXML = ::TBookMeetingList;
using TBuddySummaryListXML = ::TBuddySumList;
using TBuddySummaryXML = ::TBuddySumXML;
using TCalendarUIDListXML = ::TItemUIDList;
using TCalendarUpdateXML = ::TCalendarUpdateXML;
using TContactIDField = ::TContactIDField;
using TContactIdListXML = ::TContactIdList;
using TContactInfoXML = ::TProfileBlockXML;
using TContactSrcIDUpdateXML = ::TContactSrcIDUpdateXML;
using TEventsXML = ::TEventsXML;
using TFreeBusyURLField = ::TFreeBusyURLField;
using THandshakeXML = ::THandshakeXML;
using TMeetingTimeslotXML = ::TMeetingTimeslotXML;
using TOrganizationXML = ::TOrgXML;
using TPhoneXML = ::TTelXML;
using TProgressXML = ::TProgressXML;
using TSearchStringField = ::TSearchStringField;
using TShowUIXML = ::TShowUIXML;
using TSrcIDUpdateList = ::TSrcIDUpdateList;
using TSyncContactListStateXML = ::TSyncContactListStateXML;
using TSynchronizeContactsXML = ::TSynchronizeContactsXML;
using TWorkInfoXML = ::TProfileWorkXML;
using TZorbelTokenField = ::TZorbelTokenField;

}
