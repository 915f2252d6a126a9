// Resource numbers and ids of the job strip and its thumbnails.
#pragma once

// The thumbnail's layout (dialog units) and its items.
constexpr int kThumbnailTemplateId = 306;
constexpr int kThumbnailIndexItem = 3560;
constexpr int kThumbnailSizeItem = 3561;
constexpr int kThumbnailImageItem = 3562;
// The thumbnail's rounded frame, drawn over the texture.
constexpr int kThumbnailFrameBitmap = 744;
// The strip's scroll bar.
constexpr int kStripScrollBarId = 3207;
// Commands a double click on a thumbnail sends: the file output options of
// a job that scans to a file, the information of any other.
constexpr int kCmdJobFileOptions = 1224;
constexpr int kCmdJobInfo = 1225;
// Notification codes of the strip to its parent.
constexpr unsigned kStripClicked = 1;
constexpr unsigned kStripDoubleClicked = 2;
