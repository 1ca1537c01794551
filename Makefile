# kalmir: the two commands a newcomer needs, and a few more.
#   make run   installs what is missing, builds, builds the demo issue, starts the reader on it
#   make test  the same set-up, then the whole suite
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DKALMIR_WERROR=ON
endif

.PHONY: all deps configure build issue run test clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

issue: build
	@if [ -x scripts/build-issue ]; then scripts/build-issue $(BUILD); fi

run: issue
	cd $(BUILD)/issue 2>/dev/null || mkdir -p $(BUILD)/issue; cd $(BUILD)/issue && ../bin/kalmir

test: issue
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
