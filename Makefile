# The two set-up commands: `make run` and `make test`. Every target installs
# the Debian packages its work needs, and only those (scripts/install-deps.sh
# names the groups).
BUILD       ?= build
TEST_BUILD  ?= build-test
PLAIN_TEST_BUILD ?= build-test-plain
BENCH_BUILD ?= build-bench
PREFIX      ?= /usr/local
DESTDIR     ?=
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
DEPS        := scripts/install-deps.sh

.PHONY: all deps deps-test deps-bench deps-fuzz build run test bench install package \
        fuzz clean

all: build

deps:
	@$(DEPS) build
deps-test:
	@$(DEPS) build test
deps-bench:
	@$(DEPS) build bench
deps-fuzz:
	@$(DEPS) build fuzz

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEPLOUT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

# keplout's exit status tells how the dialogue ended (an error number, 130
# after Ctrl-C); it is shown in one line rather than as make's report of a
# failed recipe, which would read like a failed build.
run: build
	@cd examples && status=0 && ../$(BUILD)/keplout || status=$$?; \
	  if [ "$$status" -ne 0 ]; then echo "keplout ended with exit status $$status" >&2; fi

# The tests under the sanitizers, then the few that the sanitizers keep from
# running in a small build without them; every skipped test is named with why.
test: deps-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEPLOUT_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cmake -S . -B $(PLAIN_TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEPLOUT_UNSANITIZED_TESTS=ON
	cmake --build $(PLAIN_TEST_BUILD) -j $(JOBS) --target keplout_unsanitized_tests
	ctest --test-dir $(PLAIN_TEST_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)
	@scripts/skipped-tests.sh $(TEST_BUILD) $(PLAIN_TEST_BUILD)

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKEPLOUT_TESTS=OFF -DKEPLOUT_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run.sh $(BENCH_BUILD)

# Stripped, with the manual page gzipped; DESTDIR=dir stages the files under
# dir (as a packager does), PREFIX is where they will live.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

package: build
	@$(DEPS) package
	cd $(BUILD) && cpack -G DEB

fuzz: deps-fuzz
	scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PLAIN_TEST_BUILD) $(BENCH_BUILD)
