/*
 * Builds the whole message in the constructor, with APR's text for the status, so that what() can
 * return a pointer into the stored string.
 */
#include "transport/unabletocreatesocketexception.h"

#include <apr_strings.h>

UnableToCreateSocketException::UnableToCreateSocketException(const std::string& operation, apr_status_t status,
                                                             const std::string& suffix)
{
    char text[1000];
    apr_strerror(status, text, sizeof text);
    _message = "Socket error on APR operation " + operation + " error " + std::to_string(status) + " " + text +
               suffix;
}
