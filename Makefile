# The commands of the README. Each installs what is missing first.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc)

.PHONY: all deps build programs test test-hosts test-whole test-sanitize lint fuzz-build test-clang fuzz demo serve serve-web bench deb test-deb screenshots clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# The three programs, the books and the display files, without the tests.
programs: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target quillery quillview quillpress books display_files

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Nodes on two hosts over GlusterFS, in network namespaces of this machine (as root; skipped
# with a line saying why when it cannot run, failed instead under CI=true): installs GlusterFS,
# serves and mounts a volume, runs callers and whole visits across the hosts and the
# reading-place benchmark across them, and takes it all down again.
test-hosts: build
	tools/test-hosts.sh $(BUILD)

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

# The whole tree built with clang, the fuzzers among it, everything under both sanitizers.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

test-clang: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j$(JOBS)

# Every fuzzer at once, each for FUZZ_SECONDS.
fuzz: fuzz-build
	tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: programs
	tools/demo.sh $(BUILD)

serve: programs
	tools/serve.sh $(BUILD)

serve-web: programs
	cmake --build $(BUILD) -j$(JOBS) --target web_page
	tools/serve-web.sh $(BUILD)

bench: build
	tools/run-benchmarks.sh $(BUILD)

# A Debian package: the programs, books and display files in /usr/lib/quillery, links in
# /usr/games, the manual pages, and the README, a sample DOOR.SYS and contrib/ in
# /usr/share/doc/quillery. Install it with: apt-get install ./quillery_*.deb
deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILL_TESTS=OFF \
	  -DQUILL_BENCHMARKS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DQUILL_PROGRAM_DIR=lib/quillery \
	  -DQUILL_PROGRAM_LINKS=ON -DQUILL_SYSTEMD_UNITS=ON
	cmake --build $(DEB_BUILD) -j$(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/quillery_*.deb .

# Installs the package on this machine (as root; skipped otherwise), runs a visit with the
# installed door and removes the package again.
test-deb: deb build
	tools/test-deb.sh $(BUILD)

# The README's pictures, docs/screenshots/*.png, from a visit's real output (with ansilove).
screenshots: build
	tools/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
