// SET_PARAMETER's checks (declared with the other set-up steps in
// device_model.h) and what they leave for the read pipeline.
#pragma once

// This scan runs at 12 bits for a deeper request (extended-depth emulation).
extern bool g_depthEmulated;
