#pragma once
#include <string>

// The private application-data root of a test program (a mkdtemp folder made
// before the first test and removed after the last); the product folder is
// its "Zorbel" folder. A test program that calls this gets the environment.
const std::string& testDataRoot();
