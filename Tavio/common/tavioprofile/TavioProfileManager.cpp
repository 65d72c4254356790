/*
 * Holds the user's profiles and the chosen default in memory and converts them to and from a
 * property-list file. Loading runs from a size-limited read through parsing to LoadRoot, which
 * picks the current or the legacy layout by a key of the root dictionary. Saving builds the whole
 * dictionary tree anew from the list. Adding, deleting and choosing a default change memory alone,
 * so a caller must save afterwards; checkAndInitializeWithLegacyConfigData does this itself. The
 * default is meant to be an element of the list, which is why changing it goes through deletion
 * and appending.
 */
#include "Tavio/common/tavioprofile/TavioProfileManager.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/Logging/Log.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

const char* const kTavioProfileStoreFile = "korvelnetworks.plist";
const char* const kLegacyConfigDataKey = "newConfigData";

namespace {

using VELMAR_COMMON::Logging::Widen;

// In bytes, 1024 * 1024; used as the fallback for the setting "PropertyListCap".
constexpr unsigned long long kDefaultStoreCap = 1048576;

const VELMAR_COMMON::Logger& Log()
{
    static const VELMAR_COMMON::Logger s_log("TavioUI.TavioProfileManager");
    return s_log;
}

unsigned long long StoreCap()
{
    // The property-list reader refuses more than this, so the store never
    // writes a file it could not read back.
    return qs_settings::GetNumber("PropertyListCap", kDefaultStoreCap);
}

// "/a/b/x.plist" gives "/a/b". A bare file name gives an empty string, which callers take to mean
// that there is no folder to create.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Replaces a leading "~" with the home folder and keeps the rest, slash included: "~/x" becomes
// the home folder followed by "/x". Other paths come back unchanged.
std::string ExpandTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~')
        return path;
    return AppConfigurationInfo::GetCurrentUserHomeDir() + path.substr(1);
}

// CFBundleVersion of the main bundle's information file; the client's own
// version when it has none.
std::string MainBundleVersion()
{
    const auto url = CFRef<CFURLRef>::Adopt(CFBundleCopyBundleURL(CFBundleGetMainBundle()));
    // Stays null when the bundle has no URL, which leads to the fallback at the end.
    const auto path =
        CFRef<CFStringRef>::Adopt(url ? CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle) : nullptr);
    if (path) {
        const auto info =
            ReadDictionaryFile(Utf8Of(path.get()) + "/Contents/Info.plist", "bundle information file");
        if (std::optional<std::string> version = TextValue(info.get(), "CFBundleVersion"))
            return *version;
    }
    return AppConfigurationInfo::GetAppVersion();
}

// The exception's reason, followed by its localized description in parentheses when the user info
// carries one.
std::string Described(const TavioException& e)
{
    const std::string localized = Utf8Of(StringValue(e.userInfo(), "NSLocalizedDescription"));
    return localized.empty() ? e.reason() : e.reason() + " (" + localized + ")";
}

} // namespace

// The load runs inside call_once, so a second thread asking for the manager waits until the store
// has been read. The load's result is ignored: without a readable store the manager starts empty.
// The object is not deleted, so it stays usable while other statics are destroyed at exit.
TavioProfileManager& TavioProfileManager::sharedManager()
{
    static TavioProfileManager* s_manager = nullptr;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        s_manager = new TavioProfileManager();
        s_manager->loadProfilesFromConfigStore();
    });
    return *s_manager;
}

TavioProfileManager::TavioProfileManager()
    : TavioProfileManager(ExpandTilde(AppConfigurationInfo::GetTavioProfileDir()) + "/" +
                          kTavioProfileStoreFile)
{
}

