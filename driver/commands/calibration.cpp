// Calibration is not built yet: a scanner that asks for it cannot scan.
#include "calibration.h"

#include "../api/driver_state.h"

int CalibrateByDriver(int32_t handle, uint8_t rangeByte)
{
    g_error.detailStep = 2;
    return UD_REFUSED;
}
