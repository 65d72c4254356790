// Fuzz entry of the gateway's documents: the input as a configuration
// document through initializeWithXMLData (the profile walked, then written
// to its stored form and read back), and as a version document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Tavio/common/tavioprofile/ProfileParser.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "fuzz/TavioProfileFuzzEntry.h"

namespace qs_fuzz {

inline int FuzzGatewayDocument(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    auto profile = std::make_shared<Tavio::TavioProfile>();
    try {
        profile->initializeWithXMLData(bytes);
        total += WalkProfile(*profile);
        if (profile->isInititalized())
            total += WalkProfile(*Tavio::TavioProfile::initWithAttributes(profile->toDictionary().get()));
        else if (profile->error())
            total += profile->error()->Text(kTavioLocalizedDescriptionKey).size();
    } catch (const Tavio::TavioProfileException& e) {
        total += e.localizedDescription().size();
    }
    Tavio::ProfileParser version(bytes);
    if (std::optional<std::string> text = version.getTavioVersion())
        total += text->size();
    volatile size_t sink = total;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