// A folder that can't be created is only logged; saveProfilesToConfigStore tries to create it
// again.
TavioProfileManager::TavioProfileManager(std::string profilePath) : m_profilePath(std::move(profilePath))
{
    const std::string folder = profileDirectory();
    if (!folder.empty() && !qs_posix::CreateFolders(folder, 0700)) {
        // Copied at once, since the logging calls could overwrite errno.
        const int error = errno;
        QS_LOG_ERROR(Log(), L"init: Failed to create the profile directory " << Widen(folder) << L". Error - "
                                                                             << Widen(std::strerror(error)));
    }
}

std::string TavioProfileManager::profileDirectory() const
{
    return FolderOf(m_profilePath);
}

// A failed read returns before the list or the default is touched, so what was in memory stays.
bool TavioProfileManager::loadProfilesFromConfigStore()
{
    std::string bytes;
    const qs_posix::ReadStatus status = qs_posix::ReadFileBounded(m_profilePath, StoreCap(), bytes);
    if (status != qs_posix::ReadStatus::Ok) {
        // An oversized file logs two messages: this one with the limit, then the general failure
        // below. A missing file is normal before the first save and is logged as information.
        if (status == qs_posix::ReadStatus::TooLarge)
            QS_LOG_ERROR(Log(), L"loadProfilesFromConfigStore: " << Widen(m_profilePath)
                                                                 << L" is larger than " << StoreCap()
                                                                 << L" bytes");
        // No store yet: no profile was saved.
        if (status == qs_posix::ReadStatus::NotFound)
            QS_LOG_INFO(Log(), L"loadProfilesFromConfigStore: No profile store yet. No profile found");
        else
            QS_LOG_ERROR(Log(), L"loadProfilesFromConfigStore: Failed to load profiles. No profile found");
        return false;
    }
    return loadProfilesFromStoreData(bytes);
}

bool TavioProfileManager::loadProfilesFromStoreData(const std::string& bytes)
{
    const auto data = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    // The parser returns a reference that this function owns, hence Adopt. Bytes that give no
    // dictionary end here with the current profiles unchanged.
    const auto root = CFRef<CFDictionaryRef>::Adopt(CFQCFDictionaryFromCFData(data.get()));
    if (!root) {
        QS_LOG_ERROR(Log(), L"loadProfilesFromConfigStore: Failed to load profiles. No profile found");
        return false;
    }
    return LoadRoot(root.get());
}

// In the legacy layout the root itself describes the single profile, and "controller_list" at the
// top level is its mark. The current layout nests its profiles in an array under "profiles".
bool TavioProfileManager::LoadRoot(CFDictionaryRef root)
{
    if (CFDictionaryContainsKey(root, CFSTR("controller_list")))
        return initializeWithLagecyAttributes(root);
    return initializeWithAttributes(root);
}

