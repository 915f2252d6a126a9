#pragma once
// Tone tables: one 32-bit output level per input level.

#include <cstddef>
#include <cstdint>
#include <memory>

class UMemory;

class ULookupTable {
public:
    explicit ULookupTable(int32_t count);
    ULookupTable(const ULookupTable& other);
    ULookupTable(ULookupTable&& other) noexcept;
    ULookupTable& operator=(const ULookupTable&) = delete;
    ~ULookupTable();

    int32_t Count() const { return count; }
    int32_t& At(int32_t index) { return entries[index]; }
    int32_t At(int32_t index) const { return entries[index]; }
    const int32_t* Entries() const { return entries; }

    void SetIdentity();
    void ComposeWith(const ULookupTable& other);
    void Offset(int32_t percent);
    void SetGamma(float gamma);
    void SetGammaCurve(float gamma, int32_t highlight, int32_t shadow);
    void Invert();
    void SetThreshold(int32_t level);
    void SetLinear(int32_t low, int32_t high);
    void Assign(const ULookupTable& other);
    void ResampleTo(int32_t* out, int32_t n, int32_t levels) const;
    bool IsIdentityOrInverse() const;

private:
    void Allocate(int32_t entryCount);
    void Release();

    int32_t* entries = nullptr;
    std::unique_ptr<UMemory> memory;  // the locked block holding the entries
    int32_t count = 0;
    int32_t capacity = 0;
};

// A new table of first's size: first applied, then second.
ULookupTable ComposeTables(const ULookupTable& first, const ULookupTable& second);

// Passes interleaved red, green, blue bytes through three tables in place;
// each byte becomes the low byte of its table entry.
void ApplyTablesToRgb(uint8_t* pixels, size_t pixelCount, const ULookupTable& red,
                      const ULookupTable& green, const ULookupTable& blue);
