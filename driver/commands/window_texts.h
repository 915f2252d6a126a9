// Debug texts about the SET WINDOW data ([DefineWindow] and [Scan]
// SaveRawData switches of the debug ini), written to the debug log.
#pragma once

#include <cstdint>

// After the data is built: scan range, resolutions, descriptor length,
// highlight and shadow, start density.
void ShowWindowTexts(const uint8_t* data, uint32_t length);

// After a successful SET WINDOW: the window in device terms.
void ShowRawDataWindow(const uint8_t* data);
