# The commands of the README. Each installs the Debian packages it needs first, and only those
# (tools/install-deps.sh and its groups).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc)

# The build with its tests and benchmarks; make programs configures a new build without them,
# so that building and running need nothing more.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build programs test test-hosts test-whole test-sanitize lint fuzz-build test-clang fuzz demo serve serve-web bench deb test-deb screenshots clean

all: build

build:
	@tools/install-deps.sh build test web
	$(CONFIGURE) -DQUILL_TESTS=ON -DQUILL_BENCHMARKS=ON
	cmake --build $(BUILD) -j$(JOBS)

# The three programs, the books and the display files, without the tests.
programs:
	@tools/install-deps.sh build
	@[ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) -DQUILL_TESTS=OFF -DQUILL_BENCHMARKS=OFF
	cmake --build $(BUILD) -j$(JOBS) --target quillery quillview quillpress books display_files

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Each test binary in one process, whole, then shuffled and repeated (TEST_SEED sets the seed).
test-whole: build
	tools/run-test-binaries.sh $(BUILD)

# Nodes on two hosts over GlusterFS, in network namespaces of this machine (as root; skipped
# with a line saying why when it cannot run, failed instead under CI=true): installs GlusterFS,
# serves and mounts a volume, runs callers and whole visits across the hosts and the
# reading-place benchmark across them, and takes it all down again.
test-hosts: build
	tools/test-hosts.sh $(BUILD)

test-sanitize:
	@tools/install-deps.sh build test web
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON -DQUILL_BENCHMARKS=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# The layout (clang-format) and clang-tidy's checks; needs only a configured build.
lint:
	@tools/install-deps.sh build test lint
	@[ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) -DQUILL_TESTS=ON -DQUILL_BENCHMARKS=ON
	JOBS=$(JOBS) tools/lint.sh $(BUILD)

# The whole tree built with clang, the fuzzers among it, everything under both sanitizers.
fuzz-build:
	@tools/install-deps.sh build test web clang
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
	@tools/install-deps.sh serve
	tools/serve.sh $(BUILD)

serve-web: programs
	@tools/install-deps.sh serve web
	cmake --build $(BUILD) -j$(JOBS) --target web_page
	tools/serve-web.sh $(BUILD)

bench: build
	tools/run-benchmarks.sh $(BUILD)

# The Debian package, built from its source package (debian/) with dpkg-buildpackage in
# DEB_BUILD, and copied here: apt-get install ./quillery_*.deb
deb:
	@tools/install-deps.sh build packaging web
	JOBS=$(JOBS) tools/make-deb.sh $(DEB_BUILD)

# lintian on the package, then installs it on this machine (as root; skipped otherwise), runs
# visits through its socket unit's command line and the viewer, and purges it again.
test-deb: deb build
	tools/test-deb.sh $(BUILD) $(DEB_BUILD)

# The README's pictures, docs/screenshots/*.png, from a visit's real output (with ansilove).
screenshots: build
	tools/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
