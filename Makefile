# make run   install what is missing, build, open the workbench on a new plug-in
# make test  install what is missing, build, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run install package sanitize sanitize-thread fuzz bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@bash scripts/run-workbench $(BUILD)

install: build
	@cmake --install $(BUILD)

# A Debian package (build/tavi-workbench_VERSION_ARCH.deb), checked by installing it into
# a staging root: scripts/package-check.
package: build
	@bash scripts/package-check $(BUILD)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, or under
# ThreadSanitizer with the reports from inside Qt and GLib suppressed
# (scripts/tsan.supp says why each is there).
sanitize:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DTWB_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug"

sanitize-thread:
	@TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp die_after_fork=0 $(TSAN_OPTIONS)" \
	  $(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DTWB_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug"

# libFuzzer targets for a bounded time (SECONDS each, default 60); not part of `make test`.
fuzz: deps
	@bash scripts/fuzz

# Benchmarks, each printed as a ratio against a reference measured in the same run.
bench: build
	@bash scripts/bench $(BUILD)

clean:
	@rm -rf $(BUILD)
