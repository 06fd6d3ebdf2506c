# Facetor: the two set-up commands and their friends.
#   make run    install what is missing, build, start the windowed program
#   make test   install what is missing, build, run every test (windowed ones under Xvfb)
#   make bench  build and run the benchmarks (they print figures and never fail)
#   make tsan   build a ThreadSanitizer tree and run the in-process tests in it
#   make install  build, then install both programs, their man pages and the
#               desktop entry (PREFIX=/usr/local by default; DESTDIR as usual)
#   make clean  remove the build trees

BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup build run test bench install clean tsan

all: build

setup:
	tools/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/facetor

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: setup
	tools/setup --bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DFACETOR_BUILD_BENCH=ON -DFACETOR_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bench/run_all $(BUILD)-bench

# The in-process test programs under ThreadSanitizer: they run the threads of
# the runtime against each other (key ring, screen pages, frame slots, the
# conversion with its program thread). test_app is left out: its tests run
# child processes, deliver signals and fail allocations on purpose, which the
# sanitizer's own signal and allocator handling changes. A report fails the
# run (the sanitizer's exit status 66). The two programs themselves run
# under the sanitizer in make test (tests/tsan). TSAN_SKIP names tests too
# slow under the sanitizer to end within their own hang guards: the job
# counts against one job over pieces from 1 byte (the fault walk with four
# jobs still runs).
TSAN_TESTS = test_platform test_runtime test_files test_console test_converter test_display
TSAN_SKIP = ParallelDifferential.EveryJobCountAndPieceSizeGivesTheSameRun

tsan: setup
	cmake -S . -B $(BUILD)-tsan -DFACETOR_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACETOR_BUILD_DISPLAY=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS) --target $(TSAN_TESTS)
	cd $(BUILD)-tsan && for t in $(TSAN_TESTS); do echo "== $$t"; TSAN_OPTIONS=halt_on_error=1 ./$$t --gtest_brief=1 --gtest_filter=-$(TSAN_SKIP) || exit 1; done

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-tsan $(BUILD)-asan
