# make run   installs what is missing, builds, and starts kelm on a scratch copy
#            of the sample data disk (build/run-disk).
# make test  installs what is missing, builds, and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test bench reset-disk clean

all: build

deps:
	@tools/install-deps

build: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi
	cmake --build $(BUILD) -j $(JOBS)

# The scratch disk is made once from sample/disk and kept between runs, so
# programs stored there survive; `make reset-disk` starts it afresh.
run: build
	@if [ ! -d $(BUILD)/run-disk ]; then cp -r sample/disk $(BUILD)/run-disk; fi
	cd $(BUILD)/run-disk && $(CURDIR)/$(BUILD)/bin/kelm

reset-disk:
	rm -rf $(BUILD)/run-disk

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Each benchmark runs in a process of its own, so its peak memory is its own.
bench: build
	cmake --build $(BUILD) --target bench check_bench stream_rss -j $(JOBS)
	$(BUILD)/bin/bench
	$(BUILD)/bin/check_bench --benchmark_filter=BM_TestBlocks
	$(BUILD)/bin/check_bench --benchmark_filter=BM_CheckRunLoop
	$(BUILD)/bin/stream_rss

clean:
	rm -rf $(BUILD)
