#include "platform/VPNConfiguration/VPNStateFile.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <openssl/evp.h>

#include <memory>
#include <sstream>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/Unicode.h"

namespace qs_platform {
namespace vpn {

namespace {

using cf::Owned;

CFDictionaryRef RetainOrNull(CFDictionaryRef dict)
{
    if (dict)
        CFRetain(dict);
    return dict;
}

std::string EncodeBase64(const UInt8* bytes, std::size_t size)
{
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes, static_cast<int>(size));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

// Strict Base64 with padding; false for anything else.
bool DecodeBase64(const std::string& text, std::string& out)
{
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text.back() == '=');
        if (!alnum && c != '+' && c != '/' && !pad)
            return false;
    }
    out.assign(text.size() / 4 * 3 + 1, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t size = static_cast<std::size_t>(n);
    if (!text.empty() && text.back() == '=')
        --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --size;
    out.resize(size);
    return true;
}

class Reader {
public:
    std::string error;

    // A new value (one reference) of the typed JSON value, or null.
    CFTypeRef Value(const Json::Value& v, const std::string& where, int depth)
    {
        if (depth > kStateValueDepth)
            return Fail(where + ": nested too deep");
        if (!v.isObject() || v.size() != 1)
            return Fail(where + ": not a typed value");
        const std::string kind = v.getMemberNames().front();
        const Json::Value& x = v[kind];
        if (kind == "string" && x.isString()) {
            CFStringRef s = cf::MakeStringFromUtf8(x.asString());
            return s ? s : Fail(where + ": text is not UTF-8");
        }
        if (kind == "integer" && x.isInt64()) {
            const long long n = x.asInt64();
            return CFNumberCreate(nullptr, kCFNumberSInt64Type, &n);
        }
        if (kind == "real" && x.isDouble()) {
            const double d = x.asDouble();
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
        }
        if (kind == "bool" && x.isBool())
            return CFRetain(x.asBool() ? kCFBooleanTrue : kCFBooleanFalse);
        if (kind == "data" && x.isString()) {
            std::string bytes;
            if (!DecodeBase64(x.asString(), bytes))
                return Fail(where + ": data is not Base64");
            return cf::MakeData(std::move(bytes));
        }
        if (kind == "array" && x.isArray()) {
            Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
            for (Json::ArrayIndex i = 0; i < x.size(); ++i) {
                Owned<CFTypeRef> item(Value(x[i], where + "[" + std::to_string(i) + "]", depth + 1));
                if (!item)
                    return nullptr;
                CFArrayAppendValue(array.get(), item.get());
            }
            return CFRetain(array.get());
        }
        if (kind == "dictionary" && x.isObject())
            return Dictionary(x, where, depth + 1);
        return Fail(where + ": bad \"" + kind + "\" value");
    }

    CFDictionaryRef Dictionary(const Json::Value& x, const std::string& where, int depth)
    {
        if (!x.isObject()) {
            Fail(where + ": not an object");
            return nullptr;
        }
        Owned<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        for (const std::string& key : x.getMemberNames()) {
            Owned<CFStringRef> k(cf::MakeStringFromUtf8(key));
            if (!k) {
                Fail(where + ": key is not UTF-8");
                return nullptr;
            }
            Owned<CFTypeRef> value(Value(x[key], where + "." + key, depth));
            if (!value)
                return nullptr;
            CFDictionarySetValue(dict.get(), k.get(), value.get());
        }
        return static_cast<CFDictionaryRef>(CFRetain(dict.get()));
    }

private:
    CFTypeRef Fail(const std::string& message)
    {
        if (error.empty())
            error = message;
        return nullptr;
    }
};

// The writer turns bytes that are not UTF-8 into U+FFFD, so they are refused
// on reading: what was read is what a write gives back.
bool IsUtf8(const std::string& text)
{
    std::u32string chars;
    std::size_t bad = 0;
    return cf::DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &chars, &bad);
}

bool Text(const Json::Value& record, const char* key, std::string& out)
{
    const Json::Value& v = record[key];
    if (!v.isString())
        return false;
    out = v.asString();
    return true;
}

bool WriteValue(CFTypeRef value, Json::Value& out, int depth);

bool WriteDictionary(CFDictionaryRef dict, Json::Value& out, int depth)
{
    if (depth > kStateValueDepth)
        return false;
    out = Json::Value(Json::objectValue);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<std::size_t>(count)), values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        CFTypeRef key = static_cast<CFTypeRef>(keys[static_cast<std::size_t>(i)]);
        if (CFGetTypeID(key) != CFStringGetTypeID())
            return false;
        Json::Value v;
        if (!WriteValue(static_cast<CFTypeRef>(values[static_cast<std::size_t>(i)]), v, depth))
            return false;
        out[cf::StringUtf8(static_cast<CFStringRef>(key))] = v;
    }
    return true;
}

