// The service pipe's messages: what the reader refuses, and what it reads back as written.
#include "auth/pipe_message.h"
#include "support/exception.h"
#include "tests/common/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using auth::pipe::verdict;
using bytes = std::vector<unsigned char>;

// Writes the low 16 bits of `v`, low byte first: 0x1234 becomes 0x34 then 0x12. Higher bits are
// dropped.
void put16(bytes& out, std::size_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// A message framed as a careless or hostile writer would: any type, any fields, no checks.
bytes frame(std::uint16_t type, const std::vector<std::string>& fields) {
    // Each field goes into the payload as a 16-bit length followed by its bytes. A field longer
    // than 65535 bytes would silently get a wrong length here.
    bytes payload;
    for (const std::string& f : fields) {
        put16(payload, f.size());
        payload.insert(payload.end(), f.begin(), f.end());
    }
    bytes out;
    // The header is six bytes: the payload length as 32 bits, low half first, then the type in 16
    // bits. For example, `frame(status, {})` gives 0, 0, 0, 0, 1, 0.
    put16(out, payload.size() & 0xFFFF);
    put16(out, payload.size() >> 16);
    put16(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Overwrites only the four length bytes, so the header can lie about a payload that is left as it
// was.
bytes with_length(bytes b, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
    return b;
}

bytes appended(bytes b, const bytes& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Type numbers written straight into frames, so the reader is tested against the numbers on the
// wire rather than against the enum.
constexpr std::uint16_t status = 1, connect = 2, state = 0x81, server_message = 0x82;
// A field exactly at the reader's largest accepted text size: one byte more is refused.
const std::string longest(auth::pipe::max_text_size, 'x');

struct read_case {
    const char* name;
    bytes data;
    verdict expected;
};

class Read : public ::testing::TestWithParam<read_case> {};

TEST_P(Read, ChecksEveryPartOfTheMessage) {
    const read_case& c = GetParam();
    // `out` is filled beforehand so that any partial write by a refused read shows up as a change.
    auth::pipe::message out{auth::pipe::type::renew, {"untouched"}};
    EXPECT_EQ(auth::pipe::read_message(c.data.data(), c.data.size(), out), c.expected);
    if (c.expected != verdict::well_formed) {
        // A refused message leaves nothing half read behind.
        EXPECT_EQ(out.type, auth::pipe::type::renew);
        EXPECT_EQ(out.fields, std::vector<std::string>{"untouched"});
    }
}

// Examples: `HalfHeader` is five bytes, one short of the six-byte header. `FieldPastEnd` declares
// a three-byte payload and gets one, but its field claims five bytes. `PayloadOverBound` has only
// fields at the bound, yet their total is refused as `wrong_length`. A state needs exactly two
// fields, the first exactly one byte, and values above authorised are refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, Read,
    ::testing::Values(
        read_case{"Empty", {}, verdict::short_header},
        read_case{"HalfHeader", {0, 0, 0, 0, 1}, verdict::short_header},
        read_case{"Status", frame(status, {}), verdict::well_formed},
        read_case{"LengthPastEnd", with_length(frame(status, {}), 1), verdict::wrong_length},
        read_case{"BytesPastLength", appended(frame(status, {}), {0}), verdict::wrong_length},
        read_case{"LengthHuge", with_length(frame(status, {}), 0xFFFFFFFF), verdict::wrong_length},
        read_case{"PayloadOverBound",
                  frame(server_message, {longest, longest, longest, longest, longest}),
                  verdict::wrong_length},
        read_case{"TypeZero", frame(0, {}), verdict::unknown_type},
        read_case{"TypeHighByte", frame(0x0101, {}), verdict::unknown_type},
        read_case{"FieldPastEnd", appended(with_length(frame(state, {}), 3), {5, 0, 'x'}),
                  verdict::broken_fields},
        read_case{"LoneLengthByte", appended(with_length(frame(state, {}), 1), {0}),
                  verdict::broken_fields},
        read_case{"StatusWithField", frame(status, {""}), verdict::wrong_fields},
        read_case{"StateOneField", frame(state, {std::string(1, '\3')}), verdict::wrong_fields},
        read_case{"StateThreeFields", frame(state, {std::string(1, '\3'), "", ""}),
                  verdict::wrong_fields},
        read_case{"StateTwoBytes", frame(state, {"\3\3", ""}), verdict::wrong_fields},
        read_case{"StateAuthorised", frame(state, {std::string(1, '\3'), ""}),
                  verdict::well_formed},
        read_case{"StateBeyondAuthorised", frame(state, {std::string(1, '\4'), ""}),
                  verdict::wrong_value},
        read_case{"ConnectSaveTwo", frame(connect, {"user", "secret", std::string(1, '\2')}),
                  verdict::wrong_value},
        read_case{"ConnectNoSave", frame(connect, {"user", "secret"}), verdict::wrong_fields},
        read_case{"TextAtBound", frame(server_message, {longest, "", ""}), verdict::well_formed},
        read_case{"TextOverBound", frame(server_message, {longest + "x", "", ""}),
                  verdict::wrong_fields}),
    test::case_name());

struct round_trip_case {
    const char* name;
    auth::pipe::message message;
};

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Whatever `write_message` produces must read back as well formed, with the same type and fields
// byte for byte.
TEST_P(RoundTrip, ReadsBackWhatWasWritten) {
    const auth::pipe::message& sent = GetParam().message;
    const bytes b = auth::pipe::write_message(sent);
    auth::pipe::message got;
    ASSERT_EQ(auth::pipe::read_message(b.data(), b.size(), got), verdict::well_formed);
    EXPECT_EQ(got.type, sent.type);
    EXPECT_EQ(got.fields, sent.fields);
}

// The cases include embedded NUL bytes, which a C-string copy would cut short, non-ASCII bytes,
// and a field at `max_text_size`.
INSTANTIATE_TEST_SUITE_P(
    Messages, RoundTrip,
    ::testing::Values(
        round_trip_case{"Renew", {auth::pipe::type::renew, {}}},
        round_trip_case{"StateError",
                        auth::pipe::state_message(auth::client_state::error, "Сервер не отвечает")},
        round_trip_case{"Refused", auth::pipe::refused_message("Только администратор")},
        round_trip_case{"ConnectSaved",
                        auth::pipe::connect_message("user", std::string("p\0ss", 4), true)},
        round_trip_case{"ServerMessage",
                        {auth::pipe::type::server_message,
                         {"\xD0\x97\xD0\xB0\xD0\xB3", std::string("a\0b", 3), longest}}}),
    test::case_name());

// The byte on the pipe is the state's number, which the front ends of older and newer builds read.
TEST(StateMessage, CarriesEachStateAsItsFixedByte) {
    // Each state is paired with the one byte it must carry on the pipe: 0 to 3 in the order idle,
    // busy, error, authorised.
    const std::pair<auth::client_state, char> states[] = {{auth::client_state::idle, 0},
                                                          {auth::client_state::busy, 1},
                                                          {auth::client_state::error, 2},
                                                          {auth::client_state::authorised, 3}};
    for (const auto& [state, byte] : states) {
        const std::vector<unsigned char> bytes =
            auth::pipe::write_message(auth::pipe::state_message(state, ""));
        auth::pipe::message got;
        ASSERT_EQ(auth::pipe::read_message(bytes.data(), bytes.size(), got), verdict::well_formed);
        EXPECT_EQ(got.fields[0], std::string(1, byte));
        // `state_of` must turn the byte read back into the same state.
        EXPECT_EQ(auth::pipe::state_of(got), state);
    }
}

// The writer throws instead of producing what the reader refuses: state numbers outside 0 to 3, a
// disconnect with a field, and an unknown type number.
TEST(WriteMessage, RefusesWhatTheReaderWouldRefuse) {
    EXPECT_THROW(auth::pipe::write_message(
                     auth::pipe::state_message(static_cast<auth::client_state>(4), "")),
                 ex::c_exception);
    EXPECT_THROW(auth::pipe::write_message(
                     auth::pipe::state_message(static_cast<auth::client_state>(255), "")),
                 ex::c_exception);
    EXPECT_THROW(auth::pipe::write_message({auth::pipe::type::disconnect, {"now"}}),
                 ex::c_exception);
    EXPECT_THROW(auth::pipe::write_message({static_cast<auth::pipe::type>(9), {}}),
                 ex::c_exception);
}

} // namespace
