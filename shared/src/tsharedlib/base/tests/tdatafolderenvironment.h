#pragma once
#include <string>

// The private application-data root of this test program (a mkdtemp folder,
// removed at the end); the product folder is its "Zorbel" folder.
const std::string& testDataRoot();
