// Records of a SET_PARAMETER request for the driver's tests.
#pragma once

#include <cstdint>

#include "../kemra32.h"

// A complete, valid-looking parameter request for SET_PARAMETER.
struct ParameterRecords {
    ParameterRecords()
    {
        parameters.size = sizeof parameters;
        options.size = sizeof options;
        request.size = sizeof request;
        request.gamma = 1000;
        request.parameters = &parameters;
        request.options = &options;
    }
    UdScanParameters parameters = {};
    UdScanOptions options = {};
    UdParameterRequest request = {};
};

// A gray 8-bit, 300 dpi, one-inch window that every check accepts; tests
// change the fields their case is about.
struct ScanRecords : ParameterRecords {
    ScanRecords()
    {
        parameters.lens = 1;
        parameters.composition = 2;
        parameters.bitsPerSample = 8;
        parameters.xResolution = 300;
        parameters.yResolution = 300;
        parameters.right = 1199;
        parameters.bottom = 1199;
        parameters.speed = 1;
        parameters.largestTone = 255;
        parameters.contrast = 128;
        parameters.brightness = 128;
        for (uint16_t* pair : {&parameters.grayHighlight, &parameters.redHighlight, &parameters.greenHighlight,
                               &parameters.blueHighlight}) {
            pair[0] = 255;
            pair[1] = 0;
        }
        parameters.colourSequence = 1;
        parameters.scanMode = 2;
        parameters.windowFlag = 1;
    }
};

// The GET_IMAGE_SIZE request for the window of a scan-parameters record.
inline UdImageSizeRequest SizeRequestOf(const UdScanParameters& p)
{
    UdImageSizeRequest r = {sizeof r};
    r.selector = p.selector;
    r.composition = p.composition;
    r.bitsPerSample = p.bitsPerSample;
    r.alignment = p.lineAlignment;
    r.xResolution = p.xResolution;
    r.yResolution = p.yResolution;
    r.left = p.left;
    r.top = p.top;
    r.right = p.right;
    r.bottom = p.bottom;
    r.lens = p.lens;
    return r;
}
