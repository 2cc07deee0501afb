#pragma once
// Symmetric encryption of buffers and the self-contained encrypted text form.
// Every allocated result is freed by the caller with free().

// Cipher selector 1 picks kCipherName1, any other value kCipherName0. The
// output holds the result and one zero byte after it; outputLength does not
// count that byte. 1 on success, 0 on failure (logged).
int encryptBuffer(const unsigned char* key, int keyLength, const unsigned char* input, int inputLength,
                  unsigned char** output, int* outputLength, int cipher);
int decryptBuffer(const unsigned char* key, int keyLength, const unsigned char* input, int inputLength,
                  unsigned char** output, int* outputLength, int cipher);

// The key for the numeric key n (20 to 32 bytes); always 1.
int deriveKey(unsigned char** key, int n, int* keyLength);

// Base64 of: ciphertext, 0x01, the shifted decimal digits of a random n. The
// text ends with a NUL, which textLength counts. 1 or 0.
int encryptToBase64(const unsigned char* data, int length, char** text, int* textLength);
// The same with a given n (0 to 32767): the form is fixed by n and the data.
int encryptToBase64WithKey(const unsigned char* data, int length, int n, char** text, int* textLength);

// Reads text up to its NUL, and never beyond length bytes when length is above
// 0. The result holds the plain data and one zero byte after it. 1 or 0.
int decryptFromBase64(const char* text, int length, unsigned char** data, int* dataLength);
