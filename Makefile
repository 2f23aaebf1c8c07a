# Entry points; CMake (Ninja) does the building and ctest runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build run test deps bench fuzz lint clean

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

clean:
	rm -rf $(BUILD)
