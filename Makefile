# The commands of the README. Each installs what is missing first.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all deps build test test-whole test-sanitize lint demo serve bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Each test binary in one process, whole, then shuffled and repeated (TEST_SEED sets the seed).
test-whole: build
	tools/run-test-binaries.sh $(BUILD)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON -DQUILL_BENCHMARKS=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# The layout (clang-format) and clang-tidy's checks; needs only a configured build.
lint: deps $(BUILD)/CMakeCache.txt
	JOBS=$(JOBS) tools/lint.sh $(BUILD)

demo: build
	tools/demo.sh $(BUILD)

serve: build
	tools/serve.sh $(BUILD)

bench: build
	tools/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
