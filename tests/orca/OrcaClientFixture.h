// SPDX-License-Identifier: MIT
// A request layer talking to a scripted loopback server in a temporary installation folder.
#pragma once

#include "core/Settings.h"
#include "orca/OrcaClient.h"

#include "ScriptedHttpServer.h"
#include "TempHome.h"

#include <gtest/gtest.h>

class OrcaClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", "2").ok()); // on-premises without an address: the URL is used
        client.setUrl(server.baseUrl());
        client.setCredentials(" ormaster ", "key");
        client.retryWaitMs = 1;
    }

    TempHome home;
    ScriptedHttpServer server;
    OrcaClient client;
};
