// SPDX-License-Identifier: MIT
// A test suite that shares one orca-sim with the demo clinic, its date fixed to kDemoToday.
#pragma once

#include "OrcaSimProcess.h"

#include <QDate>

#include <gtest/gtest.h>

#include <memory>

// The demo data is laid out relative to the simulator's today; the suites that read it fix
// that day so their expectations hold on any calendar date.
inline const QDate kDemoToday(2025, 6, 18);

class DemoClinicSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<OrcaSimProcess>(QStringLiteral(ORCA_SIM_PATH));
        ASSERT_TRUE(s_sim->start({QStringLiteral("--today"), kDemoToday.toString(Qt::ISODate)}))
            << qPrintable(s_sim->errorText());
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    static OrcaSimProcess& sim() { return *s_sim; }

private:
    static inline std::unique_ptr<OrcaSimProcess> s_sim;
};
