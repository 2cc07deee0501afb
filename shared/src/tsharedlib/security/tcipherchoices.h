#pragma once
// Every choice the encrypted formats depend on, in one place. Stored files and
// the peers of the network read what these values wrote: a change here breaks
// them (the golden vectors of the tests guard against that).
#include <array>
#include <cstddef>

// Selector 0 (keys of 20 to 32 bytes from deriveKey) and selector 1 (the 5-byte
// key of the "ENC" coder). Both are 8-byte block ciphers with a key length set
// at run time, so padding adds at most 8 bytes. OpenSSL 3 keeps both in its
// legacy provider, which the wrappers load into a library context of their own.
constexpr const char* kCipherName0 = "BF-CBC";
constexpr const char* kCipherName1 = "CAST5-CBC";
constexpr int kCipherIvLength = 8;

// Derived keys: 20 + (n mod 256) bytes, at most 32.
constexpr int kDerivedKeyMinLength = 20;
constexpr int kDerivedKeyMaxLength = 32;

// The values below are settings whose defaults are the built-in values; a
// program may set them once at start-up, before the first cipher call.
class TCipherSettings
{
public:
    // Fixed IV, the same for both cipher types and both directions.
    std::array<unsigned char, kCipherIvLength> iv{{0x7e, 0x21, 0xc4, 0x58, 0x93, 0x0b, 0xe6, 0x4f}};
    // Key of the "ENC" data-format coder.
    std::array<unsigned char, 5> encKey{{0x2f, 0x9a, 0x61, 0xd4, 0x0c}};
    // deriveKey: key[i] = (n >> 8i) ^ seed[i] for i < 4, then
    // key[i] = key[i-1] * multiplier + key[i-4] + increment + i (mod 256).
    std::array<unsigned char, 4> deriveSeed{{0x5a, 0xc3, 0x3c, 0xa5}};
    unsigned char deriveMultiplier = 167;
    unsigned char deriveIncrement = 0x1d;
    // Added to each decimal digit of n after the separator 0x01.
    unsigned char digitShift = 0x41;

    // False when the shift would turn a digit into 0x00 or 0x01 (the
    // separator), so the text could not be read back.
    bool isValid() const;

    static TCipherSettings current();
    // Refuses (false) settings that are not valid.
    static bool set(const TCipherSettings& settings);
};
