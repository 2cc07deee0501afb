#pragma once
#include "platform/datemath.h"
#include "platform/filemailclient.h"
#include "platform/mailboxdriver.h"
#include "testzones.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace wexmar {

// A private mailbox whose appointments the tests write through the driver
// and read back through the mail-client interface.
class MailboxFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        path = folder + "/mailbox.xml";
        driver = std::make_unique<MailboxDriver>(path);
    }
    void TearDown() override { removeFolder(folder); }

    static TimeZoneInfo centralEurope() { return testzones::centralEurope(); }
    static TimeZoneInfo newYork() { return testzones::newYork(); }

    // Seconds since 1970 of a wall-clock reading counted as UTC.
    static int64_t at(int y, int m, int d, int h = 0, int min = 0)
    {
        return DateMath::daysFromCivil(y, m, d) * 86400 + h * 3600 + min * 60;
    }
    static double date(int y, int m, int d) { return DateMath::oleDate(y, m, d); }

    // The appointment as the mail client gives it back, with its pattern.
    std::shared_ptr<AppointmentItem> readBack(const MailboxDriver::Appointment& a)
    {
        const std::string id = driver->addAppointment(a);
        client = std::make_unique<FileMailClient>(path);
        return client->appointment(id);
    }

    std::string fileText() const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder, path;
    std::unique_ptr<MailboxDriver> driver;
    std::unique_ptr<FileMailClient> client;
};

}
