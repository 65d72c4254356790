// Reader interface of statement-of-health attribute lists: parses one buffer
// of framed attributes and hands out copies of their values by position.
#pragma once

#include "common/SoHFactory/soh/SoHConstructor.h"

namespace VELMAR_COMMON {

typedef UINT32 SystemHealthEntityId;

class CSoHProcessor {
public:
    virtual ~CSoHProcessor() = default;

    // Parses length bytes of buffer. systemHealthId, when not 0, is put first
    // as a System-Health-Id attribute (an inner list sent without one); the
    // request flag tells the caller's intent only.
    virtual HRESULT initialize(const BYTE* buffer, UINT32 length, BOOL isRequest,
                               SystemHealthEntityId systemHealthId) = 0;
    virtual SystemHealthEntityId getSystemHealthId() = 0;
    virtual UINT16 getNumberOfAttributes() = 0;
    // Position of the first attribute of the type at or after startIndex;
    // 0x8002802B when there is none.
    virtual HRESULT findNextAttribute(UINT16 startIndex, tagSoHAttributeType type, UINT16& index) = 0;
    // The type and a deep copy of the value at index, owned by the caller and
    // returned through freeSoHAttributeValue; 0x8002802B past the end.
    virtual HRESULT getAttribute(UINT16 index, tagSoHAttributeType& type, tagSoHAttributeValue*& value) = 0;
    virtual void freeSoHAttributeValue(tagSoHAttributeType type, tagSoHAttributeValue* value) = 0;
    // The type and the reader's own value at index, valid while the reader
    // lives and unchanged; null past the end, or from a reader that only
    // hands out copies.
    virtual const tagSoHAttributeValue* peekAttribute(UINT16 /*index*/, tagSoHAttributeType& /*type*/)
    {
        return nullptr;
    }
    // A new, empty reader of the same kind; the caller deletes it.
    virtual CSoHProcessor* newInstance() = 0;
};

} // namespace VELMAR_COMMON
