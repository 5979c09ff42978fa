/*
 * Holds the fast encoding checks and the UTF-16 codecs against ICU, or against text whose bytes
 * are known beforehand. Helpers build a text, cut it into pieces of a chosen size and pass them
 * through a check or codec, ending with finish(), because a character cut off at the end only
 * shows there. The verdict or the joined output must then be the same for each piece size. Random
 * texts come from generators with constant seeds, so a failing round comes back on the next run.
 */
#include "textio/EncodingCheck.h"
#include "textio/TextCodec.h"
#include "textio/Utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

using namespace lindquay;

namespace {

// The converters' own verdicts, to hold the fast checks against.
bool icuUtf8Valid(const std::string& s)
{
    // U8_NEXT works on unsigned bytes; a plain char may be signed, which would make the bytes from
    // 0x80 up negative.
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    // The loop has no step of its own: U8_NEXT moves i past the sequence it has read and sets c
    // below zero when that sequence is ill-formed or cut off by n.
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Strict verdict of an ICU converter on the whole text, including a character cut off at its end,
// which ucnv_toUChars reports as an error because it converts the text as complete.
bool icuValid(const char* encoding, const std::string& s)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(encoding, &err);
    // By default the converter puts a substitute character in place of a bad sequence and reports
    // success; the stop callback turns the first fault into an error code.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // Room to spare, so that a full buffer is never mistaken for bad input: a one-byte character
    // gives one unit, a four-byte one at most two. The extra 4 keep the buffer non-empty for an
    // empty text.
    std::vector<UChar> out(s.size() * 2 + 4);
    err = U_ZERO_ERROR;
    ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), s.data(),
                  static_cast<int32_t>(s.size()), &err);
    ucnv_close(conv);
    return U_SUCCESS(err);
}

// The check fed in pieces of the given size.
bool fedInPieces(EncodingCheck& check, const std::string& s, std::size_t piece)
{
    // The piece must not be 0, or the loop would not advance. substr shortens the last piece, and
    // an empty text is not fed at all, so finish() alone judges it.
    for (std::size_t i = 0; i < s.size(); i += piece)
        check.feed(std::string_view(s).substr(i, piece));
    return check.finish();
}

// Random bytes that are mostly well-formed, with ASCII runs long and short, so that the vector paths and
// their block edges meet every kind of sequence and every kind of fault.
std::string randomText(std::mt19937& rng, std::size_t length, bool wellFormed)
{
    // Each entry is complete in itself, so any sequence of them is well-formed UTF-8. Without
    // wellFormed the result may still be valid: no fault may be drawn, or two may join, as C3
    // followed by 80 makes a whole character. The callers therefore ask ICU for the expected
    // verdict.
    static const std::vector<std::string> pieces = {"a",
                                                    "abcdefghijklmnopqrstuvwxyz0123456789",
                                                    "\xC3\xA9",
                                                    "\xE4\xB8\xAD",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xEF\xBF\xBF",
                                                    "\xF4\x8F\xBF\xBF",
                                                    "\xED\x9F\xBF",
                                                    "\xEE\x80\x80",
                                                    "\r\n",
                                                    "\t"};
    static const std::vector<std::string> faults = {
        "\x80",         "\xC0\x80",     "\xC1\xBF",         "\xE0\x80\x80",     "\xE0\x9F\xBF",
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xFF",         "\xC3",         "\xE4\xB8",         "\xF0\x9F\x98",     "\xC3\xA9\xA9"};
    std::string s;
    // The length is a lower bound: the last entry is added whole, so a text can run up to 35 bytes
    // past it with the 36-byte run. A length of 0 gives an empty text.
    while (s.size() < length) {
        if (!wellFormed && rng() % 40 == 0)
            s += faults[rng() % faults.size()];
        else
            s += pieces[rng() % pieces.size()];
    }
    return s;
}

TEST(EncodingCheck, Utf8AgreesWithTheConverterOnRandomText)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Rounds divisible by 3 may carry faults, the other two thirds are well-formed, so both
        // verdicts are exercised.
        const std::string s = randomText(rng, rng() % 300, round % 3 != 0);
        const bool expected = icuUtf8Valid(s);
        ASSERT_EQ(checkUtf8(s), expected) << testing::PrintToString(s);
        // Sizes 1 to 3 cut characters apart, so the check has to carry its state from one piece to
        // the next; 31 and 64 do so around block sizes. The size plus one feeds the text at once,
        // and stays above 0 when the text is empty.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{31},
                                        std::size_t{64}, s.size() + 1}) {
            // A new check for each size, since it keeps what it has seen and finish() closes the
            // text.
            auto check = EncodingCheck::forUtf8();
            ASSERT_EQ(fedInPieces(*check, s, piece), expected)
                << testing::PrintToString(s) << " by " << piece;
        }
    }
}

