// A capability request's container: builders for the answer, readers for the
// host's value. Made on the stack for one request.
#pragma once

#include "twain.h"

class UDsCap {
public:
    explicit UDsCap(TW_CAPABILITY* request) : request_(request) {}

    TW_UINT16 GetCapId() const { return request_->Cap; }
    TW_UINT16 GetConType() const { return request_->ConType; }
    static size_t ItemSize(TW_UINT16 type);

    bool SetOneValue(TW_UINT16 type, TW_UINT32 item);
    bool SetOneValueFix32(float x);
    bool SetEnumeration(TW_UINT16 type, TW_UINT32 count, TW_UINT32 currentIndex, TW_UINT32 defaultIndex,
                        const void* items);
    bool SetRange(TW_UINT16 type, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step, TW_UINT32 def, TW_UINT32 current);
    bool SetRangeFix32(float min, float max, float step, float def, float current);
    bool SetArray(TW_UINT16 type, TW_UINT32 count, const void* items);

    bool GetValue(TW_UINT32& value) const;
    bool GetValueFloat(float& value) const;

private:
    void* NewContainer(TW_UINT16 conType, size_t size);
    // The host's item of a one-value or the current item of an enumeration.
    bool ReadItem(TW_UINT16& type, TW_UINT32& value, bool& isFix32) const;

    TW_CAPABILITY* request_;
};
