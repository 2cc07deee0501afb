#pragma once
// Frozen outputs of the encrypted formats. Stored files and peers depend on
// them: if one of these tests fails, the change broke the format, not the test.
#include <string>

struct TGoldenText
{
    std::string data;
    int n;
    const char* base64;
};

// encryptToBase64 with a given n.
inline const TGoldenText kGoldenTexts[] = {
    {std::string(), 10, "YEn67mcqFb8BcnE="},
    {std::string("Hello, Zorbel"), 12345, "S5thrQqARslMsJxYgunZCgFyc3R1dg=="},
    {std::string("<AccountList/>\0", 15), 32767, "Sod7FKEfm2mgHvNigqKPwwF0c3h3eA=="},
    {std::string("\x00\x01\x02\xff\xfe", 5), 7, "uVEIuWOtt/QBeA=="},
};

struct TGoldenKey
{
    int n;
    const char* hex;
};

// deriveKey.
inline const TGoldenKey kGoldenKeys[] = {
    {10, "50c33ca514f196a38eb96c3fd0937c4f862bb887c8d5de8df8d3ba1bce6f"},
    {12345, "63f33ca52786c9e8a4a888c845d5a63ee4bf6e3065d4edfff38f6d52aaafd1e5"},
};

// The "ENC" coder (selector 1, the 5-byte key) over "Hello, Zorbel".
inline const char* const kGoldenEncPlain = "Hello, Zorbel";
inline const char* const kGoldenEncHex = "8209e274a78153f99d629ac0d603847c";
