# The two set-up commands: `make run` and `make test`.
BUILD      ?= build
TEST_BUILD ?= build-test
PLAIN_TEST_BUILD ?= build-test-plain
BENCH_BUILD ?= build-bench
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test bench install package fuzz clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEPLOUT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/keplout

# The tests under the sanitizers, then the few that the sanitizers keep from
# running in a small build without them; every skipped test is named with why.
test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEPLOUT_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cmake -S . -B $(PLAIN_TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEPLOUT_UNSANITIZED_TESTS=ON
	cmake --build $(PLAIN_TEST_BUILD) -j $(JOBS) --target keplout_unsanitized_tests
	ctest --test-dir $(PLAIN_TEST_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)
	@scripts/skipped-tests.sh $(TEST_BUILD) $(PLAIN_TEST_BUILD)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKEPLOUT_TESTS=OFF -DKEPLOUT_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run.sh $(BENCH_BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

fuzz: deps
	scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PLAIN_TEST_BUILD) $(BENCH_BUILD)
