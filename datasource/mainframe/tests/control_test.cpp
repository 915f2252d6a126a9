#include "control.h"
#include <gtest/gtest.h>
TEST(Control, Placeholder) { UControl c; EXPECT_EQ(c.operatorType, 1940); }
