/*
 * Builds and reads the containers that carry capability values between host and source. The
 * setters get a locked block from NewContainer, which also records its type and handle in
 * request_, then fill it and unlock it for the host. In the other direction ReadItem locks the
 * container, checks its size and copies out one raw 32-bit item, which GetValue and GetValueFloat
 * turn into a number. FIX32 values travel as raw bits in 32-bit fields.
 */
#include "dscap.h"

#include "cds.h"

#include <cstring>

namespace {

TW_UINT32 Fix32Bits(float x)
{
    TW_FIX32 f = FloatToFix32(x);
    TW_UINT32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Locks a host's container for reading and unlocks it again.
class LockedContainer {
public:
    explicit LockedContainer(TW_HANDLE handle)
        : handle_(handle), data_(handle ? static_cast<const TW_UINT8*>(GlobalLock(handle)) : nullptr),
          size_(data_ ? GlobalSize(handle) : 0)
    {
    }
    ~LockedContainer()
    {
        if (data_)
            GlobalUnlock(handle_);
    }
    const TW_UINT8* data() const { return data_; }
    size_t size() const { return size_; }

private:
    // Keep this order: members are initialised as declared, and size_ is computed from data_.
    TW_HANDLE handle_;
    const TW_UINT8* data_;
    size_t size_;
};

} // namespace

// The type code is the index: TWTY_FIX32 is 7 and gives 4 bytes. An unknown type gives 0, which
// ReadItem refuses.
size_t UDsCap::ItemSize(TW_UINT16 type)
{
    static constexpr size_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// Returns the block still locked, so the caller must unlock it after filling. The request changes
// only on success; nothing here frees the block later, as under TWAIN that falls to the host.
void* UDsCap::NewContainer(TW_UINT16 conType, size_t size)
{
    HGLOBAL block = GlobalAlloc(GHND, size);
    if (!block)
        return nullptr;
    void* data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return nullptr;
    }
    request_->ConType = conType;
    request_->hContainer = block;
    return data;
}

bool UDsCap::SetOneValue(TW_UINT16 type, TW_UINT32 item)
{
    auto* one = static_cast<TW_ONEVALUE*>(NewContainer(TWON_ONEVALUE, sizeof(TW_ONEVALUE)));
    if (!one)
        return false;
    one->ItemType = type;
    one->Item = item;
    GlobalUnlock(request_->hContainer);
    return true;
}

bool UDsCap::SetOneValueFix32(float x)
{
    return SetOneValue(TWTY_FIX32, Fix32Bits(x));
}

bool UDsCap::SetEnumeration(TW_UINT16 type, TW_UINT32 count, TW_UINT32 currentIndex, TW_UINT32 defaultIndex,
                            const void* items)
{
    // Only the bytes before ItemList count as header, since the structure's own size includes a
    // first item. Four TWTY_UINT16 items take 8 bytes, plus one spare.
    size_t listSize = count * ItemSize(type);
    auto* e = static_cast<TW_ENUMERATION*>(
        NewContainer(TWON_ENUMERATION, offsetof(TW_ENUMERATION, ItemList) + listSize + 1));
    if (!e)
        return false;
    e->ItemType = type;
    e->NumItems = count;
    e->CurrentIndex = currentIndex;
    e->DefaultIndex = defaultIndex;
    std::memcpy(e->ItemList, items, listSize);
    GlobalUnlock(request_->hContainer);
    return true;
}

bool UDsCap::SetRange(TW_UINT16 type, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step, TW_UINT32 def,
                      TW_UINT32 current)
{
    auto* r = static_cast<TW_RANGE*>(NewContainer(TWON_RANGE, sizeof(TW_RANGE)));
    if (!r)
        return false;
    *r = TW_RANGE{type, min, max, step, def, current};
    GlobalUnlock(request_->hContainer);
    return true;
}

bool UDsCap::SetRangeFix32(float min, float max, float step, float def, float current)
{
    return SetRange(TWTY_FIX32, Fix32Bits(min), Fix32Bits(max), Fix32Bits(step), Fix32Bits(def),
                    Fix32Bits(current));
}

// An empty list is allowed: NumItems is 0, nothing is copied, and items may be null.
bool UDsCap::SetArray(TW_UINT16 type, TW_UINT32 count, const void* items)
{
    size_t listSize = count * ItemSize(type);
    auto* a = static_cast<TW_ARRAY*>(NewContainer(TWON_ARRAY, offsetof(TW_ARRAY, ItemList) + listSize + 1));
    if (!a)
        return false;
    a->ItemType = type;
    a->NumItems = count;
    if (listSize)
        std::memcpy(a->ItemList, items, listSize);
    GlobalUnlock(request_->hContainer);
    return true;
}

bool UDsCap::ReadItem(TW_UINT16& type, TW_UINT32& value, bool& isFix32) const
{
    LockedContainer container(request_->hContainer);
    const TW_UINT8* data = container.data();
    if (!data)
        return false;
    if (request_->ConType == TWON_ONEVALUE) {
        if (container.size() < sizeof(TW_ONEVALUE))
            return false;
        auto* one = reinterpret_cast<const TW_ONEVALUE*>(data);
        type = one->ItemType;
        value = one->Item;
        isFix32 = type == TWTY_FIX32;
        return true;
    }
    if (request_->ConType == TWON_ENUMERATION) {
        if (container.size() < offsetof(TW_ENUMERATION, ItemList))
            return false;
        auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        size_t itemSize = ItemSize(e->ItemType);
        // An item wider than 4 bytes, such as a string or a frame, does not fit into value.
        if (e->CurrentIndex >= e->NumItems || itemSize == 0 || itemSize > 4)
            return false;
        // The host's block must really hold the item it points at.
        uint64_t end = offsetof(TW_ENUMERATION, ItemList) + (uint64_t(e->CurrentIndex) + 1) * itemSize;
        // With CurrentIndex 2 and 2-byte items, the block must reach 6 bytes past the start of
        // ItemList.
        if (end > container.size())
            return false;
        type = e->ItemType;
        // A 1- or 2-byte item fills only the low bytes, so the rest must be zero beforehand.
        value = 0;
        std::memcpy(&value, e->ItemList + e->CurrentIndex * itemSize, itemSize);
        isFix32 = type == TWTY_FIX32;
        return true;
    }
    return false;
}

// Refuses FIX32 because its raw bits are no whole number: 1.5 would read as 0x80000001.
bool UDsCap::GetValue(TW_UINT32& value) const
{
    TW_UINT16 type;
    bool isFix32;
    TW_UINT32 item;
    if (!ReadItem(type, item, isFix32) || isFix32)
        return false;
    value = item;
    return true;
}

bool UDsCap::GetValueFloat(float& value) const
{
    TW_UINT16 type;
    bool isFix32;
    TW_UINT32 item;
    if (!ReadItem(type, item, isFix32))
        return false;
    if (isFix32) {
        TW_FIX32 f;
        std::memcpy(&f, &item, sizeof f);
        value = Fix32ToFloat(f);
    } else {
        // Integer items are accepted too, so a host may send 300 as a whole number or as FIX32.
        value = static_cast<float>(item);
    }
    return true;
}
