// Which processor paths the writers take.
#include "writer.h"

namespace {

bool g_simdAllowed = true;

#if defined(__i386__) || defined(__x86_64__)
#define VESK_CPU_SUPPORTS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)
#else
#define VESK_CPU_SUPPORTS(feature) false
#endif

} // namespace

bool HasSse2()
{
    static const bool has = VESK_CPU_SUPPORTS("sse2");
    return g_simdAllowed && has;
}

bool HasSsse3()
{
    static const bool has = VESK_CPU_SUPPORTS("ssse3");
    return g_simdAllowed && has;
}

void SetSimdAllowed(bool allowed)
{
    g_simdAllowed = allowed;
}
