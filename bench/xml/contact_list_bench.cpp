// Writing and reading 10,000 contact records as one XML list, against a bare
// libxml2 parse and serialisation of the same text.
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {
const int CONTACTS = 10000;

void fill(TContactList& list)
{
    list.resize(CONTACTS);
    for (int i = 0; i < CONTACTS; ++i) {
        TContact& contact = list.at(i);
        contact.firstName = "First" + std::to_string(i);
        contact.lastName = "Last & <" + std::to_string(i) + ">";
        contact.email.pri = "User" + std::to_string(i) + "@Example.org";
        contact.email.alts.resize(2);
        contact.email.alts.at(0) = "alt" + std::to_string(i) + "@home.net";
        contact.email.alts.at(1) = "alt" + std::to_string(i) + "@work.com";
        contact.contactID.set(std::to_string(i));
        contact.srcID.set("SRC" + std::to_string(i));
        contact.status = "01010";
    }
}

const std::string& listText()
{
    static const std::string text = [] {
        TContactList list;
        fill(list);
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        return doc.toString();
    }();
    return text;
}

// Records: write the list to text, parse the text and read the list back.
size_t recordsRound(const TContactList& list)
{
    TXMLDoc out("");
    TSerialXML::toMessage(list, out, "/");
    const std::string text = out.toString();
    TXMLDoc in("");
    in.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    TContactList back;
    TSerialXML::fromMessage(back, in, "/");
    return back.size() + text.size();
}

// Bare libxml2: parse the same text and serialise it.
size_t bareRound(const std::string& text)
{
    xmlDocPtr doc = xmlReadMemory(text.c_str(), static_cast<int>(text.size()), nullptr, "UTF-8", 0);
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &buffer, &size, "UTF-8");
    xmlFree(buffer);
    xmlFreeDoc(doc);
    return static_cast<size_t>(size);
}

void BM_ContactListWriteRead(benchmark::State& state)
{
    TContactList list;
    fill(list);
    for (auto _ : state)
        benchmark::DoNotOptimize(recordsRound(list));
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_ContactListWriteRead)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseSerialise(benchmark::State& state)
{
    const std::string& text = listText();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareRound(text));
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_Libxml2ParseSerialise)->Unit(benchmark::kMillisecond);

// Both rounds in turn; the counter "ratio" is the fastest records round over
// the fastest bare round (the fastest, so that one round's memory churn
// charged to the other does not skew it).
void BM_RecordsToLibxml2Ratio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    TContactList list;
    fill(list);
    const std::string& text = listText();
    Clock::duration records = Clock::duration::max(), bare = Clock::duration::max();
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(recordsRound(list));
        auto middle = Clock::now();
        benchmark::DoNotOptimize(bareRound(text));
        auto end = Clock::now();
        records = std::min(records, middle - start);
        bare = std::min(bare, end - middle);
    }
    state.counters["ratio"] = static_cast<double>(records.count()) / static_cast<double>(bare.count());
}
BENCHMARK(BM_RecordsToLibxml2Ratio)->Unit(benchmark::kMillisecond);
}
