// Reads a free/busy text the way a calendar client does (libical):
//   icalperiods <file>
// prints one line "FREEBUSY <start> <end>" (seconds since 1970, UTC) per busy
// period of its VFREEBUSY, then "COMPONENTS <count of VFREEBUSY>". Exits 1
// when the text is no calendar.
#include <libical/ical.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {
struct ComponentFree
{
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};

long long utcSeconds(const icaltimetype& time)
{
    return static_cast<long long>(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone()));
}
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: icalperiods <file>" << std::endl;
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<icalcomponent, ComponentFree> calendar(icalparser_parse_string(text.c_str()));
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT) {
        std::cerr << "not a calendar" << std::endl;
        return 1;
    }
    int components = 0;
    for (icalcomponent* freeBusy = icalcomponent_get_first_component(calendar.get(), ICAL_VFREEBUSY_COMPONENT);
         freeBusy; freeBusy = icalcomponent_get_next_component(calendar.get(), ICAL_VFREEBUSY_COMPONENT)) {
        ++components;
        for (icalproperty* busy = icalcomponent_get_first_property(freeBusy, ICAL_FREEBUSY_PROPERTY); busy;
             busy = icalcomponent_get_next_property(freeBusy, ICAL_FREEBUSY_PROPERTY)) {
            const icalperiodtype period = icalproperty_get_freebusy(busy);
            std::cout << "FREEBUSY " << utcSeconds(period.start) << ' ' << utcSeconds(period.end) << '\n';
        }
    }
    std::cout << "COMPONENTS " << components << std::endl;
    return 0;
}