TEST(EncodingCheck, Utf8FaultIsFoundAtEveryPositionOfALongText)
{
    // A fault after a long valid stretch, at every offset around the 32- and 64-byte blocks.
    const std::string valid = std::string(100, 'x') + "中文" + std::string(200, 'y');
    // The cut-off third sequence stays a fault wherever it is put, because an ASCII letter, a lead
    // byte or the end of the text follows it, never a continuation byte.
    for (const std::string fault : {"\xFF", "\xED\xA0\x80", "\xE4\xB8"}) {
        // The bound is inclusive: at the full size the insert appends, which covers a fault in the
        // last bytes, behind the last whole block.
        for (std::size_t at = 0; at <= valid.size(); ++at) {
            std::string s = valid;
            // Keep characters whole: insert only at character starts.
            if (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
                continue;
            s.insert(at, fault);
            EXPECT_FALSE(checkUtf8(s)) << "fault at " << at;
        }
    }
    // The untouched text passes, so the failures above are owed to the inserted bytes and not to
    // the text around them.
    EXPECT_TRUE(checkUtf8(valid));
    EXPECT_TRUE(checkUtf8(""));
}

TEST(EncodingCheck, Gb18030AgreesWithTheConverter)
{
    // One codec serves all the checks below; the state of a text lies in the check made for it.
    const TextCodec codec("GB18030");
    // Every two-byte code, and around them the bytes that are not leads.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            // The brace list makes a string of exactly three bytes even when the trail is NUL. The
            // letter behind shows how a check goes on after a pair: 81 30 opens a four-byte code,
            // and 'a' cannot be its third byte.
            const std::string s = {static_cast<char>(lead), static_cast<char>(trail), 'a'};
            auto check = EncodingCheck::forCodec(codec);
            check->feed(s);
            ASSERT_EQ(check->finish(), icuValid("GB18030", s)) << std::hex << lead << ' ' << trail;
        }
    }
    // Four-byte codes around the ranges that stand for characters.
    std::mt19937 rng(3);
    for (int round = 0; round < 20000; ++round) {
        // The bytes run from 0x81 to 0xFE and from 0x30 to 0x39, so the four-byte pattern is right
        // each time and only whether the code stands for a character is in question. A brace list
        // is evaluated from left to right, which keeps the draws repeatable.
        const std::string s = {static_cast<char>(0x81 + rng() % 0x7E), static_cast<char>(0x30 + rng() % 10),
                               static_cast<char>(0x81 + rng() % 0x7E), static_cast<char>(0x30 + rng() % 10)};
        const std::string text = "x" + s + "y";
        // Six bytes are the whole text. With two, the x and the first byte share a piece, and the
        // code is spread over three pieces.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{6}}) {
            auto check = EncodingCheck::forCodec(codec);
            ASSERT_EQ(fedInPieces(*check, text, piece), icuValid("GB18030", text))
                << testing::PrintToString(s);
        }
    }
    // A lead byte with nothing behind it may still be completed by the next piece, so ok() stays
    // true until finish() says that no more will come.
    auto cut = EncodingCheck::forCodec(codec);
    cut->feed("ab\xD6");
    EXPECT_TRUE(cut->ok());
    EXPECT_FALSE(cut->finish());
}

TEST(EncodingCheck, Gb18030AgreesWithTheConverterOnRandomText)
{
    // ASCII runs long and short between two- and four-byte characters, now and then a byte that is no lead.
    const TextCodec codec("GB18030");
    const std::vector<std::string> pieces = {"a",
                                             "abcdefghijklmnopqrstuvwxyz 0123456789",
                                             "\xD6\xD0",
                                             "\xCE\xC4\xB1\xEA",
                                             "\x81\x30\x81\x30",
                                             "\x95\x32\x82\x36",
                                             "\r\n",
                                             "\xA1\x40"};
    // Some of these are faults only by what follows: D6 before the letter a can take it as its
    // trail byte. The verdict therefore comes from ICU and not from the choice of entries.
    const std::vector<std::string> faults = {
        "\x80", "\xFF", "\xD6", "\x81\x30", "\x81\x30\x81", "\xE3\x32\x9A\x36", "\xD6\x20"};
    std::mt19937 rng(9);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const std::size_t length = rng() % 300;
        // Faults are drawn in a third of the rounds, and there about once in 30 entries, which
        // leaves long valid stretches before them.
        while (s.size() < length)
            s += round % 3 == 0 && rng() % 30 == 0 ? faults[rng() % faults.size()]
                                                   : pieces[rng() % pieces.size()];
        const bool expected = icuValid("GB18030", s);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}, s.size() + 1}) {
            auto check = EncodingCheck::forCodec(codec);
            ASSERT_EQ(fedInPieces(*check, s, piece), expected)
                << testing::PrintToString(s) << " by " << piece;
        }
    }
}

