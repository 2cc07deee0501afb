// A long JSON text written into fresh memory, as the server's answer is
// after a large answer gave the heap back: its room reserved from its first
// item's size, as a change list reserves it. A program of its own: it maps
// large blocks apart as the program does.
#include "base/tmallocpolicy.h"
#include "xml/tjsonbuilder.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

namespace {
const int ITEMS = 10000;

void BM_JsonTextIntoFreshPages(benchmark::State& state)
{
    const std::string item = "{\"Update\":{\"ContactID\":\"5000123\",\"FirstName\":\"First123\",\"LastName\":"
                             "\"Last 123\",\"Email\":{\"Pri\":\"user123@example.org\",\"Alts\":[]},\"Groups\":"
                             "[],\"OnZorbel\":\"0\",\"Status\":\"01010\",\"SrcID\":\"SRC123\"}}";
    // The program's policy: large blocks are mapped apart.
    TMallocPolicy::apply();
    size_t size = 0;
    for (auto _ : state) {
        std::string out = "{\"Table\":\"Contacts\",\"Total\":10000,\"ChangeList\":[";
        out += item;
        TJSONBuilder::reserveFor(out, ITEMS - 1, item.size() + 1);
        for (int i = 1; i < ITEMS; ++i) {
            out += ',';
            out += item;
        }
        out += "]}";
        benchmark::DoNotOptimize(out.data());
        size = out.size();
        state.PauseTiming();
        out = std::string();
        ::malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
}

BENCHMARK(BM_JsonTextIntoFreshPages)->Unit(benchmark::kMillisecond);
