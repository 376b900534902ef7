/*
 * Builds one JSON object per authentication request, as a single text line. record_request writes
 * the shared opening fields and leaves the object open. That prefix is then finished either by
 * record_unanswered or, when the caller passes it as begun, by record_answer. Both append the
 * reply fields and close the object through with_hex, which adds the request bytes under "hex".
 */
#include "tools/auth-server/request_record.h"

#include "tools/common/json_text.h"

namespace server {

namespace {

// Any verdict value outside the four cases falls through to an empty string.
const char* verdict_name(auth::verdict v) {
    switch (v) {
    case auth::verdict::ignore:
        return "ignore";
    case auth::verdict::wrong_magic:
        return "wrong_magic";
    case auth::verdict::broken_chunks:
        return "broken_chunks";
    case auth::verdict::well_formed:
        return "well_formed";
    }
    return "";
}

// Appends the closing brace, so every record must end with this call.
std::string with_hex(std::string line, const bytes& request) {
    return line + ",\"hex\":\"" + to_hex(request.data(), request.size()) + "\"}";
}

} // namespace

std::string record_request(const request_record& at, const parsed_request& r) {
    std::string line = "{\"seq\":" + std::to_string(at.seq) +
                       ",\"t_ms\":" + std::to_string(at.t_ms) + ",\"proto\":\"" +
                       (at.tcp ? "tcp" : "udp") + "\",\"peer\":\"" + at.peer + "\"";
    line += ",\"request\":\"";
    // An incomplete request is reported as "incomplete" unless its magic was already wrong, in
    // which case "wrong_magic" is kept.
    line += at.incomplete && r.verdict != auth::verdict::wrong_magic ? "incomplete"
                                                                     : verdict_name(r.verdict);
    line += "\",\"chunks\":[";
    // Joins the chunk numbers with commas; chunks {3,5} give [3,5], and no chunks give [].
    for (std::size_t i = 0; i < r.chunks.size(); ++i)
        line += (i ? "," : "") + std::to_string(r.chunks[i]);
    line += "],\"login\":" + json::quoted_or_null(r.login) +
            ",\"version\":" + json::quoted_or_null(r.version);
    line += std::string(",\"random_request\":") + json::boolean(r.random_request);
    line += std::string(",\"encrypted_random\":") + json::boolean(r.encrypted.has_value());
    // There is no closing brace here; the result is only a prefix for record_answer or
    // record_unanswered.
    return line;
}

std::string record_unanswered(const request_record& at, const parsed_request& r,
                              const bytes& request) {
    // Fills each reply field with null, false or "none", so unanswered lines carry the same keys
    // as answered ones.
    return with_hex(record_request(at, r) +
                        ",\"verified\":null,\"disconnect\":false,\"local_ip\":null,"
                        "\"random\":null,\"code\":null,\"info\":false,\"answer\":\"none\"",
                    request);
}

std::string record_answer(const std::string& begun, const parsed_request& r,
                          std::optional<bool> verified, const answer_plan& plan, bool info_sent,
                          const std::string& answer, const bytes& request) {
    std::string line = begun + ",\"verified\":";
    line += verified ? json::boolean(*verified) : "null";
    line += std::string(",\"disconnect\":") + json::boolean(r.disconnect);
    line += ",\"local_ip\":" + json::quoted_or_null(r.local_ip);
    // Only the first 8 bytes of plan.random are written, so it must hold at least 8 bytes.
    line += ",\"random\":" +
            (plan.random ? "\"" + to_hex(plan.random->data(), 8) + "\"" : std::string("null"));
    line += ",\"code\":" + (plan.code ? std::to_string(*plan.code) : std::string("null"));
    line += std::string(",\"info\":") + json::boolean(info_sent);
    line += ",\"answer\":\"" + answer + "\"";
    return with_hex(line, request);
}

} // namespace server