bool WriteValue(CFTypeRef value, Json::Value& out, int depth)
{
    if (depth > kStateValueDepth)
        return false;
    out = Json::Value(Json::objectValue);
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        out["string"] = cf::StringUtf8(static_cast<CFStringRef>(value));
    } else if (type == CFBooleanGetTypeID()) {
        out["bool"] = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    } else if (type == CFNumberGetTypeID()) {
        CFNumberRef number = static_cast<CFNumberRef>(value);
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &d);
            out["real"] = d;
        } else {
            long long n = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &n);
            out["integer"] = Json::Int64(n);
        }
    } else if (type == CFDataGetTypeID()) {
        CFDataRef data = static_cast<CFDataRef>(value);
        out["data"] = EncodeBase64(CFDataGetBytePtr(data), static_cast<std::size_t>(CFDataGetLength(data)));
    } else if (type == CFArrayGetTypeID()) {
        CFArrayRef array = static_cast<CFArrayRef>(value);
        Json::Value items(Json::arrayValue);
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            Json::Value item;
            if (!WriteValue(CFArrayGetValueAtIndex(array, i), item, depth + 1))
                return false;
            items.append(item);
        }
        out["array"] = items;
    } else if (type == CFDictionaryGetTypeID()) {
        Json::Value dict;
        if (!WriteDictionary(static_cast<CFDictionaryRef>(value), dict, depth + 1))
            return false;
        out["dictionary"] = dict;
    } else {
        return false;
    }
    return true;
}

// The entries of dict that are secrets (secret true) or not; null for no
// dictionary, and for no secret entries.
CFDictionaryRef Part(CFDictionaryRef dict, bool vendor, bool secret)
{
    if (!dict)
        return nullptr;
    Owned<CFMutableDictionaryRef> part(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks));
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<std::size_t>(count)), values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        CFTypeRef key = static_cast<CFTypeRef>(keys[static_cast<std::size_t>(i)]);
        const bool isSecret = CFGetTypeID(key) == CFStringGetTypeID() &&
                              IsSecretKey(vendor, cf::StringUtf8(static_cast<CFStringRef>(key)));
        if (isSecret == secret)
            CFDictionarySetValue(part.get(), key, values[static_cast<std::size_t>(i)]);
    }
    if (secret && CFDictionaryGetCount(part.get()) == 0)
        return nullptr;
    return static_cast<CFDictionaryRef>(CFRetain(part.get()));
}

// slot with the entries of secrets added (one reference each).
void AddEntries(CFDictionaryRef& slot, CFDictionaryRef secrets)
{
    if (!secrets)
        return;
    Owned<CFMutableDictionaryRef> merged(slot ? CFDictionaryCreateMutableCopy(nullptr, 0, slot)
                                              : CFDictionaryCreateMutable(nullptr, 0,
                                                                          &kCFTypeDictionaryKeyCallBacks,
                                                                          &kCFTypeDictionaryValueCallBacks));
    const CFIndex count = CFDictionaryGetCount(secrets);
    std::vector<const void*> keys(static_cast<std::size_t>(count)), values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(secrets, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i)
        CFDictionarySetValue(merged.get(), keys[static_cast<std::size_t>(i)],
                             values[static_cast<std::size_t>(i)]);
    if (slot)
        CFRelease(slot);
    slot = static_cast<CFDictionaryRef>(CFRetain(merged.get()));
}

} // namespace

StoredConfiguration::StoredConfiguration(const StoredConfiguration& other)
    : id(other.id), type(other.type), name(other.name), enabled(other.enabled), status(other.status),
      configuration(RetainOrNull(other.configuration)), vendorData(RetainOrNull(other.vendorData))
{
}

StoredConfiguration& StoredConfiguration::operator=(const StoredConfiguration& other)
{
    if (this != &other) {
        StoredConfiguration copy(other);
        std::swap(id, copy.id);
        std::swap(type, copy.type);
        std::swap(name, copy.name);
        std::swap(enabled, copy.enabled);
        std::swap(status, copy.status);
        std::swap(configuration, copy.configuration);
        std::swap(vendorData, copy.vendorData);
    }
    return *this;
}

StoredConfiguration::~StoredConfiguration()
{
    if (configuration)
        CFRelease(configuration);
    if (vendorData)
        CFRelease(vendorData);
}

