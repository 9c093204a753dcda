# The two commands of the README, for a fresh Debian 12 machine (as root):
#   make run    builds qorv-pack, packs examples/hello and lists the package
#   make test   builds everything and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_PACKAGES = clang libclang-rt-14-dev
# pigz: the `tar | pigz -p N` baseline of parallel_pack_bench and the
# `pigz -dc | tar x`, `pigz -dc` and `pigz -t` peers of extract_bench and
# small_tree_bench.
BENCH_PACKAGES = pigz
CMAKE_ARGS ?=
# What qorv-pack needs (make run); make test adds the wizard's Qt, the
# script engine and the test tools. libsodium-dev: signatures in minisign's
# format; minisign: the tests check that it verifies what qorv-pack signs,
# and the reverse; nginx: the shared build cache's tests and benchmark run
# one as the user, as a WebDAV server on a loopback port. libfuse3-dev:
# qorv-pack mount; fuse3: fusermount3, which the mount tests unmount with.
RUN_PACKAGES = g++ cmake ninja-build pkg-config libssl-dev zlib1g-dev libcurl4-openssl-dev libblkid-dev libicu-dev \
               libsodium-dev libfuse3-dev
# make deb: the package's build dependencies alone (the three programs, no
# tests), without what they recommend (a desktop's worth for Qt), which no
# build step uses; dpkg-dev and file for CPack's dpkg-shlibdeps. make
# deb-check adds the tools that check the package as Debian does.
DEB_BUILD_PACKAGES = $(RUN_PACKAGES) qt6-base-dev duktape-dev dpkg-dev file
DEB_CHECK_PACKAGES = lintian appstream desktop-file-utils
PACKAGES = $(RUN_PACKAGES) qt6-base-dev libgtest-dev libbenchmark-dev duktape-dev xvfb xauth \
           minisign fuse3 qt6-translations-l10n bash-completion zsh desktop-file-utils appstream shared-mime-info xdg-utils \
           libfile-mimeinfo-perl nginx locales dbus-daemon

# Installs the packages of $(1) that are missing, so a machine that has
# everything asks no registry; $(2) are further apt-get options.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $(2) $$missing; \
	fi
endef

.PHONY: all deps deps-run configure build run test test-sanitize test-tsan fuzz bench screenshots deb deb-check clean

all: build

deps:
	$(call install_missing,$(PACKAGES))

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

# Configures for everything, also a folder that make run configured for
# qorv-pack alone.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_PACK_ONLY=OFF -DQORV_BUILD_TESTS=ON \
	  -DQORV_BUILD_BENCH=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD)

# Builds only qorv-pack, so a first run is quick; make test builds everything.
run: deps-run
	@[ -f $(BUILD)/build.ninja ] || \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_PACK_ONLY=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) --target qorv-pack
	$(BUILD)/bin/qorv-pack build examples/hello --output $(CURDIR)/$(BUILD)/hello.tvl
	$(BUILD)/bin/qorv-pack list $(BUILD)/hello.tvl
	$(BUILD)/bin/qorv-pack verify $(BUILD)/hello.tvl

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQORV_SANITIZE=ON -DQORV_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-suppressions.txt \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2

# The core's tests (no dialogs) under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_TSAN=ON -DQORV_BUILD_UI=OFF -DQORV_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j2

# Every fuzz target (clang, ASan and UBSan), each run for FUZZ_SECONDS on a
# copy of its corpus in fuzz/corpus/<target>/; a finding stops with its input.
fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_FUZZ=ON \
	  -DQORV_SANITIZE=ON -DQORV_BUILD_UI=OFF -DQORV_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) --target fuzz_targets
	@for corpus in fuzz/corpus/*/; do \
	  target=$$(basename $$corpus); work=$(FUZZ_BUILD)/fuzz-run/$$target; \
	  rm -rf $$work && mkdir -p $$work/corpus && cp $$corpus* $$work/corpus/ || exit 1; \
	  echo "== $$target ($(FUZZ_SECONDS) s)"; \
	  $(FUZZ_BUILD)/bin/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$$work/ $$work/corpus 2>$$work/log || { tail -n 40 $$work/log; exit 1; }; \
	  grep -E 'DONE|number_of_executed_units' $$work/log; \
	done

# The machine's speed drifts over a minute; parallel_pack_bench takes its
# repetitions in random turns so that its four cases stay comparable.
bench: build
	$(call install_missing,$(BENCH_PACKAGES))
	$(BUILD)/bin/pack_bench
	$(BUILD)/bin/parallel_pack_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true
	$(BUILD)/bin/extract_bench
	$(BUILD)/bin/small_tree_bench
	$(BUILD)/bin/build_cache_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true
	$(BUILD)/bin/automation_bench
	$(BUILD)/bin/source_list_bench
	$(BUILD)/bin/package_tree_bench
	$(BUILD)/bin/mount_bench

# Pictures of the wizard under Xvfb, for docs/screenshots and the README.
# A CJK font lets the language list show 简体中文.
screenshots: build
	@dpkg-query -W -f='$${Status}' fonts-wqy-microhei 2>/dev/null | grep -q 'install ok installed' || \
	  (apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y fonts-wqy-microhei)
	cmake --build $(BUILD) --target qorv-screenshots
	BUILD=$(BUILD) sh tools/screenshots.sh

# The Debian package $(BUILD)/qorv_<version>-1_<arch>.deb: only the programs
# and files it holds are built, so only their build dependencies are
# installed. A folder that make test configured keeps what it built; its
# tests come back with the next make test. CPack would build every target
# first unless installing is told not to.
deb:
	$(call install_missing,$(DEB_BUILD_PACKAGES),--no-install-recommends)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_PACK_ONLY=OFF -DQORV_BUILD_TESTS=OFF \
	  -DQORV_BUILD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) --target qorv qorv-pack qorv-script qorv_dist_files
	rm -f $(BUILD)/qorv_*.deb
	cd $(BUILD) && cpack -G DEB

# lintian's, AppStream's and the desktop entries' own checks of the package
# make deb wrote (CI runs them).
deb-check:
	$(call install_missing,$(DEB_CHECK_PACKAGES))
	lintian --fail-on error --suppress-tags-from-file tools/lintian-overrides $(BUILD)/qorv_*.deb
	appstreamcli validate --explain $(BUILD)/dist/org.tarvel.qorv.metainfo.xml
	desktop-file-validate resources/linux/qorv.desktop resources/linux/qorv-viewer.desktop

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
