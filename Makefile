# Quick start: `make scan` and `make test`. Both install what is missing.
BUILD ?= build
CMAKE_FLAGS = -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake -DCMAKE_BUILD_TYPE=Release

.PHONY: deps configure build test scan bench fuzz clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD)

test: build
	@bash tools/run-tests.sh $(BUILD)

# Options: TRANSPORT=aspi|sti|usd|network|isa|pci|usb DPI=150 MODE=color|gray|lineart OUT=./scans GLASS=picture.bmp UI=1
scan: build
	@bash tools/scan.sh $(BUILD) $(if $(TRANSPORT),--transport $(TRANSPORT)) $(if $(DPI),--dpi $(DPI)) $(if $(MODE),--mode $(MODE)) $(if $(OUT),--out $(OUT)) $(if $(GLASS),--glass $(GLASS)) $(if $(filter 1,$(UI)),--ui)

bench: build
	@bash tools/run-bench.sh $(BUILD)

# Seeded mutation fuzzing of every interface that takes outside input, for
# FUZZ_TIME seconds per target (default 600) from seed FUZZ_SEED (default 1).
fuzz: build
	@bash tools/fuzz/run-fuzz.sh $(BUILD) $(or $(FUZZ_TIME),600) $(or $(FUZZ_SEED),1) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD)
