#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDetectProductsResult.h"

#include <sstream>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonDetectProductsResult");

using Kind = OesisJsonKind;

// The "id" and "name" of the "product" or "vendor" object.
void ReadIdAndName(const Json::Value& object, const wchar_t* missingId, const wchar_t* wrongId,
                   const wchar_t* missingName, const wchar_t* wrongName, int64_t* id, std::string* name)
{
    if (const Json::Value* v = ReadOesisMember(s_log, object, L"id", Kind::Integer, wrongId, missingId))
        *id = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, object, L"name", Kind::String, wrongName, missingName))
        *name = v->asString();
}

} // namespace

bool COesisJsonDetectProductsResult::ParseProductInfo(const Json::Value& element, OesisProductInfo& product)
{
    if (element.isNull()) {
        QS_LOG_ERROR(s_log, L"ParseProductInfo: Empty value for product info.");
        return false;
    }
    if (!element.isObject()) {
        QS_LOG_ERROR(s_log,
                     L"ParseProductInfo: Invalid data type for product info : " << int(element.type()));
        return false;
    }
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"signature", Kind::Integer,
                                               L"ParseProductInfo: Invalid signature data type = ",
                                               L"ParseProductInfo: Message does not contain signature"))
        product.m_signature = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"sig_name", Kind::String,
                                               L"ParseProductInfo: Invalid sig_name data type = ",
                                               L"ParseProductInfo: Message does not contain sig_name"))
        product.m_signatureName = v->asString();
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"categories", Kind::Array,
                                               L"ParseProductInfo: Invalid categories data type = ",
                                               L"ParseProductInfo: Message does not contain categories"))
        for (const Json::Value& category : *v) {
            if (IsOesisJsonInteger(category))
                product.m_categories.insert(category.asInt());
            else
                QS_LOG_ERROR(s_log,
                             L"ParseProductInfo: Invalid category data type = " << int(category.type()));
        }
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"product", Kind::Object,
                                               L"ParseProductInfo: Invalid product data type = ",
                                               L"ParseProductInfo: Message does not contain product"))
        ReadIdAndName(*v, L"ParseProductInfo: Message does not contain product.id",
                      L"ParseProductInfo: Invalid product.id data type = ",
                      L"ParseProductInfo: Message does not contain product.name",
                      L"ParseProductInfo: Invalname product.name data type = ", &product.m_productId,
                      &product.m_productName);
    if (const Json::Value* v = ReadOesisMember(s_log, element, L"vendor", Kind::Object,
                                               L"ParseProductInfo: Invalid vendor data type = ",
                                               L"ParseProductInfo: Message does not contain vendor"))
        ReadIdAndName(*v, L"ParseProductInfo: Message does not contain vendor.id",
                      L"ParseProductInfo: Invalid vendor.id data type = ",
                      L"ParseProductInfo: Message does not contain vendor.name",
                      L"ParseProductInfo: Invalname vendor.name data type = ", &product.m_vendorId,
                      &product.m_vendorName);
    return true;
}

int COesisJsonDetectProductsResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    m_products.clear();
    const Json::Value* list = ReadOesisMember(s_log, *result, L"detected_products", Kind::Array,
                                              L"Deserialize: Invalid detectedProducts data type = ",
                                              L"Deserialize: Message does not contain detectedProducts");
    if (list == nullptr)
        return 0;
    QS_LOG_DEBUG(s_log, L"Deserialize: Detected Products array size - " << list->size());
    m_products.reserve(list->size());
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        OesisProductInfo product;
        if (ParseProductInfo((*list)[i], product))
            m_products.push_back(std::move(product));
        else
            QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse product info at index - " << i);
    }
    return 0;
}

std::string COesisJsonDetectProductsResult::ToString()
{
    std::ostringstream out;
    out << COesisJsonResult::ToString() << " ProductsList=";
    const char* sep = "";
    for (const OesisProductInfo& product : m_products) {
        out << sep << "[" << product.ToString() << "]";
        sep = ",\n";
    }
    return out.str();
}

} // namespace JSON_WRAPPER
