# Facetor: the two set-up commands and their friends.
#   make run    install what is missing, build, start the windowed program
#   make test   install what is missing, build, run every test (windowed ones under Xvfb)
#   make bench  build and run the benchmarks (they print figures and never fail)
#   make clean  remove the build trees

BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup build run test bench clean tsan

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

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-tsan $(BUILD)-asan
