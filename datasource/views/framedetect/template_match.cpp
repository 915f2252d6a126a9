/*
 * Finds a mark by sliding a two-level template over the reduced image, top to bottom and left to
 * right. FindTemplate turns a bottom-left position into the address of its sample byte, and
 * MatchTemplate classifies one byte per pixel to 0 or 255 and compares it with the template cell.
 * The mask decides what a mismatch costs, and the first window that reaches its minimum score ends
 * the search.
 */
#include "template_match.h"

uint8_t ClassifyBright100(uint8_t sample) { return sample >= 100 ? 255 : 0; }
uint8_t ClassifyDark200(uint8_t sample) { return sample < 200 ? 255 : 0; }
uint8_t ClassifyDark185(uint8_t sample) { return sample < 185 ? 255 : 0; }
uint8_t ClassifyDark170(uint8_t sample) { return sample < 170 ? 255 : 0; }

int MatchTemplate(const uint8_t* window, DetectorTemplate pattern, DetectorMask mask,
                  int32_t stride, PixelClassifier classifier, int32_t pixelSize)
{
    int tolerant = 0;
    int limited = 0;
    int cell = 0;
    for (int row = 0; row < pattern.Height(); ++row) {
        const uint8_t* sample = window + ptrdiff_t(row) * stride;
        for (int column = 0; column < pattern.Width(); ++column, ++cell, sample += pixelSize) {
            if (classifier(*sample) == pattern.Cell(cell))
                continue;
            switch (mask.Class(cell)) {
            case 0:
                // Reaching the limit already rejects, so a limit of 3 lets two mismatches through.
                if (++tolerant >= mask.TolerantLimit())
                    return 0;
                break;
            case 1:
                if (++limited >= mask.LimitedLimit())
                    return 0;
                break;
            default:
                return 0;
            }
        }
    }
    // Limited mismatches are not charged: base 31 with two tolerant and one limited mismatch
    // scores 29.
    return mask.ScoreBase() - tolerant;
}

DetectorPoint FindTemplate(const ReducedImage& image, const TemplateSearch& search)
{
    const int32_t pw = search.pattern.Width();
    const int32_t ph = search.pattern.Height();
    const int32_t channel = image.bytesPerPixel == 3 ? search.channel : 0;
    // With rowOffset 0 and a 7-row template the first bottom row is 8, and the window covers rows
    // 2 to 8.
    const int32_t firstBottom = search.rowOffset + ph + 1;
    if (!image.bits || firstBottom >= image.height || search.rowOffset + 2 < 1)
        return {kNotFound, kNotFound};
    for (int32_t p = 0; p <= search.rowCount; ++p) {
        const int32_t bottom = firstBottom + p;
        if (bottom >= image.height)
            break;
        for (int32_t q = 0; q <= search.columnCount; ++q) {
            const int32_t left = search.startColumn + q;
            if (left >= image.width - pw)
                break;
            if (left < 0)
                continue;
            const uint8_t* window = image.Pixel(left, bottom) + channel;
            const int score = MatchTemplate(window, search.pattern, search.mask, image.stride,
                                            search.classifier, image.bytesPerPixel);
            // A 7 x 7 hit at left 10, bottom 20 is reported as (14, 17).
            if (score >= search.mask.MinimumScore())
                return {left + pw / 2 + 1, bottom - ph / 2};
        }
    }
    return {kNotFound, kNotFound};
}
