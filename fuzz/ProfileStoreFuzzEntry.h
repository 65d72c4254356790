// Fuzz entry of the profile store's loader: the input as the bytes of a store
// file (current or legacy layout), every loaded profile walked, then the
// default-profile rules run over what was loaded. Nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "fuzz/TavioProfileFuzzEntry.h"

namespace qs_fuzz {

inline int FuzzProfileStore(const uint8_t* data, size_t size)
{
    static NoVPNConfigurations s_face;
    Tavio::SetVPNConfigurationFace(&s_face);
    // A bare file name: the manager makes no folder.
    Tavio::TavioProfileManager manager("korvelnetworks.plist");
    size_t total = manager.loadProfilesFromStoreData(std::string(reinterpret_cast<const char*>(data), size));
    for (const Tavio::TavioProfilePtr& profile : manager.tavioProfiles())
        total += WalkProfile(*profile);
    if (const Tavio::TavioProfilePtr fallback = manager.defaultProfile())
        total += WalkProfile(*fallback);
    const std::vector<Tavio::TavioProfilePtr> loaded = manager.tavioProfiles();
    for (const Tavio::TavioProfilePtr& profile : loaded)
        manager.setDefaultProfile(profile->copy());
    total += manager.tavioProfiles().size();
    Tavio::SetVPNConfigurationFace(nullptr);
    volatile size_t sink = total;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
