/*
 * Turns lists of missing patches into the byte values of the list and count attributes, and
 * converts them to and from plain lists of KB ids. EncodeMissingPatchesList takes each entry's
 * text from PatchIdentifier and reports what it skipped or cut. The functions keep no state, so
 * they need no lock of their own.
 */
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4PatchListAttributes.h"

#include <algorithm>

#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;

namespace {

constexpr std::size_t kMaxCount = 65535;

} // namespace

std::wstring GetSearchCriteriaAsString(int searchCriteria)
{
    switch (searchCriteria) {
    case 0:
        return CTextStore::GetTextFromResource(static_cast<TextId>(484));
    case 1:
        return CTextStore::GetTextFromResource(static_cast<TextId>(485));
    case 2:
        return CTextStore::GetTextFromResource(static_cast<TextId>(486));
    default:
        return L"Unknown";
    }
}

std::string PatchIdentifier(const OesisPatchAgentPatchInfo& patch)
{
    const std::string& chosen = !patch.m_kbId.empty()               ? patch.m_kbId
                                : !patch.m_securityUpdateId.empty() ? patch.m_securityUpdateId
                                                                    : patch.m_title;
    return StringUtils::trim(chosen, " \t\r\n");
}

MissingPatchesListValues EncodeMissingPatchesList(const OesisPatchAgentPatchesList& patches)
{
    MissingPatchesListValues values;
    const std::size_t total = patches.m_patches.size();
    const std::size_t count = std::min(total, kMaxCount);
    values.countCapped = count != total;
    // Two bytes, low byte first: 300 patches give 2C 01. A total of 70000 is sent as FF FF with
    // countCapped set.
    values.count = {static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF)};
    for (const OesisPatchAgentPatchInfo& patch : patches.m_patches) {
        const std::string id = PatchIdentifier(patch);
        if (id.empty()) {
            // A skipped patch is still part of the count: three patches, one without identifier,
            // give two entries and a count of 3.
            ++values.skipped;
            continue;
        }
        if (!HealthListAttribute::AppendEntry(values.list, id)) {
            values.listCapped = true;
            break;
        }
    }
    return values;
}

// Appends to patches without clearing it, unlike ConvertPropertyToList. The entries carry a KB id
// only, so CarriesInstallMembers is false for them.
void ConvertListToProperty(const std::list<std::wstring>& kbIds, OesisPatchAgentPatchesList& patches)
{
    for (const std::wstring& id : kbIds) {
        if (id.empty())
            continue;
        OesisPatchAgentPatchInfo patch;
        patch.m_kbId = StringUtils::convertWideStringToString(id);
        patches.m_patches.push_back(std::move(patch));
    }
}

void ConvertPropertyToList(const OesisPatchAgentPatchesList& patches, std::list<std::wstring>& kbIds)
{
    kbIds.clear();
    for (const OesisPatchAgentPatchInfo& patch : patches.m_patches) {
        if (!patch.m_kbId.empty())
            kbIds.push_back(StringUtils::convertStringToWideString(patch.m_kbId));
    }
}

// One filled member is enough. The KB and security update ids do not count, so a patch known only
// by its id gives false.
bool CarriesInstallMembers(const OesisPatchAgentPatchInfo& patch)
{
    return !patch.m_title.empty() || !patch.m_description.empty() || !patch.m_product.empty() ||
           !patch.m_vendor.empty() || !patch.m_severity.empty() || !patch.m_category.empty();
}
