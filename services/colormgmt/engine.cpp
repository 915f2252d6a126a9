#include "engine.h"

namespace qex {
namespace {

constexpr char kEngineFile[] = "SPROF32.DLL";

template <typename Fn>
bool Bind(HMODULE module, WORD ordinal, Fn& fn)
{
    fn = reinterpret_cast<Fn>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    return fn != nullptr;
}

bool Load(Engine& e)
{
    // Kept loaded for the life of the process: engine handles outlive calls.
    HMODULE m = LoadLibraryA(kEngineFile);
    if (!m)
        return false;
    bool ok = Bind(m, 120, e.sessionStart) && Bind(m, 121, e.sessionEnd) && Bind(m, 127, e.versionGet) &&
              Bind(m, 322, e.searchLocationFill) && Bind(m, 321, e.profileSearch) &&
              Bind(m, 204, e.profileClose) && Bind(m, 142, e.profileTextGet) &&
              Bind(m, 209, e.profileHeaderGet) && Bind(m, 223, e.transformPartMake) &&
              Bind(m, 243, e.transformCombine) && Bind(m, 225, e.transformFree) &&
              Bind(m, 227, e.transformSpaces) && Bind(m, 241, e.transformApply);
    if (!ok)
        FreeLibrary(m);
    return ok;
}

}  // namespace

const Engine* BindEngine()
{
    static Engine engine;
    static bool bound = false;
    if (!bound)
        bound = Load(engine);
    return bound ? &engine : nullptr;
}

}  // namespace qex
