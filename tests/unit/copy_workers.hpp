// SPDX-License-Identifier: MIT
// The bulk copy's worker threads, as the process's task list shows them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "append/bulk_copy.hpp"

namespace copy_workers {

// The copy's workers now alive, known by their name.
inline std::size_t alive() {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == subprog::platform::kWorkerName) ++n;
  }
  return n;
}

}  // namespace copy_workers
