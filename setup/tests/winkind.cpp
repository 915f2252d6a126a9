// Answers the setup's Windows kind as its exit code, for the tests that run
// it as each Windows version Wine can pretend to be.
#include "setup.h"

int main()
{
    return GetWindowsKind();
}