// A missing or empty array returns false before the current list is replaced. A single bad element
// is logged and skipped, so it does not cost the user the other profiles.
bool TavioProfileManager::initializeWithAttributes(CFDictionaryRef root)
{
    // Called for its log message alone: ArrayValue returns null for a wrong type and for a missing
    // key alike.
    WrongType(root, "profiles", CFArrayGetTypeID(), "initializeWithAttributes");
    CFArrayRef stored = ArrayValue(root, "profiles");
    if (!stored || CFArrayGetCount(stored) == 0) {
        QS_LOG_ERROR(Log(), L"initializeWithAttributes: No profiles in the store");
        return false;
    }
    std::vector<TavioProfilePtr> profiles;
    for (CFIndex i = 0; i < CFArrayGetCount(stored); ++i) {
        // A property-list array can hold values of any type, so the type is checked before the
        // cast. The expected element is the wrapper saveProfilesToConfigStore writes: a dictionary
        // whose "tavio_profile" entry is the profile's own form.
        const auto element = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(stored, i));
        CFDictionaryRef form = element && CFGetTypeID(element) == CFDictionaryGetTypeID()
                                   ? DictionaryValue(static_cast<CFDictionaryRef>(element), "tavio_profile")
                                   : nullptr;
        if (!form) {
            QS_LOG_ERROR(Log(), L"initializeWithAttributes: Skipping profile "
                                    << i << L": it holds no \"tavio_profile\" dictionary");
            continue;
        }
        try {
            profiles.push_back(TavioProfile::initWithAttributes(form));
        } catch (const TavioException& e) {
            QS_LOG_ERROR(Log(), L"initializeWithAttributes: Exception caught  - " << Widen(Described(e)));
        }
    }
    // The new list is complete before it replaces the old one. The default has to be cleared with
    // it, or it would still point to a profile of the previous list.
    m_profiles = std::move(profiles);
    m_default = nullptr;

    WrongType(root, "default_profile", CFStringGetTypeID(), "initializeWithAttributes");
    const std::optional<std::string> name = TextValue(root, "default_profile");
    TavioProfilePtr chosen = name ? getProfileWithName(*name) : nullptr;
    if (chosen) {
        // Assigned directly because the profile is already in the list; setDefaultProfile would
        // move it to the end.
        m_default = chosen;
    } else {
        QS_LOG_INFO(Log(), L"initializeWithAttributes: Default profile not found. Taking the first profile "
                           L"as default");
        // This reorders the list: with A, B, C stored and no usable default name, A is deleted and
        // appended again, giving B, C, A with A as default. If the first profile has no name,
        // setDefaultProfile refuses it and the default stays null.
        setDefaultProfile(m_profiles.empty() ? nullptr : m_profiles.front());
    }
    return true;
}

// Turns the whole root into one profile, which becomes both the list and the default. When the
// conversion throws, the previous profiles are kept.
bool TavioProfileManager::initializeWithLagecyAttributes(CFDictionaryRef root)
{
    TavioProfilePtr profile;
    try {
        profile = TavioProfile::initWithLegacyAttributes(root);
    } catch (const TavioException& e) {
        QS_LOG_ERROR(Log(), L"initializeWithLagecyAttributes: Exception caught - " << Widen(Described(e)));
        return false;
    }
    m_profiles = {profile};
    m_default = profile;
    return true;
}

bool TavioProfileManager::saveProfilesToConfigStore()
{
    // A legacy conversion makes its profile the default, so testing the default is enough to catch
    // a freshly converted store.
    if (m_default && !m_default->isInititalized()) {
        QS_LOG_ERROR(Log(), L"saveProfilesToConfigStore: The default profile is a converted legacy profile "
                            L"not yet rebuilt from its gateway; the store is left as it is");
        return false;
    }
    CFRef<CFMutableArrayRef> list = NewArray();
    for (const TavioProfilePtr& profile : m_profiles) {
        CFRef<CFMutableDictionaryRef> wrapper = NewDictionary();
        // A null form leaves the wrapper empty, since SetValue ignores null; the next load would
        // log and skip that element.
        CFRef<CFDictionaryRef> form = profile->toDictionary();
        // A saved password is stored only under the key set of a key file.
        if (form && CFDictionaryContainsKey(form.get(), CFSTR("password")) && !VPNKeySetProtectsSecrets()) {
            // The entry is removed from a copy, so the dictionary the profile handed out keeps its
            // password and only the stored form lacks it.
            CFRef<CFMutableDictionaryRef> kept = MutableCopy(form.get());
            RemoveValue(kept.get(), "password");
            // Retain gives the form a reference of its own, because the one held by the copy is
            // released at the end of this block.
            form = CFRef<CFDictionaryRef>::Retain(kept.get());
            LogVPNSecretNotStored();
        }
        SetValue(wrapper.get(), "tavio_profile", form.get());
        CFArrayAppendValue(list.get(), wrapper.get());
    }
    CFRef<CFMutableDictionaryRef> root = NewDictionary();
    SetValue(root.get(), "profiles", list.get());
    SetText(root.get(), "Version", "2.0");
    SetText(root.get(), "AppVersion", MainBundleVersion());
    // Having no default does not stop the save. The key is left out, and the next load takes the
    // first profile instead.
    const std::optional<std::string> name = m_default ? m_default->name() : std::nullopt;
    if (name && !name->empty())
        SetText(root.get(), "default_profile", *name);
    else
        QS_LOG_ERROR(Log(), L"saveProfilesToConfigStore: Default profile not set");

    const auto data = CFRef<CFDataRef>::Adopt(CFQCFDataFromCFDictionary(root.get()));
    if (!data) {
        QS_LOG_ERROR(Log(), L"saveProfilesToConfigStore: The profiles can't be written as a property list");
        return false;
    }
    const size_t size = size_t(CFDataGetLength(data.get()));
    // Checked before anything is written, so an oversized store leaves the old file in place.
    if (size > StoreCap()) {
        QS_LOG_ERROR(Log(), L"saveProfilesToConfigStore: The store of "
                                << size << L" bytes would be larger than " << StoreCap() << L" bytes");
        return false;
    }
    const std::string folder = profileDirectory();
    // A view into the data object's bytes, not a copy; the data object must outlive the write.
    const std::string_view text(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size);
    // The folder is created again because it may have disappeared since construction. If that
    // fails the write is not tried, so errno belongs to the step that failed.
    if ((!folder.empty() && !qs_posix::CreateFolders(folder, 0700)) ||
        !qs_posix::WriteFileAtomic(m_profilePath, text)) {
        const int error = errno;
        QS_LOG_ERROR(Log(), L"saveProfilesToConfigStore: Failed to write "
                                << Widen(m_profilePath) << L". Error - " << Widen(std::strerror(error)));
        return false;
    }
    return true;
}