TEST(EncodingCheck, OtherEncodingsGoThroughTheConverter)
{
    const TextCodec big5("Big5");
    auto good = EncodingCheck::forCodec(big5);
    // One byte at a time splits each two-byte character between two calls.
    EXPECT_TRUE(fedInPieces(*good, "\xA4\xA4\xA4\xE5 ok", 1)); // 中文 in Big5
    auto bad = EncodingCheck::forCodec(big5);
    // Pieces of three bytes leave the third A4 as the last byte of the first piece, so the fault
    // shows only when the space arrives in the second.
    EXPECT_FALSE(fedInPieces(*bad, "\xA4\xA4\xA4 ok", 3)); // a lead byte before a space
}

// Writes the units as they stand, without a byte order mark and without looking at surrogates, so
// unpaired ones reach the decoder. The unit 4E2D becomes the bytes 4E 2D in big-endian order and
// 2D 4E in little-endian.
std::string toUtf16(const std::u16string& units, bool bigEndian)
{
    std::string bytes;
    for (const char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

// Decodes piece by piece with one decoder, so half units and half surrogate pairs have to survive
// from call to call. The optional results are read after finish(), when it is settled whether
// something at the end was left incomplete.
std::string decodeInPieces(const std::string& bytes, bool bigEndian, std::size_t piece, bool* valid = nullptr,
                           std::string* trailing = nullptr)
{
    Utf16Decoder decoder(bigEndian);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        const std::size_t n = std::min(piece, bytes.size() - i);
        // The decoder writes into memory of the caller, so the buffer is given its largest
        // possible size first and then cut to the count returned. The bound must also cover what
        // an earlier piece left pending.
        std::string part(Utf16Decoder::maxOutput(n), '\0');
        part.resize(decoder.decode(bytes.data() + i, n, part.data()));
        out += part;
    }
    // With no new input there can still be output, such as a high surrogate that waited for its
    // partner; maxOutput(0) has to leave room for it.
    std::string rest(Utf16Decoder::maxOutput(0), '\0');
    rest.resize(decoder.finish(rest.data()));
    out += rest;
    if (valid)
        *valid = decoder.valid();
    if (trailing)
        *trailing = std::string(decoder.trailing());
    return out;
}

// Counterpart of decodeInPieces: the pieces cut UTF-8 characters, and the encoder holds their
// first bytes until the rest comes or finish() is called.
std::string encodeInPieces(const std::string& utf8, bool bigEndian, std::size_t piece)
{
    Utf16Encoder encoder(bigEndian);
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); i += piece) {
        const std::size_t n = std::min(piece, utf8.size() - i);
        std::string part(Utf16Encoder::maxOutput(n), '\0');
        part.resize(encoder.encode(utf8.data() + i, n, part.data()));
        out += part;
    }
    std::string rest(Utf16Encoder::maxOutput(0), '\0');
    rest.resize(encoder.finish(rest.data()));
    return out + rest;
}

// The parameter is true for big-endian order; each TEST_P below runs once for either order.
class Utf16Orders : public ::testing::TestWithParam<bool>
{
};

TEST_P(Utf16Orders, DecodesToUtf8AndBackByteForByte)
{
    const bool bigEndian = GetParam();
    const std::u16string text = u"a\r\n中文 Ünïcödé 😀 end\n" + std::u16string(40, u'x') + u"表格";
    const std::string expected = "a\r\n中文 Ünïcödé 😀 end\n" + std::string(40, 'x') + "表格";
    const std::string bytes = toUtf16(text, bigEndian);
    // Odd sizes cut units between their two bytes; 16 keeps units whole but may still part a
    // surrogate pair.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}, bytes.size()}) {
        bool valid = false;
        EXPECT_EQ(decodeInPieces(bytes, bigEndian, piece, &valid), expected) << piece;
        EXPECT_TRUE(valid);
        EXPECT_EQ(encodeInPieces(expected, bigEndian, piece), bytes) << piece;
    }
}

