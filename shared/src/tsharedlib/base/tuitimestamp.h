#pragma once
// The UI time stamp: the time of the last change the browser pages must
// notice. Held in memory; the pages poll "pPaO.js", generated from it.
#include "base/ttimestamp.h"

#include <string>

constexpr const char* kUIPollerPage = "apo.htm";
constexpr const char* kUITimestampScript = "pPaO.js";

// Ensures the time-stamp directory and moves the stamp to time.
void updateUITimestampFile(const TTimestamp& time);
// The data folder + "/tdata/"; made (with its parents) at the first call.
std::string getUITimestampFilePath();
// "tmStMP('<stamp in milliseconds>');"
std::string writeUITimestampScript();
