#pragma once
#include <string>

// The status codes of every answer, after HTTP, and their words in the
// envelope's "Status" attribute.
enum TCommandStatus {
    StatusSuccess = 200,
    StatusBadRequest = 400,
    StatusUnauthorized = 401,
    StatusNotFound = 404,
    StatusRequestTimeout = 408,
    StatusConflict = 409,
    StatusFail = 500,
};

// The word of a code; every other code is "UNKNOWN_ERROR".
std::string statusToWord(int status);
// The code of a word; every other word (the empty one too) is 500.
int wordToStatus(const std::string& word);