bool TavioProfileManager::checkAndInitializeWithLegacyConfigData()
{
    const std::optional<std::string> document = UserDefaults().DataForKey(kLegacyConfigDataKey);
    if (!document || document->empty()) {
        QS_LOG_INFO(
            Log(),
            L"checkAndInitializeWithLegacyConfigData: Lagecy config data not avaialble in user defaults");
        return false;
    }
    TavioProfilePtr profile;
    // Collects the reason from either way of failing: a profile that comes back uninitialized with
    // an error object, or an exception.
    std::string why;
    try {
        profile = TavioProfile::initWithConfigData(*document);
        if (!profile->isInititalized() && profile->error())
            why = profile->error()->Text(kTavioLocalizedDescriptionKey);
    } catch (const TavioProfileException& e) {
        why = e.localizedDescription();
    }
    if (!profile || !profile->isInititalized()) {
        QS_LOG_ERROR(Log(),
                     L"checkAndInitializeWithLegacyConfigData: Failed to initialize Tavio Profile. Error - "
                         << Widen(why));
        return false;
    }
    // Replaces a profile of the same name in memory; the save after it is what puts the result
    // into the store file.
    setDefaultProfile(profile);
    return saveProfilesToConfigStore();
}

// Each accepted profile ends in the same append; the branches differ in the log text and in
// whether a profile of that name is removed first. With A and B stored and A as default, setting a
// new B gives A, new B, with the new B as default. Null or nameless profiles change nothing.
void TavioProfileManager::setDefaultProfile(TavioProfilePtr profile)
{
    if (!profile) {
        QS_LOG_ERROR(Log(),
                     L"setDefaultProfile: Failed to set new default profile. Error - NULL profile object");
        return;
    }
    const std::optional<std::string> name = profile->name();
    if (!name || name->empty()) {
        QS_LOG_ERROR(Log(),
                     L"setDefaultProfile: Failed to set new default profile. Error - Empty profile name");
        return;
    }
    // Without a default this is an empty optional, which does not equal the non-empty name checked
    // above.
    const std::optional<std::string> current = m_default ? m_default->name() : std::nullopt;
    if (current == name) {
        QS_LOG_INFO(Log(), L"setDefaultProfile: Replacing the default profile " << Widen(*name));
        // Deleting also clears the default; addNewDefaultTavioProfile sets it again.
        deleteProfileWithName(*name);
    } else if (getProfileWithNameQuietly(*name)) {
        QS_LOG_INFO(Log(),
                    L"setDefaultProfile: Replacing the stored profile " << Widen(*name) << L" as default");
        deleteProfileWithName(*name);
    } else {
        QS_LOG_INFO(Log(), L"setDefaultProfile: Setting the new profile " << Widen(*name) << L" as default");
    }
    addNewDefaultTavioProfile(profile);
}

