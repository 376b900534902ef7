/*
 * Implements the old stored form: the text and its zero byte are XORed byte by byte with the four
 * bytes of `key`, then Base64-encoded with this file's own encoder. protect and unprotect are
 * plain inverses for any input. unprotect_old first drops foreign characters and repairs padding,
 * then lets clean_text refuse anything protect could not have produced.
 */
#include "env/protector.h"

#include <cstring>
#include <utility>

namespace env {

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// "=" counts as 63 like "/": the stored forms were always decoded that way.
unsigned value_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned>(c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0') + 52;
    if (c == '+')
        return 62;
    return 63;
}

// Key bytes cycle least significant first: with key 0x11223344, bytes 0 and 4 are XORed with 0x44
// and byte 1 with 0x33. XOR undoes itself, so the same call protects and unprotects.
void apply_key(std::string& data, std::uint32_t key) {
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^
                                    ((key >> (8 * (i % 4))) & 0xFF));
}

} // namespace

std::string c_protector::protect(const char* text) const {
    std::string data = text ? text : "";
    data.push_back('\0'); // the terminator is part of the protected data
    apply_key(data, key);
    return base64_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0);
}

std::string c_protector::unprotect(const char* stored) const {
    if (!stored)
        return std::string();
    std::string data = base64_decode(stored, std::strlen(stored));
    apply_key(data, key);
    // Stops at the first zero byte; decoded data with none keeps every byte.
    const std::size_t end = data.find('\0');
    if (end != std::string::npos)
        data.resize(end);
    return data;
}

std::optional<std::string> c_protector::unprotect_old(const char* stored) const {
    if (!stored)
        return std::nullopt;
    // Padding that a hand's edit lost would make the decoder add bytes of its own.
    std::string text;
    for (const char* c = stored; *c; ++c)
        if (in_alphabet(*c))
            text += *c;
    // A remainder of 2 or 3 is padded to a full group, and a remainder of 1 is left as it is. For
    // example, "QUI" becomes "QUI=" and decodes to the two bytes "AB"; without the "=", the
    // A-filled group would add a third, zero byte.
    while (text.size() % 4 > 1)
        text += '=';
    std::string data = base64_decode(text.data(), text.size());
    apply_key(data, key);
    return clean_text(std::move(data));
}

std::optional<std::string> c_protector::clean_text(std::string data) {
    // find returns the first zero byte, so comparing it with size()-1 refuses both data with no
    // zero (npos) and data with an earlier one.
    if (data.empty() || data.find('\0') != data.size() - 1)
        return std::nullopt;
    data.pop_back();
    for (const char c : data)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    return data;
}

std::string c_protector::base64_encode(const unsigned char* data, std::size_t length,
                                       unsigned line_length) {
    std::string out;
    // Four characters for each started group of three bytes, plus one per newline: 5 bytes make 2
    // groups, 8 characters.
    out.reserve((length + 2) / 3 * 4 + (line_length ? (length + 2) / 3 * 4 / line_length : 0));
    std::size_t emitted = 0;
    auto emit = [&](char c) {
        out += c;
        ++emitted;
        if (line_length != 0 && emitted % line_length == 0)
            out += '\n';
    };
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t count = length - i < 3 ? length - i : 3;
        const unsigned b0 = data[i];
        const unsigned b1 = count > 1 ? data[i + 1] : 0;
        const unsigned b2 = count > 2 ? data[i + 2] : 0;
        emit(alphabet[b0 >> 2]);
        emit(alphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        // A one-byte tail gives two characters then "==", and a two-byte tail gives three then
        // "="; missing bytes count as zero in the shared character.
        emit(count > 1 ? alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=');
        emit(count > 2 ? alphabet[b2 & 0x3F] : '=');
    }
    return out;
}

std::string c_protector::base64_decode(const char* text, std::size_t length) {
    std::string out;
    if (!text)
        return out;
    std::size_t pos = 0;
    while (pos < length) {
        char group[4];
        for (char& c : group) {
            c = 'A'; // a group cut short by the end of the input is completed with "A"
            while (pos < length && !in_alphabet(text[pos]))
                ++pos;
            if (pos < length)
                c = text[pos++];
        }
        const unsigned v0 = value_of(group[0]), v1 = value_of(group[1]);
        const unsigned v2 = value_of(group[2]), v3 = value_of(group[3]);
        // Each group gives one byte, plus one for each of positions 2 and 3 that is not "="; the &
        // 0xFF drops bits shifted past a byte.
        out += static_cast<char>(((v0 << 2) | (v1 >> 4)) & 0xFF);
        if (group[2] != '=')
            out += static_cast<char>(((v1 << 4) | (v2 >> 2)) & 0xFF);
        if (group[3] != '=')
            out += static_cast<char>(((v2 << 6) | v3) & 0xFF);
    }
    return out;
}

} // namespace env
