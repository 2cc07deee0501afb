#pragma once
#include <cstddef>
#include <string>

// What a log line may show of a text that may carry a secret or came from
// outside: the one place for both, used by the runtime, the add-in and the
// peer library at every level.
class TLogText
{
public:
    // The text with every secret masked ("***"):
    // - the content of XML elements, and the values of attributes, whose names
    //   name a secret (passwords, "Pwd", nonces, digests, signatures,
    //   activation codes, tokens such as "ZorbelToken", session ids), also
    //   where the XML is itself escaped text ("&lt;Pwd&gt;...");
    // - the values of such names in name=value pairs (query strings, header
    //   fields) and in JSON members;
    // - the segment after "Session/" in a path (a browser or add-in session
    //   id) and what follows "/ConfirmRegistration/" (a registration's code).
    // An element or value cut off by the end of the text is masked to the end.
    static std::string masked(const std::string& text);

    // The text with every byte that could end or forge a line, or move a
    // terminal, escaped: "\n", "\r", "\t", and other control characters, C1
    // controls, line separators, direction overrides and bytes that are no
    // UTF-8 as "\xNN". Printable UTF-8 stays as it is, so that an escaped
    // text escapes to itself: a line escaped where it is written and again
    // by the log's layout reads the same.
    static std::string escaped(const std::string& text);

    // A text from outside or with secrets as a log line shows it: masked, then escaped.
    static std::string loggable(const std::string& text);

    // The first bytes (at most limit) of a text that may be large, loggable,
    // followed by "..." when it was cut.
    static std::string beginning(const std::string& text, std::size_t limit = 256);

    // An SQL statement with every quoted value ('...', '' inside one
    // included) as '***': what it did without the user's data in it, for
    // lines above DEBUG. Unquoted numbers and names stay; a value cut off by
    // the end of the text is masked to the end.
    static std::string withoutValues(const std::string& statement);
};
