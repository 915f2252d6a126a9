/*
 * Turns per-level counts into the numbers automatic tone correction works with: end points, a
 * gamma and a threshold. Cumulative counts, mean, deviation and median are computed together at
 * the first query and cached; Resize, Clear, Assign and Smooth discard them. A write through Bin
 * leaves the cache as it is, so the bins are filled before the first query. The end point, gamma
 * and threshold searches walk the bins anew on each call.
 */
#include "tone/histogram.h"

#include "tone/lookup_table.h"

#include <algorithm>
#include <cmath>

UHistogram::UHistogram(int32_t count)
{
    Resize(count);
}

void UHistogram::Resize(int32_t newCount)
{
    // A negative size gives an empty histogram. Both vectors get the same length because
    // ComputeStatistics indexes them with one counter.
    count = std::max(newCount, 0);
    bins.assign(size_t(count), 0);
    cumulative.assign(size_t(count), 0);
    DiscardStatistics();
}

void UHistogram::DiscardStatistics()
{
    total = 0;
    mean = 0.0;
    standardDeviation = 0.0;
    median = 0;
    statisticsValid = false;
}

void UHistogram::Clear()
{
    std::fill(bins.begin(), bins.end(), 0u);
    std::fill(cumulative.begin(), cumulative.end(), 0u);
    DiscardStatistics();
}

void UHistogram::Assign(const UHistogram& other)
{
    if (this == &other)
        return;
    // Copying the bins would not bring count and cumulative to the new size, so Resize goes first.
    if (other.count != count)
        Resize(other.count);
    bins = other.bins;
    DiscardStatistics();
}

uint32_t UHistogram::Total()
{
    // Zero doubles as "not summed yet", so a histogram without counts is added up again on each
    // call, with the same result.
    if (total == 0)
        for (uint32_t n : bins)
            total += n;
    return total;
}

uint32_t UHistogram::MaxCount() const
{
    uint32_t largest = 0;
    for (uint32_t n : bins)
        largest = std::max(largest, n);
    return largest;
}

uint32_t UHistogram::NthLargestCount(int32_t n) const
{
    // Each step drops to the next smaller distinct count, so ties share a place: bins 7, 7, 2 give
    // 7, then 2, then 0. An n below 2 gives the maximum.
    uint32_t value = MaxCount();
    for (int32_t step = 1; step < n; ++step) {
        uint32_t below = 0;
        for (uint32_t b : bins)
            if (b < value)
                below = std::max(below, b);
        value = below;
    }
    return value;
}

void UHistogram::ComputeStatistics()
{
    uint32_t running = 0;
    double sum = 0.0;
    double squares = 0.0;
    for (int32_t j = 0; j < count; ++j) {
        running += bins[j];
        cumulative[j] = running;
        sum += double(j) * bins[j];
        squares += double(j) * double(j) * bins[j];
    }
    total = running;

    median = 0;
    if (total != 0) {
        // Half is rounded down: 3 pixels at level 10 and 4 at level 20 make a half of 3, which
        // level 10 already reaches.
        const uint32_t half = total / 2;
        for (int32_t j = 0; j < count; ++j) {
            if (cumulative[j] >= half) {
                median = j;
                break;
            }
        }
    }

    mean = total ? sum / total : 0.0;
    const double secondMoment = total ? squares / total : 0.0;
    // Rounding can leave the second moment just below the squared mean; the test keeps a negative
    // number out of the root.
    standardDeviation = secondMoment > mean * mean ? std::sqrt(secondMoment - mean * mean) : 0.0;
    statisticsValid = true;
}

uint32_t UHistogram::Cumulative(int32_t level)
{
    if (!statisticsValid)
        ComputeStatistics();
    return cumulative[level];
}

double UHistogram::Mean()
{
    if (!statisticsValid)
        ComputeStatistics();
    return mean;
}

double UHistogram::StdDev()
{
    if (!statisticsValid)
        ComputeStatistics();
    return standardDeviation;
}

int32_t UHistogram::Median()
{
    if (!statisticsValid)
        ComputeStatistics();
    return median;
}

int32_t UHistogram::HighlightPoint()
{
    const uint32_t all = Total();
    // Pixels are taken away from the top until no more than this many remain. With 990 at level
    // 100 and 10 at level 250 the limit is 996; removing level 250 leaves 990, and the result is
    // 249, one below it.
    const uint32_t limit = uint32_t((1.0 - ClipFraction()) * all);
    uint32_t s = all;
    int32_t i = count - 1;
    while (s > limit && i >= 0) {
        s -= bins[i];
        --i;
    }
    return i;
}

int32_t UHistogram::ShadowPoint()
{
    const uint32_t limit = uint32_t(ClipFraction() * Total());
    uint64_t sum = 0;
    int32_t firstNonEmpty = -1;
    int32_t i = 0;
    for (; i < count; ++i) {
        sum += bins[i];
        if (firstNonEmpty < 0 && bins[i] != 0)
            firstNonEmpty = i;
        if (sum >= limit)
            break;
    }
    // The level before the one that reached the limit, unless that is at most 3 above the first
    // used level, which then wins. With 1 pixel at 20 and 999 at 22 the limit 3 is reached at 22,
    // and candidate 21 gives way to 20.
    const int32_t candidate = i > 0 ? i - 1 : 0;
    if (firstNonEmpty >= 0 && candidate <= firstNonEmpty + 3)
        return firstNonEmpty;
    return candidate;
}

