// Tests drive the test data source through the stand-in source manager, as a host.
#pragma once

#include "test_source.h"
#include "twain_host.h"

#include <gtest/gtest.h>

extern TestSourceControl control;

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the test source as a host with these identity texts.
    void Open(const char* manufacturer = "Vesk Test", const char* family = "Test", const char* product = "Test Host");
    // Brings the open source to TWAIN state 4, 5 or 6.
    void ReachState(int state);
    int State();
    DSENTRYPROC SourceEntry();

    TwainHost host;
};
