// The add-in's initial load of a generated mailbox through the real links:
// the loader and the batches in this process over the stand-in mail client,
// its client of the runtime over the loopback request link and answer pipe,
// and the program itself ("zorbel --headless") storing what arrives, on a
// seeded account. The goal is the time per item read. Then one bulk message
// of 12 MB over the same link, and the memory the idle program keeps after it.
#include "benchgoal.h"
#include "benchhttp.h"
#include "benchscratch.h"
#include "headlessprogram.h"

#include "client/tcliruntimeaddin.h"
#include "client/tifruntimeaddin.h"
#include "host/load/initialload.h"
#include "host/load/outlookdata.h"
#include "link/transport/taddinchannels.h"
#include "platform/datemath.h"
#include "platform/fileapplication.h"
#include "platform/filemailclient.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxdriver.h"
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {
using namespace wexmar;
using namespace benchprogram;
using Clock = std::chrono::steady_clock;

const int kAppointments = 3000;
const int kContacts = 2000;

// Appointments of the coming weeks, one in five a weekly series of ten, with
// global object ids or without (the load then gives each one, saving it),
// and contacts with an address each.
void generateMailbox(MailboxDriver& driver, int64_t now, bool withIds)
{
    driver.setClock(now);
    std::vector<MailboxDriver::Appointment> appointments;
    for (int i = 0; i < kAppointments; ++i) {
        MailboxDriver::Appointment a;
        a.subject = "Meeting " + std::to_string(i);
        a.startUtc = now - now % 3600 + 3600 * (i % 2000);
        a.endUtc = a.startUtc + 1800;
        if (withIds) {
            a.globalObjectId.assign(40, 0x5A);
            a.globalObjectId.push_back(static_cast<uint8_t>(i));
            a.globalObjectId.push_back(static_cast<uint8_t>(i >> 8));
        }
        if (i % 5 == 0) {
            a.recurring = true;
            a.pattern.recurrenceType = 1;
            a.pattern.interval = 1;
            a.pattern.dayOfWeekMask = 1 << DateMath::systemTimeFromSeconds(a.startUtc).dayOfWeek;
            a.pattern.patternStartDate = DateMath::oleFromSeconds(a.startUtc - a.startUtc % 86400);
            a.pattern.startTime = (a.startUtc % 86400) / 86400.0;
            a.pattern.duration = 30;
            a.pattern.occurrences = 10;
            a.pattern.patternEndDate = a.pattern.patternStartDate + 63;
        }
        appointments.push_back(a);
    }
    driver.addAppointments(appointments);
    std::vector<MailboxDriver::Contact> contacts;
    for (int i = 0; i < kContacts; ++i) {
        MailboxDriver::Contact c;
        c.firstName = "First" + std::to_string(i);
        c.lastName = "Last" + std::to_string(i);
        c.emails[0].address = "person" + std::to_string(i) + "@example.com";
        contacts.push_back(c);
    }
    driver.addContacts(contacts);
}

// The add-in object as the load sees it, over the stand-in's mailbox.
class BenchOwner : public InitialLoadOwner
{
public:
    BenchOwner(const std::string& mailbox, TCliRuntimeAddin& client)
        : _mailClient(mailbox), _application(mailbox, _loop), _client(client)
    {
    }
    Session* NameSpace() override { return &_application.GetSession(); }
    HostClock& Clock() override { return _mailClient.clock(); }
    TCliRuntimeAddin* RuntimeClient() override { return &_client; }
    TLock& Lock() override { return _lock; }
    TLoggerPtr Logger() override { return getLogger("addin"); }
    void SetupFolderEventHandlers() override {}
    void SetLastAuditTime(double) override {}

    // The load as the command runs it: one message of the mail client's loop.
    HResult loadOnTheLoop()
    {
        HResult result = E_FAIL_RESULT;
        bool done = false;
        const int window = _loop.createWindow();
        _loop.postMessage(window, [&] {
            result = InitialLoad::InitializeDB(*this);
            done = true;
        });
        _loop.runUntil([&] { return done; });
        _loop.destroyWindow(window);
        return result;
    }

private:
    HostUiLoop _loop;
    FileMailClient _mailClient;
    FileApplication _application;
    TCliRuntimeAddin& _client;
    TLock _lock{"Addin"};
};

// Milliseconds per item of one load on a program of its own; 0 when it
// failed, with why in error. With ids, the stand-in's part, the same
// mailbox only read and not sent, goes to readMs; not without ids, which a
// read would give the appointments.
double loadPerItem(bool withIds, double& readMs, std::string& error)
{
    BenchScratch scratch;
    HeadlessProgram program(scratch.path);
    if (!program.up()) {
        error = notUp(scratch.path);
        return 0;
    }
    const std::string mailbox = scratch.path + "/mailbox.xml";
    MailboxDriver driver(mailbox);
    generateMailbox(driver, static_cast<int64_t>(std::time(nullptr)), withIds);
    TCliRuntimeAddin client(program.offset);
    if (!startClient(client)) {
        error = "the add-in's client did not start";
        return 0;
    }
    HResult result = E_FAIL_RESULT;
    Clock::duration took{};
    {
        BenchOwner owner(mailbox, client);
        if (withIds) {
            const auto readStart = Clock::now();
            OutlookData(owner.Logger(), *owner.NameSpace(), owner.Clock());
            readMs = std::chrono::duration<double, std::milli>(Clock::now() - readStart).count();
        }
        const auto start = Clock::now();
        result = owner.loadOnTheLoop();
        took = Clock::now() - start;
    }
    client.Stop();
    client.Terminate();
    if (result != S_OK_RESULT) {
        error = "the initial load failed: " + tail(scratch.path + "/out.txt");
        return 0;
    }
    return std::chrono::duration<double, std::milli>(took).count() / (kAppointments + kContacts);
}

// Loads without ids and with ids in turn, each on a program of its own.
void BM_InitialLoadThroughTheLinks(benchmark::State& state)
{
    log4cxx::Logger::getLogger("addin")->setLevel(log4cxx::Level::getWarn());
    std::vector<double> reads;
    std::string error;
    BenchRatio ratio;
    for (auto _ : state) {
        ratio = BenchRatio::interleave([&] { double unused = 0; return loadPerItem(false, unused, error); },
                                       [&] {
                                           double read = 0;
                                           const double perItem = loadPerItem(true, read, error);
                                           reads.push_back(read);
                                           return perItem;
                                       });
        state.SetIterationTime((ratio.medianA() + ratio.medianB()) * (kAppointments + kContacts) / 1000);
    }
    if (!ratio.valid()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double withIds = ratio.medianB();
    state.counters["ms_per_item"] = withIds;
    state.counters["ms_per_item_without_ids"] = ratio.medianA();
    state.counters["read_only_ms"] = BenchRatio::medianOf(reads);
    char measured[64];
    std::snprintf(measured, sizeof measured, "%.2f ms", withIds);
    // The runtime waits 120 s for the load's command: a mailbox of 10,000 items must fit.
    recordBenchGoal("initial load of 3,000 appointments and 2,000 contacts through the links, per item", measured,
                    BenchRatio::spreadOf(ratio.measuresB(), " ms"), "<= 12 ms", withIds <= 12);
    // Each appointment is saved once with its new id: no save may cost the whole mailbox.
    std::snprintf(measured, sizeof measured, " (%.2f ms)", ratio.medianA());
    recordBenchRatio("the same load, the appointments without global object ids, per item", ratio, "<= 2x with ids",
                     [](double median) { return median <= 2; }, measured);
}

// One bulk upload of calendar events of 12 MB, as the initial load sends
// them but in one message; then the program is left idle. The goal is the
// memory it keeps once idle: what the message took must come back.
void BM_IdleAfterABulkMessage(benchmark::State& state)
{
    const std::size_t kMessageBytes = 12 * 1024 * 1024;
    log4cxx::Logger::getLogger("addin")->setLevel(log4cxx::Level::getWarn());
    Resident peak, idle;
    std::size_t sent = 0;
    for (auto _ : state) {
        BenchScratch scratch;
        HeadlessProgram program(scratch.path);
        if (!program.up()) {
            state.SkipWithError(notUp(scratch.path).c_str());
            return;
        }
        TCliRuntimeAddin client(program.offset);
        startClient(client);
        TIfRuntimeAddin::Events events("Events", "Event");
        wexmar::TCalendarEvent event;
        event.dtStart.set(1766000000);
        event.dtEnd.set(1766003600);
        event.busyStatus.set(::BUSY_BUSY);
        event.summary.set(std::string(200, 's'));
        const auto add = [&](std::size_t i) {
            event.eventID = "bulk-" + std::to_string(1000000 + i);
            event.srcID = "src-" + std::to_string(1000000 + i);
            events.addCopy(event);
        };
        // One event's share of the message, as written.
        add(0);
        const std::size_t one = TIfRuntimeAddin::addCalendarEventsBulk("0", events, 1, 1)->toString().size();
        add(1);
        const std::size_t each = TIfRuntimeAddin::addCalendarEventsBulk("0", events, 1, 1)->toString().size() - one;
        for (std::size_t i = 2; one + i * each < kMessageBytes; ++i)
            add(i);
        sent = TIfRuntimeAddin::addCalendarEventsBulk("0", events, 1, 1)->toString().size();
        const auto start = Clock::now();
        // The answer may come after the add-in's seven seconds: the program
        // is watched until it has settled either way.
        client.addCalendarEventsBulk(events, 1, 1);
        long long ticks = ticksOf(program.pid());
        for (int quiet = 0; quiet < 3 && Clock::now() - start < std::chrono::minutes(3);) {
            const Resident now = residentOf(program.pid());
            peak.kb = std::max(peak.kb, now.kb);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long long later = ticksOf(program.pid());
            quiet = later == ticks ? quiet + 1 : 0;
            ticks = later;
        }
        // The trim follows a pause after the last large message.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        idle = residentOf(program.pid());
        client.Stop();
        client.Terminate();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double mb = static_cast<double>(idle.kb) / 1024;
    state.counters["idle_rss_mb"] = mb;
    state.counters["peak_rss_mb"] = static_cast<double>(peak.kb) / 1024;
    state.counters["message_mb"] = static_cast<double>(sent) / (1024 * 1024);
    char measured[96];
    std::snprintf(measured, sizeof measured, "%.1f MB (anonymous %.1f MB, peak %.0f MB)", mb,
                  static_cast<double>(idle.anonymousKb) / 1024, static_cast<double>(peak.kb) / 1024);
    recordBenchGoal("P6 idle RSS after a 12 MB bulk message of the add-in", measured, "-", "< 30 MB", mb < 30);
}
BENCHMARK(BM_IdleAfterABulkMessage)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK(BM_InitialLoadThroughTheLinks)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}
