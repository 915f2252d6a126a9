# Quick start: `make scan` and `make test`. Both install what is missing.
BUILD ?= build
CMAKE_FLAGS = -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake -DCMAKE_BUILD_TYPE=Release

.PHONY: deps configure build test scan bench clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD)

test: build
	@bash tools/run-tests.sh $(BUILD)

scan: build
	@echo "make scan: scanning is not built yet"; exit 1

bench: build
	@bash tools/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
