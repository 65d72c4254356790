#include "Base/Commom/KNOCMessage.h"

#include <sstream>

#include "Base/Commom/KorvelCrypto.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNumber.h"

void KNItem::Release::operator()(const QSCFObject* object) const
{
    CFRelease(object);
}

KNItem::KNItem(CFTypeRef object)
{
    if (object != nullptr)
        m_value = Object(CFRetain(object), Release());
}

KNItem::KNItem(NSAttributedString text) : m_value(std::make_shared<const NSAttributedString>(std::move(text)))
{
}

KNItem KNItem::Adopt(CFTypeRef object)
{
    KNItem item;
    if (object != nullptr)
        item.m_value = Object(object, Release());
    return item;
}

KNItem KNItem::Text(const std::string& text)
{
    bool ok = true;
    return Adopt(C_STLCFAdapter::stringToCFString(text, ok));
}

KNItem KNItem::Number(int64_t value)
{
    return Adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value));
}

CFTypeRef KNItem::object() const
{
    const Object* object = std::get_if<Object>(&m_value);
    return object != nullptr ? object->get() : nullptr;
}

const NSAttributedString* KNItem::attributedString() const
{
    const auto* text = std::get_if<std::shared_ptr<const NSAttributedString>>(&m_value);
    return text != nullptr ? text->get() : nullptr;
}

std::optional<std::string> KNItem::text() const
{
    CFTypeRef value = object();
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return std::nullopt;
    const auto string = static_cast<CFStringRef>(value);
    if (CFStringGetLength(string) == 0)
        return std::string();
    bool ok = true;
    std::string utf8 = C_STLCFAdapter::CFStringTostring(string, ok);
    if (!ok)
        return std::nullopt;
    return utf8;
}

namespace {

void Indent(std::ostringstream& out, int level)
{
    out << std::string(static_cast<size_t>(level) * 4, ' ');
}

void Print(std::ostringstream& out, CFTypeRef value, int level);

void PrintDictionary(std::ostringstream& out, CFDictionaryRef dict, int level)
{
    struct Context {
        std::ostringstream* out;
        int level;
    } context{&out, level};
    out << "{\n";
    CFDictionaryApplyFunction(
        dict,
        [](const void* key, const void* value, void* raw) {
            auto* c = static_cast<Context*>(raw);
            Indent(*c->out, c->level + 1);
            Print(*c->out, static_cast<CFTypeRef>(key), c->level + 1);
            *c->out << " = ";
            Print(*c->out, static_cast<CFTypeRef>(value), c->level + 1);
            *c->out << ";\n";
        },
        &context);
    Indent(out, level);
    out << "}";
}

void Print(std::ostringstream& out, CFTypeRef value, int level)
{
    if (value == nullptr) {
        out << "(null)";
        return;
    }
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        out << '"' << KNItem(value).text().value_or("") << '"';
    } else if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value);
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &d);
            out << d;
        } else {
            int64_t i = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &i);
            out << i;
        }
    } else if (type == CFBooleanGetTypeID()) {
        out << (CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0);
    } else if (type == CFDictionaryGetTypeID()) {
        PrintDictionary(out, static_cast<CFDictionaryRef>(value), level);
    } else if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        out << "(\n";
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            Indent(out, level + 1);
            Print(out, CFArrayGetValueAtIndex(array, i), level + 1);
            out << (i + 1 < CFArrayGetCount(array) ? ",\n" : "\n");
        }
        Indent(out, level);
        out << ")";
    } else {
        out << "<object of type " << type << ">";
    }
}

} // namespace

void KNOCMessage::setMessageType(const std::string& type)
{
    m_type = type;
    setItem(KNItem::Text(type), kMessageTypeKey);
}

bool KNOCMessage::setItem(const KNItem& value, const std::string& key)
{
    m_secureKeys.erase(key);
    m_items[key] = value;
    return true;
}

bool KNOCMessage::setNumberItem(int64_t value, const std::string& key)
{
    KNItem number = KNItem::Number(value);
    return number && setItem(number, key);
}

bool KNOCMessage::numberItem(int64_t& value, const std::string& key) const
{
    CFTypeRef object = item(key).object();
    if (object == nullptr || CFGetTypeID(object) != CFNumberGetTypeID())
        return false;
    int64_t number = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(object), kCFNumberSInt64Type, &number))
        return false;
    value = number;
    return true;
}

KNItem KNOCMessage::item(const std::string& key) const
{
    const auto found = m_items.find(key);
    return found != m_items.end() ? found->second : KNItem();
}

bool KNOCMessage::isSameMessage(const std::string& type) const
{
    // The type names are ASCII, for which the locale-aware comparison is
    // exact equality.
    return type == m_type;
}

std::string KNOCMessage::description() const
{
    std::ostringstream out;
    out << "Message => {\n";
    for (const auto& entry : m_items) {
        Indent(out, 2);
        out << entry.first << " = ";
        if (m_secureKeys.count(entry.first) != 0) {
            // Never the stored text, scrambled or not.
            out << "<secure item of " << entry.second.text().value_or("").size() << " characters>";
        } else if (const NSAttributedString* text = entry.second.attributedString()) {
            out << '"' << text->string() << '"';
        } else {
            Print(out, entry.second.object(), 2);
        }
        out << ";\n";
    }
    Indent(out, 1);
    out << "}";
    return out.str();
}

bool KNOCMessage::setSecureItem(CFTypeRef value, const std::string& key)
{
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return false;
    std::optional<std::string> text = KNItem(value).text();
    if (!text)
        return false;
    const bool stored = setSecureItem(*text, key);
    if (!text->empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&(*text)[0], static_cast<int32_t>(text->size()));
    return stored;
}

bool KNOCMessage::setSecureItem(const std::string& text, const std::string& key)
{
    if (text.find('\0') != std::string::npos)
        return false;
    const KorvelText scrambled = korvelEncryptBuffer(text.c_str());
    if (!scrambled)
        return false;
    KNItem stored = KNItem::Text(scrambled.get());
    if (!stored)
        return false;
    setItem(stored, key);
    m_secureKeys.insert(key);
    return true;
}

std::optional<std::string> KNOCMessage::secureItem(const std::string& key) const
{
    const std::optional<std::string> scrambled = item(key).text();
    if (!scrambled)
        return std::nullopt;
    KorvelText plain = korvelDecryptBuffer(scrambled->c_str());
    if (!plain)
        return std::nullopt;
    std::string result(plain.get());
    VELMAR_COMMON::SystemUtils::SecureClearMemory(plain.get(), static_cast<int32_t>(result.size()));
    return result;
}
