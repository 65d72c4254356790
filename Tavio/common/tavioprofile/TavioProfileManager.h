// The profile store: every profile the user downloaded, kept in
// "korvelnetworks.plist" in the user's profile folder, and the default
// profile among them. The file is read once, when the shared manager is
// made, and written only by saveProfilesToConfigStore (an XML property list,
// atomically, 0600 in a 0700 folder: it holds enciphered passwords). No
// operation takes a lock; only the shared manager's creation is guarded.
#pragma once

#include <string>
#include <vector>

#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// The store file's name and its user-defaults predecessor.
extern const char* const kTavioProfileStoreFile;
extern const char* const kLegacyConfigDataKey;

class TavioProfileManager {
public:
    // The one manager of the process, loaded from the store on first use.
    static TavioProfileManager& sharedManager();

    // Over the store of the current user's profile folder, which it creates
    // when missing; empty until loaded.
    TavioProfileManager();
    // Over a store file of the caller's choice (its folder is created too).
    explicit TavioProfileManager(std::string profilePath);

    // Reads the store file; false when it is missing, unreadable, larger
    // than the setting "PropertyListCap", no property-list dictionary, or
    // holds no profile.
    bool loadProfilesFromConfigStore();
    // The same over the bytes of a store file.
    bool loadProfilesFromStoreData(const std::string& bytes);
    // Builds the default profile from the gateway document kept in the user
    // defaults under "newConfigData" (left in place) and saves the store.
    bool checkAndInitializeWithLegacyConfigData();
    bool initializeWithAttributes(CFDictionaryRef root);
    bool initializeWithLagecyAttributes(CFDictionaryRef root);
    // Writes the store; false, with the old file left whole, when it can't be
    // written or while the default profile is a converted legacy profile that
    // has not been rebuilt from a gateway document (its form would be empty).
    bool saveProfilesToConfigStore();

    // The new default goes to the end of the list; any profile of its name
    // is replaced. Profiles are taken by value: one may be an element of the
    // list these operations change.
    void setDefaultProfile(TavioProfilePtr profile);
    void addTavioProfile(TavioProfilePtr profile);
    void addNewDefaultTavioProfile(TavioProfilePtr profile);
    TavioProfilePtr getProfileWithName(const std::string& name) const;
    bool deleteProfileWithName(const std::string& name);
    // Removes every profile equal to it (the same object or name).
    bool deleteProfile(TavioProfilePtr profile);
    bool deleteAllProfiles();

    const std::vector<TavioProfilePtr>& tavioProfiles() const { return m_profiles; }
    TavioProfilePtr defaultProfile() const { return m_default; }
    const std::string& profilePath() const { return m_profilePath; }
    std::string profileDirectory() const;

private:
    bool LoadRoot(CFDictionaryRef root);
    TavioProfilePtr getProfileWithNameQuietly(const std::string& name) const;

    std::vector<TavioProfilePtr> m_profiles;
    std::string m_profilePath;
    TavioProfilePtr m_default;
};

} // namespace Tavio
