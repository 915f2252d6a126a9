// Scanner models as the data source tells them apart: a model id 0-35 from
// the product text of the scanner's identity block, and everything that hangs
// on it (names, model groups, default levels, tone curves, film presets).
#pragma once

#include <string>

inline constexpr int kModelUnknown = 35;
inline constexpr int kModelLensOffset = 25;

// The first row of the model table whose texts occur in the product text
// (case ignored); kModelUnknown when none does.
int ModelIdFromProduct(const char* product);

// The product text shown: trailing blanks removed, two whole texts renamed.
std::string ModelProductName(const char* product);
// The name shown for the model; the product name for ids without one.
std::string ModelDisplayName(int modelId, const char* product);

bool ModelHandlesDeviceChange(int modelId);
bool ModelIsLensOffsetModel(int modelId);
// Seconds to wait for readiness around a scan.
int ModelReadyTimeout(int modelId);
bool ModelHasAltSlideTray(int modelId);
bool ModelSupportsFilmHolders(int modelId);
// Models that can scan grouped frames as one hardware batch.
bool ModelIsBatchFrameModel(int modelId);
int ModelDefaultLineartBrightness(int modelId);
// Highlight, shadow and gamma x 100 for the document source (2 transparency).
void ModelDefaultLevels(int modelId, int source, int& highlight, int& shadow, int& gamma100);

// The model's tone curve entry; 0 for a channel other than 0-2; the level
// itself for a model without a curve.
int ModelToneCurveValue(int modelId, int level, int channel);

// Film makers of the negative presets.
enum FilmMaker : int { kFilmDefault = 0, kFilmAgfa, kFilmFuji, kFilmKodak, kFilmKonica };

// Highlight, shadow and gamma x 100 for red, green and blue of negative film.
// onHolder: the negative film holder rather than the transparency unit. An
// unknown maker on the holder leaves the outputs untouched.
void ModelFilmPresets(int modelId, int highlight[3], int shadow[3], int gamma100[3], int maker,
                      bool onHolder);