// A name already in the list is logged, but the profile is still appended, and lookups by name
// then find the earlier one. A caller that wants replacement deletes first, as setDefaultProfile
// does.
void TavioProfileManager::addTavioProfile(TavioProfilePtr profile)
{
    if (!profile) {
        QS_LOG_ERROR(Log(), L"addTavioProfile: Failed to add. Null profile");
        return;
    }
    const std::optional<std::string> name = profile->name();
    if (!name || name->empty()) {
        QS_LOG_ERROR(Log(), L"addTavioProfile: Failed to add profile. Error - Empty profile name");
        return;
    }
    if (getProfileWithNameQuietly(*name))
        QS_LOG_ERROR(Log(), L"addTavioProfile: Profile already exists with name " << Widen(*name));
    m_profiles.push_back(profile);
}

void TavioProfileManager::addNewDefaultTavioProfile(TavioProfilePtr profile)
{
    // addTavioProfile returns nothing and refuses null or nameless profiles, so a longer list is
    // the sign that it accepted this one. The default therefore changes only for a profile that
    // was added.
    const size_t before = m_profiles.size();
    addTavioProfile(profile);
    if (m_profiles.size() > before)
        m_default = profile;
}

// For callers to whom a missing name is an ordinary answer; getProfileWithName adds an error
// message. The first match in list order wins, and a profile without a name matches no text, not
// even an empty one.
TavioProfilePtr TavioProfileManager::getProfileWithNameQuietly(const std::string& name) const
{
    for (const TavioProfilePtr& profile : m_profiles) {
        if (profile->name() == name)
            return profile;
    }
    return nullptr;
}

TavioProfilePtr TavioProfileManager::getProfileWithName(const std::string& name) const
{
    TavioProfilePtr found = getProfileWithNameQuietly(name);
    if (!found)
        QS_LOG_ERROR(Log(), L"getProfileWithName - Failed to find tavio profile. Name - " << Widen(name));
    return found;
}

// Looks up the first profile of that name, then lets deleteProfile remove every one equal to it.
bool TavioProfileManager::deleteProfileWithName(const std::string& name)
{
    const TavioProfilePtr profile = getProfileWithNameQuietly(name);
    if (!profile) {
        QS_LOG_ERROR(Log(), L"getProfileWithName - Failed to delete tavio profile. Name - " << Widen(name));
        return false;
    }
    return deleteProfile(profile);
}

// Returns true for any non-null profile, even when nothing in the list was equal to it.
bool TavioProfileManager::deleteProfile(TavioProfilePtr profile)
{
    if (!profile)
        return false;
    std::vector<TavioProfilePtr> kept;
    for (const TavioProfilePtr& p : m_profiles) {
        if (!profile->isEqual(p.get()))
            kept.push_back(p);
    }
    m_profiles = std::move(kept);
    const std::optional<std::string> name = profile->name();
    // Compares names as well as pointers, because the default may be a different object with the
    // same name as the one passed in.
    if (m_default && (m_default == profile || (name && m_default->name() == name)))
        m_default = nullptr;
    return true;
}

// The store file keeps its profiles until the next save. That save would write an empty array,
// which a later load reports as no profiles.
bool TavioProfileManager::deleteAllProfiles()
{
    m_profiles.clear();
    m_default = nullptr;
    return true;
}

} // namespace Tavio
