#include "popupaddress.h"

#include <gtest/gtest.h>

namespace {
const std::string kBase = "http://localhost:4711/TFile12/";
}

TEST(PopupAddressTest, TheStartOfTheAddressDecidesWhereItLeads)
{
    const PopupAddress::Kind R = PopupAddress::Refused, B = PopupAddress::Browser, P = PopupAddress::Popup;
    struct Row
    {
        std::string address;
        PopupAddress::Kind kind;
        std::string target;
    };
    const std::string long5120(5120 - kBase.size(), 'a');
    const Row rows[] = {
        {"dhttp://example.com/a?b=1", B, "http://example.com/a?b=1"},
        {"dhttps://example.com/", B, "https://example.com/"},
        {"dhttp:example.com", R, ""},
        {"page.htm?next=dhttp://example.com/", P, kBase + "page.htm?next=dhttp://example.com/"},
        {"http://example.com/x", B, "http://example.com/x"},
        {"https://example.com/x", B, "https://example.com/x"},
        {"http://localhost:4711/TFile12/rsvp.htm", P, "http://localhost:4711/TFile12/rsvp.htm"},
        {"http://LOCALHOST:4711/other.htm", P, "http://LOCALHOST:4711/other.htm"},
        {"http://localhost:4712/rsvp.htm", B, "http://localhost:4712/rsvp.htm"},
        {"http://localhost:4711@example.com/", B, "http://localhost:4711@example.com/"},
        {"https://localhost:4711/rsvp.htm", B, "https://localhost:4711/rsvp.htm"},
        {"rsvp.htm?id=3", P, kBase + "rsvp.htm?id=3"},
        {"sub/page.htm?a=b:c", P, kBase + "sub/page.htm?a=b:c"},
        {"file:///etc/passwd", R, ""},
        {"javascript:alert(1)", R, ""},
        {"HTTP://example.com/", R, ""},
        {"//example.com/page", R, ""},
        {"rsvp.htm\n", R, ""},
        {"rsvp\x7f.htm", R, ""},
        {long5120, P, kBase + long5120},
        {long5120 + "b", R, ""},
        {"d" + std::string("http://x/") + std::string(5120, 'a'), R, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.substr(0, 60));
        const PopupAddress::Target target = PopupAddress::resolve(row.address, kBase);
        EXPECT_EQ(target.kind, row.kind);
        EXPECT_EQ(target.address, row.target);
    }
}