bool ParseState(const std::string& text, State& out, std::string& error)
{
    out = State();
    error.clear();
    if (text.empty())
        return true;
    if (text.size() > kStateFileCap) {
        error = "state file larger than " + std::to_string(kStateFileCap) + " bytes";
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 2 * kStateValueDepth + 16;
    builder["rejectDupKeys"] = true;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseError;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseError)) {
            error = "not JSON: " + parseError;
            return false;
        }
    } catch (const std::exception& e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!root.isObject() || !root["version"].isInt() || root["version"].asInt() != 1) {
        error = "not a version 1 state document";
        return false;
    }
    const Json::Value& types = root["enabledTypes"];
    if (!types.isNull()) {
        if (!types.isArray()) {
            error = "enabledTypes: not an array";
            return false;
        }
        for (const Json::Value& t : types) {
            if (!t.isString()) {
                error = "enabledTypes: not a text";
                return false;
            }
            if (!IsUtf8(t.asString())) {
                error = "enabledTypes: text is not UTF-8";
                return false;
            }
            out.enabledTypes.push_back(t.asString());
        }
    }
    const Json::Value& list = root["configurations"];
    if (!list.isNull() && !list.isArray()) {
        error = "configurations: not an array";
        return false;
    }
    Reader values;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& record = list[i];
        const std::string where = "configurations[" + std::to_string(i) + "]";
        StoredConfiguration c;
        if (!record.isObject() || !Text(record, "id", c.id) || c.id.empty() ||
            !Text(record, "type", c.type) || !Text(record, "name", c.name) || !record["enabled"].isBool() ||
            !(record["status"].isNull() || record["status"].isInt())) {
            error = where + ": missing or bad id, type, name, enabled or status";
            return false;
        }
        for (const auto& [key, text] : {std::make_pair("id", &c.id), std::make_pair("type", &c.type),
                                        std::make_pair("name", &c.name)}) {
            if (!IsUtf8(*text)) {
                error = where + "." + key + ": text is not UTF-8";
                return false;
            }
        }
        for (const StoredConfiguration& seen : out.configurations) {
            if (seen.id == c.id) {
                error = where + ": id used twice";
                return false;
            }
        }
        c.enabled = record["enabled"].asBool();
        c.status = record["status"].isNull() ? 0 : record["status"].asInt();
        for (const auto& [key, slot] : {std::make_pair("configuration", &c.configuration),
                                        std::make_pair("vendorData", &c.vendorData)}) {
            if (record[key].isNull())
                continue;
            *slot = values.Dictionary(record[key], where + "." + key, 1);
            if (!*slot) {
                error = values.error.empty() ? where + "." + key + ": bad dictionary" : values.error;
                return false;
            }
        }
        out.configurations.push_back(c);
    }
    return true;
}

bool WriteState(const State& state, std::string& out)
{
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    root["enabledTypes"] = Json::Value(Json::arrayValue);
    for (const std::string& t : state.enabledTypes)
        root["enabledTypes"].append(t);
    root["configurations"] = Json::Value(Json::arrayValue);
    for (const StoredConfiguration& c : state.configurations) {
        Json::Value record(Json::objectValue);
        record["id"] = c.id;
        record["type"] = c.type;
        record["name"] = c.name;
        record["enabled"] = c.enabled;
        record["status"] = c.status;
        if (c.configuration && !WriteDictionary(c.configuration, record["configuration"], 1))
            return false;
        if (c.vendorData && !WriteDictionary(c.vendorData, record["vendorData"], 1))
            return false;
        root["configurations"].append(record);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = " ";
    out = Json::writeString(builder, root) + "\n";
    return true;
}

bool IsSecretKey(bool vendor, const std::string& key)
{
    if (!vendor)
        return key == "AuthPassword";
    return key == "xauthpassword" || key == "psk_encrypted" || key == "ecpass" || key == "eccert";
}

bool HoldsSecrets(const State& state)
{
    for (const StoredConfiguration& c : state.configurations) {
        Owned<CFDictionaryRef> configuration(Part(c.configuration, false, true));
        Owned<CFDictionaryRef> vendor(Part(c.vendorData, true, true));
        if (configuration || vendor)
            return true;
    }
    return false;
}

void SplitSecrets(const State& state, State& shared, State& secrets)
{
    shared = State();
    secrets = State();
    shared.enabledTypes = state.enabledTypes;
    for (const StoredConfiguration& c : state.configurations) {
        StoredConfiguration open = c;
        for (CFDictionaryRef* slot : {&open.configuration, &open.vendorData})
            if (*slot)
                CFRelease(*slot);
        // A secret record names its configuration and holds nothing else, so
        // the secrets file changes only with the secrets.
        StoredConfiguration secret;
        secret.id = c.id;
        secret.type = c.type;
        open.configuration = Part(c.configuration, false, false);
        open.vendorData = Part(c.vendorData, true, false);
        secret.configuration = Part(c.configuration, false, true);
        secret.vendorData = Part(c.vendorData, true, true);
        shared.configurations.push_back(open);
        if (secret.configuration || secret.vendorData)
            secrets.configurations.push_back(secret);
    }
}

void MergeSecrets(State& state, const State& secrets)
{
    for (const StoredConfiguration& secret : secrets.configurations) {
        for (StoredConfiguration& c : state.configurations) {
            if (c.id != secret.id)
                continue;
            // Only secret entries are taken from the secrets file.
            Owned<CFDictionaryRef> configuration(Part(secret.configuration, false, true));
            Owned<CFDictionaryRef> vendor(Part(secret.vendorData, true, true));
            AddEntries(c.configuration, configuration.get());
            AddEntries(c.vendorData, vendor.get());
        }
    }
}

} // namespace vpn
} // namespace qs_platform
