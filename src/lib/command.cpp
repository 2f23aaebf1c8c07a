// SPDX-License-Identifier: MIT
// A command's own start-up settings and its failure line, on the platform's
// system layer.
#include <errno.h>

#include <subprog/command.hpp>

#include "sys/process.hpp"
#include "sys/report.hpp"
#include "sys/signals.hpp"
#include "terminal/console.hpp"
#include "terminal/console_descriptors.hpp"

namespace subprog {

void open_closed_standard_descriptors() noexcept { platform::open_closed_standard_descriptors(); }

void pass_own_write_signals() noexcept { platform::pass_own_write_signals(); }

void keys_from_terminal_only() noexcept { platform::console_keys_from_terminal_only(); }

void report_failure(std::string_view name, std::string_view reason) noexcept {
  platform::report_line line;
  line.text(program_invocation_short_name).text(": ").name(name).text(": ").text(reason);
  // After what the console holds, so that the line follows its drawing.
  const std::string_view text = line.finished();
  platform::console_write_error_line(text.data(), text.size());
}

}  // namespace subprog
