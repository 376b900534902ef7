// Protection of the saved login and password. The current form is the Base64 text of a DPAPI
// blob of the text and its zero byte, which only the user who saved it can turn back. Earlier
// versions stored the text XORed with the C: volume serial number, then Base64 (the old form):
// those operations stay, to read such values once and rewrite them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace env {

class c_protector {
public:
    static constexpr std::uint32_t default_key = 0x004B19E6;

    std::uint32_t key = default_key; // byte 0 is the least significant

    // The serial number of "C:\", or the default when the system cannot tell (Windows only).
    void read_volume_key();

    // The old form, and its plain inverse, which turns any value into some text.
    std::string protect(const char* text) const;
    std::string unprotect(const char* stored) const;
    // The old form's inverse that refuses what it cannot have made: nothing unless the decoded
    // bytes end in the text's zero byte, hold no other, and the text holds no control character.
    std::optional<std::string> unprotect_old(const char* stored) const;

    // The text of decoded data that ends in the text's zero byte, holds no other and no control
    // character; nothing for anything else.
    static std::optional<std::string> clean_text(std::string data);

    // The current form for the user who runs the program; nothing when the system refuses
    // (Windows only).
    static std::optional<std::string> protect_for_user(const std::string& text);

    enum class form {
        empty,      // nothing stored
        current,    // a blob of this user
        old,        // the old form under this key: to be rewritten in the current form
        unreadable, // neither: another user's or computer's, another key's, or garbage
    };
    struct reading {
        form kind;
        std::string text; // empty unless current or old
    };
    // A stored value of either form (Windows only; read_volume_key first for the old form).
    reading read(const char* stored) const;

    // RFC 4648 alphabet and padding; a "\n" after every `line_length` characters (0: none).
    static std::string base64_encode(const unsigned char* data, std::size_t length,
                                     unsigned line_length);
    // Skips foreign characters, completes a short last group with "A", maps "=" to 63.
    static std::string base64_decode(const char* text, std::size_t length);
};

} // namespace env
