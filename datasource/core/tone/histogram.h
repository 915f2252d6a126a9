/*
 * Keeps one count per level and answers statistical queries about them, computing results on
 * demand and caching some. Fill the bins first, then query.
 */
#pragma once
// Level counts of one channel and the statistics read from them.

#include <cstdint>
#include <vector>

class UHistogram {
public:
    explicit UHistogram(int32_t count = 256);
    virtual ~UHistogram() = default;

    // Share of the pixels automatic levels lets clip at each end.
    virtual double ClipFraction() const { return 0.0035; }

    void Resize(int32_t count);
    void Clear();
    // The level is not checked and must lie within 0 to count - 1.
    uint32_t& Bin(int32_t level) { return bins[level]; }
    uint32_t Bin(int32_t level) const { return bins[level]; }
    int32_t Count() const { return count; }
    void Assign(const UHistogram& other);

    uint32_t Total();
    uint32_t MaxCount() const;
    uint32_t NthLargestCount(int32_t n) const;
    uint32_t Cumulative(int32_t level);
    double Mean();
    double StdDev();
    int32_t Median();
    int32_t HighlightPoint();
    int32_t ShadowPoint();
    float AutoGamma(int32_t shadow, int32_t highlight);
    int32_t OtsuThreshold();
    void Smooth();

private:
    void ComputeStatistics();
    void DiscardStatistics();

    // Equals the length of both vectors; Resize sets all three together.
    int32_t count = 0;
    std::vector<uint32_t> bins;
    std::vector<uint32_t> cumulative;
    // 0 also tells Total to add up the bins.
    uint32_t total = 0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    int32_t median = 0;
    // Covers cumulative, mean, standardDeviation and median, which are filled together.
    bool statisticsValid = false;
};
