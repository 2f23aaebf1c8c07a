#include "platform/fpenv.hpp"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/process.hpp"
#include "platform/sysio.hpp"

namespace subprog::platform {
namespace {

// ---------------------------------------------------------------------------
// Control words
// ---------------------------------------------------------------------------

// Exception bits, in the same positions in the x87 status and control words
// and in the low bits of MXCSR (flags) and, shifted by 7, its masks.
constexpr unsigned kInvalid = 0x01;
constexpr unsigned kDenormal = 0x02;
constexpr unsigned kZeroDivide = 0x04;
constexpr unsigned kOverflow = 0x08;
constexpr unsigned kUnderflow = 0x10;
constexpr unsigned kInexact = 0x20;
constexpr unsigned kAllExceptions = 0x3F;

// x87 control word inside the guard:
//   bits 0-5  masks: invalid, zero-divide and overflow clear (trapped);
//             denormal, underflow and inexact set (not trapped)
//   bit  6    reserved, reads as 1
//   bits 8-9  precision control 11: 64-bit significand
//   bits 10-11 rounding control 00: to nearest, ties to even
constexpr unsigned short kGuardX87Control = 0x0300 | 0x0040 | kDenormal | kUnderflow | kInexact;

// MXCSR inside the guard:
//   bits 0-5   flags clear
//   bit  6     DAZ clear: subnormal operands are used as they are
//   bits 7-12  masks: invalid, zero-divide and overflow clear (trapped)
//   bits 13-14 rounding to nearest
//   bit  15    FTZ clear: results underflow gradually
constexpr unsigned kGuardMxcsr = (kDenormal | kUnderflow | kInexact) << 7;

// Flag bits of the x87 status word that fnclex clears: the six exception
// flags, stack fault (0x40) and the error summary (0x80).
constexpr unsigned short kX87StatusFlags = 0x00FF;

// The environment fnstenv stores and fldenv loads in 32-bit protected mode
// layout (28 bytes): control, status and tag words each in a 32-bit slot.
struct x87_env {
  unsigned int control;
  unsigned int status;
  unsigned int tag;
  unsigned int rest[4];
};

// ---------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------

// Writes `text` to standard error; async-signal-safe. Nothing can be done
// about a failure on the way out, so it is given up.
void write_stderr(const char* text) noexcept {
  (void)signal_safe_write_full(2, text, std::strlen(text));
}

// The pending, unmasked exceptions at the moment of the trap, in x87 bit
// positions, from the state the kernel saved for the handler: the x87 status
// word for a floating-point error (#MF, trap 16), MXCSR for a SIMD one (#XM,
// trap 19). Zero when the trap was neither (integer division, kill).
unsigned trapped_bits(const ucontext_t* context) noexcept {
  constexpr long kTrapX87 = 16;
  constexpr long kTrapSimd = 19;
  const auto* fpu = context->uc_mcontext.fpregs;
  if (fpu == nullptr) return 0;
  long trap = context->uc_mcontext.gregs[REG_TRAPNO];
  if (trap == kTrapX87) {
    return fpu->swd & ~fpu->cwd & kAllExceptions;
  }
  if (trap == kTrapSimd) {
    unsigned flags = fpu->mxcsr & kAllExceptions;
    unsigned masks = (fpu->mxcsr >> 7) & kAllExceptions;
    return flags & ~masks;
  }
  return 0;
}

// The kind from si_code, for traps whose saved state says nothing. An
// integer division by zero is not the library's (its integer arithmetic
// never divides): it ends the program as it would without this handler.
const char* kind_from_code(int code) noexcept {
  switch (code) {
    case FPE_FLTINV:
      return "Domain";
    case FPE_FLTDIV:
      return "Divide by 0";
    case FPE_FLTOVF:
      return "Overflow";
    default:
      return nullptr;
  }
}

void on_sigfpe(int sig, siginfo_t* info, void* context) noexcept {
  // A code of zero or less marks a signal sent by a process (kill, raise,
  // sigqueue), which carries no arithmetic fault and no meaningful state.
  const char* kind = nullptr;
  if (info->si_code > 0) {
    kind = fp_error_kind(trapped_bits(static_cast<const ucontext_t*>(context)));
    if (kind == nullptr) kind = kind_from_code(info->si_code);
  }
  if (kind == nullptr) {
    // Not an arithmetic fault (a SIGFPE sent by another process): end as
    // the signal would have ended the program without this handler.
    run_emergency();
    die_by_signal(sig);
  }
  run_emergency();
  write_stderr("Floating point error: ");
  write_stderr(kind);
  write_stderr(".\n");
  write_stderr("Abnormal program termination\r\n");
  _exit(3);
}

// An alternate stack for the handler, used when the thread that installs it
// has none of its own yet.
alignas(16) char alternate_stack[64 * 1024];

bool install_handler() noexcept {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = on_sigfpe;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Register access
// ---------------------------------------------------------------------------

unsigned short read_x87_control() noexcept {
  unsigned short control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

unsigned short read_x87_status() noexcept {
  unsigned short status;
  asm volatile("fnstsw %0" : "=m"(status));
  return status;
}

void write_x87_control(unsigned short control) noexcept {
  asm volatile("fldcw %0" : : "m"(control) : "memory");
}

unsigned read_mxcsr() noexcept {
  unsigned mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  return mxcsr;
}

void write_mxcsr(unsigned mxcsr) noexcept { asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory"); }

// Guards alive on this thread.
thread_local int guard_depth = 0;

}  // namespace

const char* fp_error_kind(unsigned bits) noexcept {
  if (bits & kInvalid) return "Domain";
  if (bits & kDenormal) return "Denormal";
  if (bits & kZeroDivide) return "Divide by 0";
  if (bits & kOverflow) return "Overflow";
  return nullptr;
}

fp_guard::fp_guard() noexcept {
  static const bool installed = install_handler();
  (void)installed;

  // Changing the x87 exception masks costs far more than the rest of the
  // guard (bench/fpenv_bench on an AMD EPYC: 148 ns for the two loads of the
  // control word, 227 ns for the whole guard, 1.3 ns for two loads that
  // change the precision only), so an inner guard does nothing.
  nested_ = guard_depth++ > 0;
  if (nested_) return;

  // Step 1: keep the caller's settings and flags.
  saved_x87_control_ = read_x87_control();
  saved_x87_status_ = read_x87_status();
  saved_mxcsr_ = read_mxcsr();

  // Step 2: clear the caller's flags, so that an exception the caller left
  // masked and pending does not fire once it is unmasked here.
  asm volatile("fnclex" : : : "memory");

  // Step 3: extended precision, nearest, the three traps.
  write_x87_control(kGuardX87Control);
  write_mxcsr(kGuardMxcsr);
}

fp_guard::~fp_guard() {
  --guard_depth;
  if (nested_) return;

  // Step 1: an x87 exception raised by the last instruction is delivered at
  // the next waiting one; make it fire here, under the guard's masks.
  asm volatile("fwait" : : : "memory");

  // Step 2: the caller's MXCSR, flags included.
  write_mxcsr(saved_mxcsr_);

  // Step 3: the caller's x87 control word, and its flags: cleared when the
  // caller had none (the common case, cheap), else loaded back through the
  // environment with the register stack left as it is now.
  if ((saved_x87_status_ & kX87StatusFlags) == 0) {
    asm volatile("fnclex" : : : "memory");
    write_x87_control(saved_x87_control_);
    return;
  }
  x87_env env;
  asm volatile("fnstenv %0" : "=m"(env) : : "memory");
  env.control = (env.control & 0xFFFF0000u) | saved_x87_control_;
  env.status = (env.status & ~static_cast<unsigned>(kX87StatusFlags)) |
               (saved_x87_status_ & kX87StatusFlags);
  asm volatile("fldenv %0" : : "m"(env) : "memory");
}

}  // namespace subprog::platform
