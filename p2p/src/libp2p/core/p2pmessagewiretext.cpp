#include "core/p2pmessagewiretext.h"

#include "base/tcpufeatures.h"
#include "core/p2pmessage.h"
#include "xml/tserialxml_int32.h"

#include <charconv>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MSG>";
const char kTail[] = "</MSG>\n";

// Bytes the document writes and reads as they are, whatever their place;
// looked up in a table, as every byte of every value is checked.
struct PlainBytes
{
    bool table[256] = {};
    PlainBytes()
    {
        for (int c = 0; c < 256; ++c)
            table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '@' || c == '+' || c == '/' || c == '=' || c == ':';
    }
};
const PlainBytes kPlain;

bool isPlain(char c)
{
    return kPlain.table[static_cast<unsigned char>(c)];
}

// The first byte from at on that is not plain, or end: sixteen bytes a step.
const char* plainEndSse2(const char* at, const char* end)
{
#if defined(__SSE2__)
    // A byte is within [low, high] when, shifted so that low becomes -128, it
    // is below -128 + (high - low + 1) as a signed byte: one add, one compare.
    struct Range
    {
        __m128i shift, limit;
        Range(char low, char high)
            : shift(_mm_set1_epi8(static_cast<char>(0x80 - low))),
              limit(_mm_set1_epi8(static_cast<char>(-128 + (high - low) + 1)))
        {
        }
        __m128i within(__m128i bytes) const { return _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), limit); }
    };
    // "-./", digits and ':' are one range, '@' and capitals another.
    const Range lower('a', 'z'), upper('@', 'Z'), digits('-', ':');
    const __m128i plus = _mm_set1_epi8('+'), equals = _mm_set1_epi8('='), underscore = _mm_set1_epi8('_');
    const auto plain = [&](const char* from) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i ranges = _mm_or_si128(_mm_or_si128(lower.within(bytes), upper.within(bytes)),
                                            digits.within(bytes));
        const __m128i singles = _mm_or_si128(_mm_cmpeq_epi8(bytes, plus),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, equals),
                                                          _mm_cmpeq_epi8(bytes, underscore)));
        return _mm_or_si128(ranges, singles);
    };
    while (end - at >= 64) {
        const __m128i all = _mm_and_si128(_mm_and_si128(plain(at), plain(at + 16)),
                                          _mm_and_si128(plain(at + 32), plain(at + 48)));
        if (_mm_movemask_epi8(all) != 0xffff)
            break;
        at += 64;
    }
    while (end - at >= 16) {
        const int mask = _mm_movemask_epi8(plain(at));
        if (mask != 0xffff)
            return at + __builtin_ctz(~mask);
        at += 16;
    }
#endif
    while (at < end && isPlain(*at))
        ++at;
    return at;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The plain bytes by their two halves: the high half picks one bit of eight
// (none above 0x7f), the low half's entry holds the bits of the high halves
// it is plain with. Made from the table above, so both say the same.
struct PlainNibbles
{
    alignas(32) char low[32] = {};
    alignas(32) char high[32] = {};
    PlainNibbles()
    {
        for (int h = 2; h < 8; ++h)
            for (int l = 0; l < 16; ++l) {
                const char bit = static_cast<char>(1 << (h - 2));
                high[h] = high[h + 16] = bit;
                if (isPlain(static_cast<char>(h << 4 | l)))
                    low[l] = low[l + 16] = static_cast<char>(low[l] | bit);
            }
    }
};
const PlainNibbles kNibbles;

// A mask of the 32 bytes from that are not plain.
__attribute__((target("avx2"), always_inline)) inline __m256i unplainAvx2(const char* from, __m256i low, __m256i high)
{
    const __m256i halves = _mm256_set1_epi8(0x0f);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i lows = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, halves));
    const __m256i highs = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves));
    return _mm256_cmpeq_epi8(_mm256_and_si256(lows, highs), _mm256_setzero_si256());
}

