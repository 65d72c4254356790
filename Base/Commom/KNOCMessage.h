// A message of the component bus: a type and a map of items. Item values are
// objects of the Core Foundation stand-in (texts, numbers, dictionaries) or a
// formatted text. Secure items are text items stored scrambled
// (korvelEncryptBuffer); only secureItem turns them back. The printed form
// of a message, which log lines use, shows a secure item only by its length.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "platform/AppKit/NSAttributedString.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

// One item value, or none. Copies share the object.
class KNItem {
public:
    KNItem() = default;
    // Takes a reference of its own to object (null gives no value).
    explicit KNItem(CFTypeRef object);
    explicit KNItem(NSAttributedString text);
    // Takes over the caller's reference to object.
    static KNItem Adopt(CFTypeRef object);
    // A text item; no value when text is not UTF-8.
    static KNItem Text(const std::string& text);
    static KNItem Number(int64_t value);

    explicit operator bool() const { return !std::holds_alternative<std::monostate>(m_value); }
    // The object, or null (also for a formatted text).
    CFTypeRef object() const;
    // The formatted text, or null.
    const NSAttributedString* attributedString() const;
    // The UTF-8 form of a text item, or none.
    std::optional<std::string> text() const;

private:
    struct Release {
        void operator()(const QSCFObject* object) const;
    };
    using Object = std::shared_ptr<const QSCFObject>;
    std::variant<std::monostate, Object, std::shared_ptr<const NSAttributedString>> m_value;
};

class KNOCMessage {
public:
    static constexpr const char* kMessageTypeKey = "MessageType";

    KNOCMessage() = default;
    explicit KNOCMessage(const std::string& type) { setMessageType(type); }

    // Also stores the type as the text item "MessageType".
    void setMessageType(const std::string& type);
    const std::string& messageType() const { return m_type; }

    // Stores the value under key, replacing an earlier one; true.
    bool setItem(const KNItem& value, const std::string& key);
    bool setNumberItem(int64_t value, const std::string& key);
    // True and the number when the item is a number; otherwise false with
    // value untouched.
    bool numberItem(int64_t& value, const std::string& key) const;
    // The stored value, or none.
    KNItem item(const std::string& key) const;
    void releaseItem(const KNItem&) {}

    // True when type is this message's type.
    bool isSameMessage(const std::string& type) const;

    // "Message => " and the item map, printed at indentation level 1.
    std::string description() const;

    // Scrambles a text value and stores it; false, storing nothing, for a
    // value that is not text (null included) or when scrambling fails.
    bool setSecureItem(CFTypeRef value, const std::string& key);
    bool setSecureItem(const std::string& text, const std::string& key);
    // The plain text of a secure item, or none when absent or not
    // unscrambled. The caller wipes it after use.
    std::optional<std::string> secureItem(const std::string& key) const;

private:
    std::string m_type;
    std::map<std::string, KNItem> m_items;
    std::set<std::string> m_secureKeys;
};
