// Which processor paths the writers take.
#include "writer.h"

namespace {

int g_simdLevel = 2;   // 0: plain code, 1: up to SSE2, 2: up to SSSE3

#if defined(__i386__) || defined(__x86_64__)
#define VESK_CPU_SUPPORTS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)
#else
#define VESK_CPU_SUPPORTS(feature) false
#endif

} // namespace

bool HasSse2()
{
    static const bool has = VESK_CPU_SUPPORTS("sse2");
    return g_simdLevel >= 1 && has;
}

bool HasSsse3()
{
    static const bool has = VESK_CPU_SUPPORTS("ssse3");
    return g_simdLevel >= 2 && has;
}

void SetSimdLevel(int level)
{
    g_simdLevel = level;
}
