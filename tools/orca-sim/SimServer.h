// SPDX-License-Identifier: MIT
// The HTTP(S) front of orca-sim: authentication, routing, faults, counters and control endpoints.
#pragma once

#include "FaultInjector.h"
#include "OrcaApi.h"
#include "SimOptions.h"
#include "SimStats.h"

#include <memory>

class DemoData;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class SimServer final {
public:
    SimServer(const SimOptions& options, const DemoData& data);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Creates the server and binds it (it listens from then on); returns false with an error text.
    bool bind(QString* error);
    int port() const { return m_port; }
    // Serves until stop() is called from another thread.
    bool run();
    void stop();

    FaultInjector& faults() { return m_faults; }

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void handleControl(const httplib::Request& req, httplib::Response& res);
    bool authorized(const httplib::Request& req) const;

    SimOptions m_options;
    OrcaApi m_api;
    FaultInjector m_faults;
    SimStats m_stats;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
};
