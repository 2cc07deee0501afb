#pragma once
#include <gtest/gtest.h>

#include <string>

// The golden wire corpus: message files as each deliverable writes them,
// under wirecorpus/<side>/ ("addin" or "runtime"). Each side checks that it
// still writes its own files byte for byte and reads the other side's.
std::string wireCorpusPath(const std::string& side, const std::string& name);
// The file's text ("" when missing).
std::string wireCorpusText(const std::string& side, const std::string& name);
// Whether text equals the stored file. With ZORBEL_WRITE_CORPUS=1 in the
// environment the file is written instead (to add or renew a message).
::testing::AssertionResult matchesWireCorpus(const std::string& side, const std::string& name,
                                             const std::string& text);
