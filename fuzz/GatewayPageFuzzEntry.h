// Fuzz entry of the gateway's login page: the input through the profile-list
// parser (with a small line cap as well as a large one) and the lossy UTF-8
// decoder, their results walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Tavio/common/utils/AuthProfilePage.h"

namespace qs_fuzz {

inline int FuzzGatewayPage(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    size_t total = Tavio::DecodeUtf8Lossy(page).size();
    for (size_t cap : {size_t(64), size_t(1) << 20})
        if (auto names = Tavio::ParseAuthProfilePage(page, cap))
            for (const auto& name : *names)
                total += name.size();
    volatile size_t sink = total;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
