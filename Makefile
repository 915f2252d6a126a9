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

# Options: DPI=150 MODE=color|gray|lineart OUT=./scans GLASS=picture.bmp
scan: build
	@bash tools/scan.sh $(BUILD) $(if $(DPI),--dpi $(DPI)) $(if $(MODE),--mode $(MODE)) $(if $(OUT),--out $(OUT)) $(if $(GLASS),--glass $(GLASS))

bench: build
	@bash tools/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