namespace {

// First level from 'from' on (no further than 255) at which the running sum
// exceeds the limit; 256 when none does, 'from' when it lies above 255.
int32_t FindLevelAbove(const std::vector<uint64_t>& bins, int32_t from, uint64_t limit,
                       uint64_t& runningSum)
{
    if (from > 255)
        return from;
    const int32_t end = std::min<int32_t>(255, int32_t(bins.size()) - 1);
    for (int32_t level = from; level <= end; ++level) {
        runningSum += bins[level];
        if (runningSum > limit)
            return level;
    }
    return 256;
}

double GammaToTarget(int32_t level, double target)
{
    // The result g satisfies target^g = level / 255, so a value below 1 means the level is
    // brighter than its target. Level 0 has no finite logarithm and gets a fixed large answer.
    if (level == 0)
        return 10.0;
    return std::log(level / 255.0) / std::log(target);
}

} // namespace

float UHistogram::AutoGamma(int32_t shadow, int32_t highlight)
{
    ULookupTable stretch(count);
    // Gamma 1 makes this a linear stretch. Its entries stay within 0 to count - 1, so they can
    // index remapped.
    stretch.SetGammaCurve(1.0f, highlight, shadow);

    std::vector<uint64_t> remapped(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i)
        remapped[stretch.At(i)] += bins[i];

    uint64_t t = 0;
    for (int32_t i = 0; i < std::min<int32_t>(count, 256); ++i)
        t += remapped[i];
    const uint64_t a = uint64_t(0.24 * double(t));
    const uint64_t b = uint64_t(0.48 * double(t));
    const uint64_t c = uint64_t(0.72 * double(t));

    uint64_t running = 0;
    // Each search resumes one level past the previous hit with the sum so far, so no bin is added
    // twice and the three levels strictly increase. An empty histogram yields 256, 257 and 258,
    // which lead to 1.2.
    const int32_t l24 = FindLevelAbove(remapped, 0, a, running);
    const int32_t l48 = FindLevelAbove(remapped, l24 + 1, b, running);
    const int32_t l72 = FindLevelAbove(remapped, l48 + 1, c, running);

    const double g24 = GammaToTarget(l24, 0.25);
    const double g48 = GammaToTarget(l48, 0.5);
    const double g72 = GammaToTarget(l72, 0.75);

    double gamma;
    if (g48 < 1.0 && g24 < 1.0)
        gamma = g72 < 1.0 ? 1.2 : 1.4;
    else if (g48 < 1.0)
        gamma = g24 * 1.15;
    else if (g24 < 1.0)
        gamma = g48 * 1.15;
    else
        gamma = std::min(g48, g24) * 1.25;

    // Not a cap at 2: 1.9 stays, while 2.1 falls back to 1.6.
    if (gamma > 2.0)
        gamma = 1.6;
    return float(gamma);
}

int32_t UHistogram::OtsuThreshold()
{
    const uint32_t all = Total();
    int32_t threshold = 128;
    if (all != 0) {
        int32_t last = 0;
        for (int32_t k = count - 1; k >= 0; --k) {
            if (bins[k] != 0) {
                last = k;
                break;
            }
        }

        std::vector<float> omega(size_t(last) + 1), mu(size_t(last) + 1);
        float w = 0.0f, m = 0.0f;
        for (int32_t k = 0; k <= last; ++k) {
            const float p = float(bins[k]) / float(all);
            w += p;
            m += float(k) * p;
            omega[k] = w;
            mu[k] = m;
        }
        const float muT = mu[last];

        float best = 0.0f;
        for (int32_t k = 0; k <= last; ++k) {
            // Scores a split after level k by its between-class variance. With 500 pixels each at
            // 30 and 220, k = 30 has omega 0.5, mu 15 and muT 125, so 47.5² / 0.25 = 9025. Splits
            // up to 219 score the same, and the strict comparison keeps the first.
            const float denominator = omega[k] * (1.0f - omega[k]);
            float variance = 0.0f;
            if (denominator != 0.0f) {
                const float d = muT * omega[k] - mu[k];
                variance = d * d / denominator;
            }
            if (variance > best) {
                best = variance;
                threshold = k;
            }
        }
    }
    return std::clamp(threshold - 15, 0, 255);
}

void UHistogram::Smooth()
{
    if (count < 3)
        return;
    // Gaps are judged on the untouched bins, so in a wide gap just the levels next to a used one
    // are filled. The blur then reads this copy while it overwrites the bins.
    std::vector<uint64_t> t(bins.begin(), bins.end());
    for (int32_t i = 1; i <= count - 2; ++i)
        if (bins[i] == 0)
            t[i] = (uint64_t(bins[i - 1]) + bins[i + 1]) / 2;
    // The weights 1, 3, 8, 3, 1 add up to 16, hence the divisor. With fewer than five levels the
    // loop does not run and the bins keep their values.
    for (int32_t i = 2; i <= count - 3; ++i)
        bins[i] = uint32_t((t[i - 2] + 3 * t[i - 1] + 8 * t[i] + 3 * t[i + 1] + t[i + 2]) / 16);
    DiscardStatistics();
}
