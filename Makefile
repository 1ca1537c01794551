# kalmir: the two commands a newcomer needs, and a few more.
#   make run   installs what building and running needs, builds, builds the demo issue, starts the reader on it
#   make test  installs the test tools too, then the whole suite, the suite under ASan + UBSan, the web test
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# The build's own makes say nothing of the folders they enter and leave; errors still show.
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DKALMIR_WERROR=ON
endif
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

.PHONY: all deps deps-run configure build issue run test test-native test-asan package clean

all: build

# The test set of scripts/install-deps (the run set and the test, package and web tools).
deps:
	@scripts/install-deps test

# The run set only: what building and running the reader needs.
deps-run:
	@scripts/install-deps run

configure: deps
	@cmake -S . -B $(BUILD) -DKALMIR_BUILD_TESTS=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

issue: build
	@scripts/build-issue $(BUILD)

# The suite is built too when its tools are there already; make run installs none of them.
RUN_TESTS = $(shell [ -f /usr/include/gtest/gtest.h ] && [ -f /usr/include/gmock/gmock.h ] && echo ON || echo OFF)

run: deps-run
	@cmake -S . -B $(BUILD) -DKALMIR_BUILD_TESTS=$(RUN_TESTS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/build-issue $(BUILD)
	cd $(BUILD)/issue && ../bin/kalmir

test: test-native test-asan test-web

test-native: issue
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite once more with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKALMIR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@scripts/build-issue $(ASAN_BUILD)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The Debian package (CPack) in $(BUILD)/package; README.md says how to install it.
package: issue
	@cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# ---- the reader in a web browser (docs/WEB.md) ------------------------------------------
#   make web        builds $(BUILD)/web: the page, kalmir.js, kalmir.wasm and the demo issue
#   make serve-web  serves it on http://127.0.0.1:$(WEB_PORT)/ for a look
#   make test-web   the browser test in headless Chromium (make test runs it last)
WEB_BUILD ?= $(BUILD)/web-build
WEB_SITE ?= $(BUILD)/web
WEB_PORT ?= 8080
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: web serve-web test-web

web: issue
	@$(WEB_ENV) emcmake cmake -S web -B $(WEB_BUILD) $(CMAKE_FLAGS) -DKALMIR_WEB_OUTPUT=$(abspath $(WEB_SITE)) \
		-DKALMIR_WEB_ISSUE=$(abspath $(BUILD))/issue >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_SITE)

test-web: web
	tests/web/run-browser-test $(WEB_SITE) $(BUILD)/web-test
	tests/web/run-export-search-test $(BUILD)
	tests/web/run-text-layer-test $(BUILD)

# ---- reliability (docs/ROBUSTNESS.md) ---------------------------------------------------
#   make fuzz       every fuzz target for FUZZ_SECONDS (default 60) each, with clang + libFuzzer
#   make check-all  make test, then make fuzz, then the soak run under the sanitizers
FUZZ_SECONDS ?= 60

.PHONY: fuzz check-all

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_BUILD=build-fuzz scripts/fuzz

check-all: test fuzz
	scripts/soak $(ASAN_BUILD)

# ---- benchmarks and measurements (docs/PERFORMANCE.md) ---------------------------------
#   make bench           Release build with the benchmarks in $(BENCH_BUILD), the demo issue built
#                        there, every benchmark run $(BENCH_REPETITIONS) times, the table of goals
#   make measure         bench, then scripts/measure-startup, -idle, -export and -latency on it,
#                        their outputs in $(BENCH_BUILD)/measure, and the table of docs/PERFORMANCE.md
#                        written from them (scripts/write-performance-table)
BENCH_BUILD ?= build-bench
BENCH_REPETITIONS ?= 3
MEASURE_IDLE_SECONDS ?= 30
MEASURE = $(BENCH_BUILD)/measure

.PHONY: bench measure

bench: deps
	@cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DKALMIR_BUILD_BENCH=ON -DKALMIR_BUILD_TESTS=OFF \
		-DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/build-issue $(BENCH_BUILD) >/dev/null
	@mkdir -p $(MEASURE)
	@cat /proc/loadavg >$(MEASURE)/load.txt
	$(BENCH_BUILD)/bin/kalmir_bench --brief --benchmark_repetitions=$(BENCH_REPETITIONS) \
		--benchmark_report_aggregates_only=true | tee $(MEASURE)/bench.txt

measure: bench
	scripts/measure-startup $(BENCH_BUILD) | tee $(MEASURE)/startup.txt
	scripts/measure-idle $(BENCH_BUILD) --seconds $(MEASURE_IDLE_SECONDS) | tee $(MEASURE)/idle.txt
	scripts/measure-export $(BENCH_BUILD) --copies "1 10" | tee $(MEASURE)/export.txt
	scripts/measure-latency $(BENCH_BUILD) | tee $(MEASURE)/latency.txt
	scripts/write-performance-table $(MEASURE)
