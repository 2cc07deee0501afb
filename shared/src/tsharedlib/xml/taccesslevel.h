#pragma once

// What one user grants another.
enum TAccessLevel { ACCESS_NONE = 0, ACCESS_FREEBUSY = 1 };
const int ACCESS_LEVEL_COUNT = 2;

// "None", "FreeBusy"; "Error" for any other value.
const char* AccessLevelString(int value);
