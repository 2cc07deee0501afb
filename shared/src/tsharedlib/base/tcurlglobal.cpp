/*
 * Runs curl_global_init once and gives later callers that first result.
 */
#include "base/tcurlglobal.h"

#include <curl/curl.h>

#include <mutex>

bool TCurlGlobal::ensure()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
    return ok;
}
