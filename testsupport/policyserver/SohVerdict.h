// The statement-of-health response of the policy-server fixture: the posted
// network statement of health is decoded with the landed packet classes and
// decoder, and every health class in it is answered with the scenario's
// verdict, written with the landed encoder into a response packet of the same
// correlation id (the form the posture service reads).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/SoHFactory/HealthRecords.h"

namespace qs_policy {

struct Verdict {
    // Healthy: every class answers 0. Otherwise a class answers its entry of
    // codes, or defaultCode when it has none.
    bool healthy = true;
    std::map<int, int32_t> codes;
    int32_t defaultCode = static_cast<int32_t>(0x80000008u);
    bool remediation = false;
    std::string quarantineMessage;
    std::string remediationUrl;
    // The system part's quarantine state; -1: 1 when healthy, 3 otherwise.
    int quarantineState = -1;
    // Per class id: attributes (id, value bytes) set on every application of
    // that class in the answer, such as the remediation actions it asks for.
    std::map<int, std::map<uint16_t, std::string>> attributes;
};

struct PostedHealth {
    VELMAR_COMMON::CHealthReq request;
    std::string correlationId;
    std::string machineName;
};

// False with fault when bytes are no network statement of health holding the
// maker's statement of health.
bool DecodePostedSoh(const std::string& bytes, PostedHealth& out, std::string& fault);

// The response packet; empty with fault when it cannot be built.
std::string BuildSohr(const PostedHealth& posted, const Verdict& verdict, std::string& fault);

} // namespace qs_policy
