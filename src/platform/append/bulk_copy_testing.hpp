// SPDX-License-Identifier: MIT
// Test entry point of the bulk copy: the thresholds of kWorkersByMachine,
// lowered so that tests of copy_text see workers on sources of a few
// blocks on a machine however loaded. The library itself never calls it.
#pragma once

#include <cstdint>

namespace subprog::platform {

// Workers from `from_blocks` blocks on (kWorkersFromBlocks by default),
// and, when `heed_the_load` is false, whatever else the machine is running.
void set_workers_policy_for_testing(std::uint64_t from_blocks, bool heed_the_load) noexcept;

}  // namespace subprog::platform
