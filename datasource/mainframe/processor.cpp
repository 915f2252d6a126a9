// The outside image-processing kit and program as the main frame uses them.
#include "processor.h"

#include "bindings/ipm.h"
#include "bindings/ipm_kit.h"

namespace {

constexpr uint16_t kKitClose = 1010;

} // namespace

bool ProcessorInstalled()
{
    return UIpm().IsInstalled();
}

void CloseProcessingKit()
{
    IpmKitCommand(kKitClose, nullptr);
}

int SetProcessorHostQuery(void* query)
{
    if (!query)
        return -1;
    UIpm ipm;
    ipm.SetHostCallback(reinterpret_cast<IpmHostQuery>(query));
    return ipm.GetHostMode();
}
