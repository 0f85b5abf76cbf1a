#pragma once
// libcurl's global set-up once per test process, before any test thread starts, as
// the entry point does it for the console.

#include <gtest/gtest.h>

#include "web/ConnWebService.h"

class CurlEnvironment : public testing::Environment
{
public:
    void SetUp() override { ASSERT_EQ(0, CConnWebService::GlobalInit()); }
    void TearDown() override { CConnWebService::GlobalCleanup(); }
};

inline testing::Environment* const g_curlEnvironment = testing::AddGlobalTestEnvironment(new CurlEnvironment);
