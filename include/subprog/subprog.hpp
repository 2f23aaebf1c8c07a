// SPDX-License-Identifier: MIT
// The whole routine library.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <subprog/command.hpp>
#include <subprog/console.hpp>
#include <subprog/filetest.hpp>
#include <subprog/fstream.hpp>
#include <subprog/gr_txt.hpp>
#include <subprog/grad.hpp>
#include <subprog/numeric.hpp>
#include <subprog/pause.hpp>
#include <subprog/random.hpp>
#include <subprog/txt.hpp>

#endif  // __cplusplus >= 202002L
