#pragma once


namespace wexmar {

// What one user grants another, by the add-in's three names.
enum TAccessLevel { ACCESS_NONE = 0, ACCESS_ZORBEL_SUGGEST = 1, ACCESS_FREEBUSY = 2 };
const int ACCESS_LEVEL_COUNT = 3;

// "None", "ZorbelSuggest", "FreeBusy"; "Error" for any other value.
const char* accessLevelName(int value);

}
