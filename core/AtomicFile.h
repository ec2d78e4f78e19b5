// SPDX-License-Identifier: MIT
// Whole-file replacement lives with the other operating-system services in platform/.
#pragma once

#include "platform/AtomicFile.h"
