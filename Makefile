# Entry points; CMake (Ninja) does the building and ctest runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 300

.PHONY: all build run test deps bench sanitize fuzz lint format clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Appends the bundled sample text to a file under the build tree.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target apnd -j $(JOBS)
	$(BUILD)/src/apnd samples/sample.txt $(BUILD)/sample-out.txt

deps:
	scripts/install-deps.sh

test: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 </dev/null
	JOBS=$(JOBS) scripts/sanitize.sh
	JOBS=$(JOBS) scripts/fuzz.sh 20
	JOBS=$(JOBS) scripts/lint.sh
	JOBS=$(JOBS) scripts/clang.sh
	JOBS=$(JOBS) scripts/aarch64.sh

# Throughput of the append against cat and the naive baseline on 1 GiB
# corpora (bench/corpus/, made when missing), and start-up time; prints the
# table. Builds in build-bench/.
bench:
	scripts/install-deps.sh --bench
	cmake -S . -B build-bench -G Ninja -DAPND_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target apnd naive_tool corpus_tool trivial_tool copysize_tool textmode_bench
	bench/compare.sh build-bench

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/).
sanitize: deps
	JOBS=$(JOBS) scripts/sanitize.sh

# Every libFuzzer target for FUZZ_SECONDS each (build-fuzz/), e.g.
# make fuzz FUZZ_SECONDS=3600.
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)

# clang-tidy, cppcheck and the clang-format check; none may find anything.
lint: deps
	JOBS=$(JOBS) scripts/lint.sh

# Rewrites the project's C++ files in the checked-in format.
format:
	scripts/lint.sh reformat

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-lint build-clang build-aarch64 fuzz/corpus-run
