// SPDX-License-Identifier: MIT
// What the local test servers need of their sockets beyond what cpp-httplib hands out.
#pragma once

#include <QString>

// Whether `host` is a loopback address (127.0.0.0/8 or ::1): the only addresses the test
// servers, which serve their data without real protection, may listen on.
bool isLoopbackAddress(const QString& host);

// The open descriptor of this process whose connection has these two port numbers (on
// loopback they identify it), or -1. A request handler does not see its socket otherwise.
int findSocket(int localPort, int remotePort);

// Ends the connection with a TCP reset instead of an orderly close, as a crashing server or a
// failing proxy would. The descriptor stays open for its owner, whose next write fails.
// False when there is no socket (fd < 0).
bool abortSocket(int fd);
