// SPDX-License-Identifier: MIT
// How Quorvel marks the Tolvane it starts when it hands back.
#pragma once

// Set to "1" in the environment of the Tolvane that Quorvel starts. That Tolvane removes it at
// once and does not hand over to Quorvel again in that start, even when [CALL] STATUS could
// not be written (a settings file that cannot be rewritten would otherwise let the two
// programs start each other forever).
inline constexpr char kStartedByQuorvelVariable[] = "TOLVANE_STARTED_BY_QUORVEL";
