// The JSON line that the server writes for each request: what came, and what went back.
#pragma once

#include "tools/auth-server/behaviour.h"

#include <optional>
#include <string>

namespace server {

struct request_record {
    long seq = 0;
    long long t_ms = 0;
    bool tcp = false;
    std::string peer;        // address:port
    bool incomplete = false; // a TCP request the client never finished
};

// What the server made of the request: up to the fields of the answer.
std::string record_request(const request_record& at, const parsed_request& r);

// A request that gets no answer because it is malformed or incomplete.
std::string record_unanswered(const request_record& at, const parsed_request& r,
                              const bytes& request);

// The answer's fields; `answer` is "ok", "error CODE" or "fault ...".
std::string record_answer(const std::string& begun, const parsed_request& r,
                          std::optional<bool> verified, const answer_plan& plan, bool info_sent,
                          const std::string& answer, const bytes& request);

} // namespace server
