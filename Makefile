# SPDX-License-Identifier: MIT
# Entry points; CMake (Ninja) does the building and ctest runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 300
SIZE ?= 1G

.PHONY: all build check run package test deps bench sanitize tsan fuzz lint format clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The quick loop: builds, then runs every ctest test of the build tree, JOBS
# at a time.
check: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Appends the bundled sample text to $(BUILD)/sample-out.txt, made anew on
# each run, and shows what the file then holds. On a terminal apnd first
# shows its heading and waits for a key: any key appends, Esc ends it.
RUN_OUT ?= $(BUILD)/sample-out.txt
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target apnd -j $(JOBS)
	@rm -f $(RUN_OUT)
	@if [ -t 0 ]; then echo "make run: apnd waits for a key: any key appends samples/sample.txt, Esc ends it"; fi
	@status=0; $(BUILD)/src/apnd samples/sample.txt $(RUN_OUT) || status=$$?; \
	[ -t 1 ] || echo; \
	if [ $$status -ne 0 ]; then echo "make run: apnd ended with status $$status"; exit $$status; fi; \
	echo "make run: $(RUN_OUT) holds $$(wc -c <$(RUN_OUT)) bytes (od -c):"; \
	od -c $(RUN_OUT)

# The Debian packages, $(BUILD)/apnd_VERSION_ARCH.deb (the command) and
# $(BUILD)/libsubprog-dev_VERSION_ARCH.deb (the library's development files),
# made by CPack in a tree of its own (build-package/: prefix /usr, no tests);
# scripts/package.sh check also tests them (the `package` stage of make test).
package:
	BUILD=$(BUILD) JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/package.sh

deps:
	scripts/install-deps.sh

# Every stage in turn (scripts/test.sh: deps, build, ctest, package, sanitize,
# tsan, fuzz, lint, clang, aarch64), each quiet when it passes and with its
# log when it fails; ends on "test: N passed, M failed". Logs in build-logs/.
test:
	BUILD=$(BUILD) JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/test.sh

# Throughput of the append against cat and the naive baseline on corpora of
# SIZE bytes each (K, M, G: powers of 1024; bench/corpus/, made when missing),
# a 1 KiB append and start-up time; many appends at once against cat; the
# console's six drawing workloads against ncurses and a printf hello's
# start-up; prints the tables (bench/README.md). Builds in build-bench/.
# E.g. make bench SIZE=256M ROUNDS=9.
ROUNDS ?= 9
bench:
	scripts/install-deps.sh --bench
	cmake -S . -B build-bench -G Ninja -DAPND_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target apnd naive_tool corpus_tool trivial_tool copysize_tool textmode_bench console_workload_subprog console_workload_core console_workload_ncurses console_workload_termbox hello_subprog hello_core hello_plain hello_plain_iostream
	bench/compare.sh build-bench $(SIZE)
	/usr/bin/python3 bench/many_runs.py build-bench $(ROUNDS)
	/usr/bin/python3 bench/console_bench.py build-bench $(ROUNDS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/).
sanitize: deps
	JOBS=$(JOBS) scripts/sanitize.sh

# The copy's unit tests under ThreadSanitizer (build-tsan/).
tsan: deps
	JOBS=$(JOBS) scripts/tsan.sh

# Every libFuzzer target at once for FUZZ_SECONDS (build-fuzz/), e.g.
# make fuzz FUZZ_SECONDS=3600.
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)

# clang-tidy, cppcheck and the clang-format check; none may find anything.
lint: deps
	JOBS=$(JOBS) scripts/lint.sh

# Rewrites the project's C++ files in the checked-in format.
format:
	scripts/lint.sh reformat

# Every build tree, the logs, and what the fuzzing and the benchmarks made.
clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-lint build-bench build-clang build-aarch64 build-package build-logs fuzz/corpus-run bench/corpus
