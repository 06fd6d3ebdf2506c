# Facetor: the two set-up commands and their friends.
#   make run    install what is missing, build, start the windowed program
#   make test   install what is missing, build, run every test (windowed ones
#               under Xvfb), then the sanitized and fuzz runs below once each
#               (make asan, make tsan, make fuzz with FUZZ_SECONDS=20)
#   make asan   a tree built with -fsanitize=address,undefined (build-asan):
#               the in-process tests, the programs' process tests and the
#               window's start-up stop
#   make tsan   a tree built with -fsanitize=thread (build-tsan): the
#               in-process tests of the threads, and both programs through
#               whole conversions
#   make fuzz   a fuzz tree built with clang++ -fsanitize=fuzzer (build-fuzz):
#               each fuzz target run for FUZZ_SECONDS seconds (60 by default)
#   make bench  build and run the benchmarks (they print figures and never fail)
#   make install  build, then install both programs, their man pages and the
#               desktop entry (PREFIX=/usr/local by default; DESTDIR as usual)
#   make clean  remove the build trees

BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
SANITIZED_TYPE = -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all setup build run test bench install clean asan tsan fuzz

all: build

setup:
	tools/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/facetor

# The ordinary tests first, then each sanitized tree and the fuzz tree once,
# one after the other (each takes the cores it is given).
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20

# Each tree is configured once; later runs build what changed and test.
$(BUILD)-asan/CMakeCache.txt:
	cmake -S . -B $(BUILD)-asan -DFACETOR_SANITIZE=address,undefined $(SANITIZED_TYPE) $(CMAKE_FLAGS)

asan: setup $(BUILD)-asan/CMakeCache.txt
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

$(BUILD)-tsan/CMakeCache.txt:
	cmake -S . -B $(BUILD)-tsan -DFACETOR_SANITIZE=thread $(SANITIZED_TYPE) $(CMAKE_FLAGS)

tsan: setup $(BUILD)-tsan/CMakeCache.txt
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS)

$(BUILD)-fuzz/CMakeCache.txt:
	cmake -S . -B $(BUILD)-fuzz -DFACETOR_SANITIZE=fuzzer -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DFACETOR_BUILD_DISPLAY=OFF $(SANITIZED_TYPE) $(CMAKE_FLAGS)

fuzz: setup $(BUILD)-fuzz/CMakeCache.txt
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	cd $(BUILD)-fuzz && FACETOR_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j $(JOBS)

bench: setup
	tools/setup --bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DFACETOR_BUILD_BENCH=ON -DFACETOR_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bench/run_all $(BUILD)-bench

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
