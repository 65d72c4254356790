// The outcome of one evaluation of the policy server's statement-of-health
// response, copied by value.
#pragma once

#include <string>
#include <vector>

struct REZHealthEvaluationResponse {
    bool success = false;               // the evaluation was carried out
    bool healthy = false;               // the server's verdict
    std::vector<std::wstring> messages; // texts for the user, in display order
    std::string remediationURL;         // empty when none
};