TEST_P(Utf16Orders, UnpairedSurrogatesAndAnOddByteSurviveTheRoundTrip)
{
    const bool bigEndian = GetParam();
    // A lone high surrogate before a letter, a lone low one, a high one at the very end, and an odd byte.
    const std::u16string units = {u'a', 0xD800, u'b', 0xDC01, u'c', 0xD83D, 0xDE00, 0xDBFF};
    // Eight units give 16 bytes, and the one behind them is half a unit.
    const std::string bytes = toUtf16(units, bigEndian) + "\x7F";
    bool valid = true;
    std::string trailing;
    const std::string inner = decodeInPieces(bytes, bigEndian, 5, &valid, &trailing);
    EXPECT_FALSE(valid);
    EXPECT_EQ(trailing, "\x7F");
    // An unpaired surrogate is written as three bytes, as other units of its size are, while the
    // pair D83D DE00 becomes one four-byte character. The literal is broken before b and c because
    // they are hex digits and would be read as part of the escape.
    EXPECT_EQ(inner, "a\xED\xA0\x80"
                     "b\xED\xB0\x81"
                     "c\xF0\x9F\x98\x80\xED\xAF\xBF");
    // The odd byte is not in the decoded text, so the caller has to put it back behind the encoded
    // units to get the same file again.
    EXPECT_EQ(encodeInPieces(inner, bigEndian, 2) + trailing, bytes);
}

TEST_P(Utf16Orders, RandomUnitsComeBackUnchanged)
{
    const bool bigEndian = GetParam();
    std::mt19937 rng(bigEndian ? 11 : 5);
    for (int round = 0; round < 300; ++round) {
        std::u16string units;
        const std::size_t length = rng() % 200;
        for (std::size_t i = 0; i < length; ++i) {
            // Two cases in six give ASCII, the others units of two and three UTF-8 bytes and
            // surrogates. The default reaches from E000 to FFFF, the last unit there is.
            switch (rng() % 6) {
            case 0:
            case 1:
                units += static_cast<char16_t>(rng() % 0x80);
                break;
            case 2:
                units += static_cast<char16_t>(0x80 + rng() % 0x780);
                break;
            case 3:
                units += static_cast<char16_t>(0x4E00 + rng() % 0x5000);
                break;
            case 4:
                units += static_cast<char16_t>(0xD800 + rng() % 0x800); // paired or not, by chance
                break;
            default:
                units += static_cast<char16_t>(0xE000 + rng() % 0x2000);
            }
        }
        const std::string bytes = toUtf16(units, bigEndian);
        const std::size_t piece = 1 + rng() % 40;
        const std::string inner = decodeInPieces(bytes, bigEndian, piece);
        // The piece size is drawn anew for encoding, so the cuts of the two directions do not
        // depend on each other.
        ASSERT_EQ(encodeInPieces(inner, bigEndian, 1 + rng() % 40), bytes) << round;
    }
}

TEST_P(Utf16Orders, LongValidTextAgreesWithTheConverterInPiecesOfAnySize)
{
    // Long enough, and in pieces large enough, for the vector paths; ASCII runs of every length between
    // characters of two, three and four bytes.
    const bool bigEndian = GetParam();
    std::mt19937 rng(bigEndian ? 21 : 17);
    std::u16string units;
    while (units.size() < 200000) {
        switch (rng() % 5) {
        case 0:
            for (std::size_t run = rng() % 40; run > 0; --run)
                units += static_cast<char16_t>(0x20 + rng() % 0x5F);
            break;
        case 1:
            units += static_cast<char16_t>(0x80 + rng() % 0x780);
            break;
        case 2:
        case 3:
            // Stops at D7FF: a chance surrogate here would make the text invalid, and the ICU
            // conversion below would fail.
            units += static_cast<char16_t>(0x800 + rng() % (0xD800 - 0x800));
            break;
        default: {
            const std::uint32_t c = 0x10000 + rng() % 0x100000;
            // The offset above 0x10000 is split into two halves of ten bits. For 1F600 it is F600:
            // the upper half 3D gives D83D, the lower half 200 gives DE00.
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        }
    }
    const std::string bytes = toUtf16(units, bigEndian);
    // Three bytes per unit are enough: a single unit needs at most three, and a pair needs four
    // for its two units.
    std::string utf8(units.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, units.data(),
                static_cast<int32_t>(units.size()), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    utf8.resize(static_cast<std::size_t>(length));
    // 47 and 65537 are odd and shift the unit boundaries from piece to piece; 4096 keeps them, and
    // the last size passes everything in one call.
    for (const std::size_t piece : {std::size_t{47}, std::size_t{4096}, std::size_t{65537}, bytes.size()}) {
        bool valid = false;
        EXPECT_EQ(decodeInPieces(bytes, bigEndian, piece, &valid), utf8) << piece;
        EXPECT_TRUE(valid);
        EXPECT_EQ(encodeInPieces(utf8, bigEndian, piece), bytes) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Utf16, Utf16Orders, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST(Utf16, BytesThatAreNoUtf8BecomeEscapeUnits)
{
    // The byte FF comes out as the unit DCFF, in little-endian order FF DC. The length is given
    // because the literal holds a NUL, at which the string would otherwise end.
    EXPECT_EQ(encodeInPieces("a\xFF", false, 8), std::string("a\0\xFF\xDC", 4));
}

} // namespace