// Thirty-two bytes a step by two table look-ups, where the processor has
// them: the content of every message sent and received is checked.
__attribute__((target("avx2"))) const char* plainEndAvx2(const char* at, const char* end)
{
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.low));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.high));
    const auto unplain = [low, high](const char* from) __attribute__((target("avx2"))) {
        return unplainAvx2(from, low, high);
    };
    const char* const begin = at;
    while (end - at >= 64) {
        if (!_mm256_testz_si256(_mm256_or_si256(unplain(at), unplain(at + 32)), _mm256_set1_epi8(-1)))
            break;
        at += 64;
    }
    while (end - at >= 32) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(unplain(at)));
        if (mask != 0)
            return at + __builtin_ctz(mask);
        at += 32;
    }
    // The last step ends at the end, going over bytes already found plain.
    if (at < end && end - begin >= 32) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(unplain(end - 32)));
        return mask != 0 ? end - 32 + __builtin_ctz(mask) : end;
    }
    return plainEndSse2(at, end);
}

const bool kAvx2 = TCpuFeatures::hasAvx2();
#endif

const char* plainEnd(const char* at, const char* end)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (kAvx2)
        return plainEndAvx2(at, end);
#endif
    return plainEndSse2(at, end);
}

bool isPlain(const std::string& value)
{
    const char* end = value.data() + value.size();
    return plainEnd(value.data(), end) == end;
}

// Writes into room made beforehand, large enough for all it is given: the
// pieces are copied without a check of the room left for each.
class Writer
{
public:
    explicit Writer(char* at) : _at(at) {}

    void Put(const char* text, size_t length)
    {
        std::memcpy(_at, text, length);
        _at += length;
    }
    template <size_t N>
    void Put(const char (&literal)[N])
    {
        Put(literal, N - 1);
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }

    // An empty value is an empty element, as the document writes it.
    template <size_t N>
    void Field(const char (&tag)[N], const std::string& value)
    {
        *_at++ = '<';
        Put(tag);
        if (value.empty()) {
            Put("/>");
            return;
        }
        *_at++ = '>';
        Put(value);
        Put("</");
        Put(tag);
        *_at++ = '>';
    }

    void Number(int32_t number)
    {
        _at = std::to_chars(_at, _at + 16, number).ptr;
    }

    char* At() const { return _at; }

private:
    char* _at;
};

// The literals and tags are arrays whose length is known here: each match
// is a compare of that many bytes, without a look for the terminator.
class Cursor
{
public:
    Cursor(const char* text, size_t length) : _at(text), _end(text + length) {}

    // Inline, so that each compare is of a length known where it is made.
    template <size_t N>
    __attribute__((always_inline)) bool Literal(const char (&expected)[N])
    {
        if (static_cast<size_t>(_end - _at) < N - 1 || !Same<N - 1>(_at, expected))
            return false;
        _at += N - 1;
        return true;
    }

    // "<tag/>" or "<tag>" plain bytes "</tag>".
    template <size_t N>
    bool Field(const char (&tag)[N], std::string& value)
    {
        const char* const begin = _at;
        if (!Literal("<") || !Literal(tag)) {
            _at = begin;
            return false;
        }
        if (Literal("/>")) {
            value.clear();
            return true;
        }
        if (!Literal(">"))
            return false;
        const char* start = _at;
        _at = plainEnd(_at, _end);
        if (_at == start)
            return false;
        value.assign(start, _at);
        return Literal("</") && Literal(tag) && Literal(">");
    }

    // "<R>", an optional minus, decimal digits, "</R>".
    bool Number(int32_t& number)
    {
        if (!Literal("<R>"))
            return false;
        const char* start = _at;
        if (_at < _end && *_at == '-')
            ++_at;
        const char* digits = _at;
        while (_at < _end && *_at >= '0' && *_at <= '9')
            ++_at;
        if (_at == digits)
            return false;
        number = TSerialXML::Int32::parse(std::string(start, _at));
        return Literal("</R>");
    }

    bool AtEnd() const { return _at == _end; }

private:
    // Eight bytes a compare (four below eight), the last ones overlapping
    // the ones before.
    template <size_t L>
    __attribute__((always_inline)) static bool Same(const char* at, const char* expected)
    {
        if constexpr (L < 4) {
            for (size_t i = 0; i < L; ++i)
                if (at[i] != expected[i])
                    return false;
            return true;
        } else if constexpr (L < 8) {
            return Half(at) == Half(expected) && Half(at + L - 4) == Half(expected + L - 4);
        } else {
            for (size_t i = 0; i + 8 <= L; i += 8)
                if (Word(at + i) != Word(expected + i))
                    return false;
            return L % 8 == 0 || Word(at + L - 8) == Word(expected + L - 8);
        }
    }
    static uint32_t Half(const char* at)
    {
        uint32_t half;
        std::memcpy(&half, at, sizeof half);
        return half;
    }
    static uint64_t Word(const char* at)
    {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }

    const char* _at;
    const char* _end;
};
}

bool P2PMessageWireText::Write(const P2PMessageAddress& source, const P2PMessageAddress& destination,
                               const std::string& serviceId, int32_t receiptId,
                               const std::list<std::shared_ptr<P2PMessageElement>>& elements, std::string& out)
{
    const std::string* const ids[] = {&source.GetUserId().Text(), &source.GetPeerId().Text(),
                                      &destination.GetUserId().Text(), &destination.GetPeerId().Text(), &serviceId};
    size_t length = sizeof kHead + sizeof kTail + 160;
    for (const std::string* id : ids) {
        if (!isPlain(*id))
            return false;
        length += id->size();
    }
    for (const auto& element : elements) {
        if (!isPlain(element->GetName()) || !(element->HasPlainContent() || isPlain(element->GetEncodedContent())))
            return false;
        length += element->GetName().size() + element->GetEncodedContent().size() + 40;
    }
    // Room for every piece below: the tags, the elements' 33 bytes of tags
    // each and the receipt's at most eleven characters fit in the margins.
    // Into out's own room, kept from the text it held before.
    out.resize(length);
    Writer writer(&out[0]);
    writer.Put(kHead);
    writer.Put("<SRC>");
    writer.Field("UserId", *ids[0]);
    writer.Field("PeerId", *ids[1]);
    writer.Put("</SRC><DST>");
    writer.Field("UserId", *ids[2]);
    writer.Field("PeerId", *ids[3]);
    writer.Field("SID", *ids[4]);
    writer.Put("</DST><R>");
    writer.Number(receiptId);
    writer.Put("</R>");
    if (elements.empty()) {
        writer.Put("<ELTS/>");
    } else {
        writer.Put("<ELTS>");
        for (const auto& element : elements) {
            writer.Put("<ELT>");
            writer.Field("NM", element->GetName());
            writer.Field("CTNT", element->GetEncodedContent());
            writer.Put("</ELT>");
        }
        writer.Put("</ELTS>");
    }
    writer.Put(kTail);
    out.resize(static_cast<size_t>(writer.At() - out.data()));
    return true;
}

bool P2PMessageWireText::Read(const char* text, size_t length, P2PMessage& message)
{
    Cursor cursor(text, length);
    std::string ids[5];
    int32_t receiptId = 0;
    if (!cursor.Literal(kHead) || !cursor.Literal("<SRC>") || !cursor.Field("UserId", ids[0]) ||
        !cursor.Field("PeerId", ids[1]) || !cursor.Literal("</SRC><DST>") || !cursor.Field("UserId", ids[2]) ||
        !cursor.Field("PeerId", ids[3]) || !cursor.Field("SID", ids[4]) || !cursor.Literal("</DST>") ||
        !cursor.Number(receiptId))
        return false;
    std::list<std::shared_ptr<P2PMessageElement>> elements;
    if (!cursor.Literal("<ELTS/>")) {
        if (!cursor.Literal("<ELTS>"))
            return false;
        while (cursor.Literal("<ELT>")) {
            std::string name, content;
            if (!cursor.Field("NM", name) || !cursor.Field("CTNT", content) || !cursor.Literal("</ELT>"))
                return false;
            elements.push_back(std::make_shared<P2PMessageElement>());
            elements.back()->SetEncoded(name, std::move(content));
            // Field took plain bytes only.
            elements.back()->_plainContent = true;
        }
        if (!cursor.Literal("</ELTS>"))
            return false;
    }
    if (!cursor.Literal(kTail) || !cursor.AtEnd())
        return false;
    // The texts and the elements move into the message's own fields.
    message._source._userId.FromString(std::move(ids[0]));
    message._source._peerId.FromString(std::move(ids[1]));
    P2PMessageAddress& destination = message.Destination();
    destination._userId.FromString(std::move(ids[2]));
    destination._peerId.FromString(std::move(ids[3]));
    message._serviceId.FromString(std::move(ids[4]));
    message.SetReceiptId(receiptId);
    message._elements.splice(message._elements.end(), elements);
    return true;
}
