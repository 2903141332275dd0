# make run   installs what is missing, builds, and starts kelm on a scratch copy
#            of the sample data disk (run-disk/, outside the build directory,
#            so `make clean` keeps it; only `make reset-disk` throws it away).
# make test  installs what is missing, builds, and runs every test.
# make test-asan  the same in a sanitizer build (build-asan).
# make install  installs the programs, their manual pages and the sample
#            files under PREFIX (default /usr/local), below DESTDIR if given.
# make deb   builds a Debian package of the same files (build/*.deb).
# make build-clang  builds everything with Clang in build-clang, every
#            warning an error (CI runs it beside make test's GCC build).
# make lint  checks the sources against .clang-format and .clang-tidy.
# make fuzz  builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in
#            build-fuzz and runs each for FUZZ_RUNS executions (all at once).
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CLANG_BUILD ?= build-clang
# Built only on request: the benchmarks and the soak.
EXTRA_TARGETS = bench check_bench plot_bench stream_rss editor_load_rss dnc_soak
# Extra options for the first configure of $(BUILD), e.g. -DNCW_WERROR=ON.
CMAKE_ARGS ?=
FUZZ_RUNS ?= 10000000
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
ASAN_FLAGS = -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined -fno-omit-frame-pointer
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
RUN_DISK ?= run-disk

.PHONY: all deps build build-clang lint run run-dnc run-shop run-disk-ready test test-asan bench soak soak-shop fuzz reset-disk clean install deb

all: build

deps:
	@tools/install-deps

build: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS); fi
	cmake --build $(BUILD) -j $(JOBS)

# Everything, the benchmarks and the soak too; the build's own check that a
# dropped result fails runs here with Clang as well.
build-clang: deps
	@if [ ! -f $(CLANG_BUILD)/CMakeCache.txt ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DNCW_WERROR=ON; fi
	cmake --build $(CLANG_BUILD) -j $(JOBS) --target all $(EXTRA_TARGETS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -R '^Build\.'

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: build
	cd $(BUILD) && cpack -G DEB

# The scratch disk is made once from sample/disk and kept between runs, so
# programs stored there survive; `make reset-disk` starts it afresh.
# A disk from an older tree in $(BUILD)/run-disk is moved here, not replaced.
run-disk-ready:
	@if [ ! -d $(RUN_DISK) ]; then \
	  if [ -d $(BUILD)/run-disk ]; then mv $(BUILD)/run-disk $(RUN_DISK); \
	  else cp -r sample/disk $(RUN_DISK); fi; fi

run: build run-disk-ready
	cd $(RUN_DISK) && $(CURDIR)/$(BUILD)/bin/kelm

# torval on the port-controller simulator with three sample machines
# (sample/portsim), in the same scratch disk as `make run`.
run-dnc: build run-disk-ready
	BUILD=$(BUILD) RUN_DISK=$(RUN_DISK) tools/run-dnc

# Two torval hosts and a kelm on one GlusterFS volume (as root), to try the
# shared data disk of a shop by hand; see tools/run-shop.
run-shop: build
	BUILD=$(BUILD) tools/run-shop

# The 100-machine shop (as root): 13 torval hosts of 8 scripted machines and
# kelm on a replica-3 GlusterFS volume, a brick killed and started again,
# for SOAK_MINUTES (10) minutes; see tools/soak-shop.
SOAK_MINUTES ?= 10
SOAK_HOSTS ?= 13
soak-shop: build
	tools/soak-shop --build $(BUILD) --hosts $(SOAK_HOSTS) --minutes $(SOAK_MINUTES)

reset-disk:
	rm -rf $(RUN_DISK)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again in a build with AddressSanitizer and UndefinedBehavior-
# Sanitizer (build-asan); a test labelled `slow` is left out.
test-asan: deps
	@if [ ! -f $(ASAN_BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNCW_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(ASAN_FLAGS)"; fi
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE slow

# Each benchmark runs in a process of its own, so its peak memory is its own.
bench: build
	cmake --build $(BUILD) --target $(filter-out dnc_soak,$(EXTRA_TARGETS)) -j $(JOBS)
	$(BUILD)/bin/bench
	$(BUILD)/bin/check_bench --benchmark_filter=BM_TestBlocks
	$(BUILD)/bin/check_bench --benchmark_filter=BM_CheckRunLoop
	$(BUILD)/bin/plot_bench
	$(BUILD)/bin/stream_rss
	$(BUILD)/bin/editor_load_rss
	bench/serve.sh $(BUILD)

# The DNC host under 8 machines x 10,000 requests, on the test clock.
soak: build
	cmake --build $(BUILD) --target dnc_soak -j $(JOBS)
	$(BUILD)/tests/dnc_soak

# clang-tidy reads the compile commands of $(BUILD).
lint: build
	LINT_JOBS=$(JOBS) tools/lint $(BUILD)

# FUZZ_TARGETS="load keys" runs only those.
fuzz: deps
	@tools/install-fuzz-deps
	@if [ ! -f $(FUZZ_BUILD)/CMakeCache.txt ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DNCW_FUZZING=ON -DNCW_TESTS=OFF -DNCW_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"; fi
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	tools/run-fuzz $(FUZZ_BUILD) $(FUZZ_RUNS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD)
