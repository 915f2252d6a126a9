// For the scan-setting dialogs' tests: the shipped English texts loaded for
// each test, which is skipped without a display.
#pragma once

#include "local.h"
#include "wine_test_setup.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace scan_settings_test {

// The shipped English texts for the whole test.
class ShippedTexts : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ULocal::Clear();
        ASSERT_TRUE(ULocal().LoadFile(LocalKeyIdTable, (wine_test::ProgramFolder() + "velora40.loc").c_str()));
    }
    void TearDown() override { ULocal::Clear(); }
    static std::string Localised(int id) { return ULocal().Text(id); }
};

} // namespace scan_settings_test
