# Thin wrapper over the CMake presets. `make demo` converts the bundled sample data; `make test`
# builds and runs every test, in the normal build and under the sanitizers.
.PHONY: all build demo test test-default test-asan test-windows fuzz bench format clean \
  test-packages build-packages

FUZZ_SECONDS ?= 60

all: build

build: build-packages
	cmake --preset default
	cmake --build --preset default

demo: build-packages
	cmake --preset default
	cmake --build --preset default --target roadtrk roadtrk-export gen_network cp932_table
	sh samples/demo.sh build/default/roadtrk build/default/roadtrk-export

# Every program the tests drive is installed first, so none of them may skip (ROADTRK_NO_SKIP=1).
test: test-default test-asan

# What the build and the tests need from Debian (tools/debian-packages.txt, which .ci/run reads
# too), installed when missing by install_missing.
debian_packages = $(shell sed -n 's/^$(1):[[:space:]]*//p' tools/debian-packages.txt)
BUILD_PACKAGES = $(call debian_packages,build)
TEST_PACKAGES = $(BUILD_PACKAGES) $(call debian_packages,test)
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "== installing:$$missing"; \
	  $$sudo apt-get update && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

# The page's scripts from npm besides Debian's Leaflet (tools/page-libs, pinned by its lock file),
# which the HTML writer embeds: every build reaches them through here.
build-packages:
	$(call install_missing,$(BUILD_PACKAGES))
	@command -v npm >/dev/null 2>&1 || { sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  $$sudo apt-get update && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm; }
	@if [ ! -f tools/page-libs/node_modules/geojson-vt/geojson-vt.js ]; then \
	  echo "== installing tools/page-libs' npm packages"; \
	  npm ci --prefix tools/page-libs --no-audit --no-fund; fi

# The page test drives chromium from node (tests/export/page); npm comes with build-packages.
test-packages: build-packages
	$(call install_missing,$(TEST_PACKAGES))
	@if [ ! -d tests/export/page/node_modules/playwright-core ]; then \
	  echo "== installing tests/export/page's npm packages"; \
	  npm ci --prefix tests/export/page --no-audit --no-fund; fi

test-default: test-packages
	cmake --preset default
	cmake --build --preset default
	ROADTRK_NO_SKIP=1 ctest --preset default

test-asan: test-packages
	cmake --preset asan
	cmake --build --preset asan
	ROADTRK_NO_SKIP=1 ctest --preset asan

# The Windows build (preset "windows": MinGW-w64, build/windows/roadtrk.exe) with every test run
# under Wine. Installs the Debian packages it lacks, makes the ja_JP.UTF-8 locale (Wine then reads
# names in code page 932, as a Japanese Windows does) and the Wine prefix of the build (the same
# WINEPREFIX as the preset's emulator). The native program is built too: the sample data must give
# the same bytes on both.
WINDOWS_PACKAGES = $(call debian_packages,windows)
# roadtrk-export's libraries for Windows (PROJ, libtiff, libxml2, SQLite) are built from Debian's
# source packages into build/windows-libs once, and kept while its stamp matches.
WINDOWS_LIB_JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WINE_ENV = env -u DISPLAY WINEPREFIX=$(CURDIR)/build/windows/wine-prefix WINEDEBUG=-all \
  WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=ja_JP.UTF-8

test-windows: build-packages
	$(call install_missing,$(WINDOWS_PACKAGES))
	@locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' || { \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "== making the locale ja_JP.UTF-8"; \
	  $$sudo localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8 || true; \
	  locale -a | grep -qix 'ja_JP.utf8'; }
	JOBS=$(WINDOWS_LIB_JOBS) tools/build_windows_libs.sh build/windows-libs
	cmake --preset default
	cmake --build --preset default --target roadtrk roadtrk-export gen_network cp932_table
	cmake --preset windows
	@if [ ! -f build/windows/wine-prefix/system.reg ]; then \
	  echo "== making the Wine prefix build/windows/wine-prefix"; \
	  $(WINE_ENV) wineboot --init </dev/null >/dev/null 2>&1; $(WINE_ENV) wineserver -w; \
	fi
	cmake --build --preset windows
	ctest --preset windows

# Each fuzz target (every fuzz/<name>_fuzz.cpp) for FUZZ_SECONDS, from its committed seed corpus;
# new inputs gather in build/fuzz/corpus, findings in build/fuzz/findings, each target's output in
# build/fuzz/<name>.log. A target that ran fewer inputs than its seed corpus holds did not fuzz,
# and fails the run like a finding. Each target's temporary files go to build/fuzz/tmp, removed
# after it however it ended, so that no scratch folder stays behind. A small quarantine keeps AddressSanitizer's memory flat over a
# long run (the targets default to the same), so that -rss_limit_mb catches only real growth.
FUZZ_TARGETS ?= $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
FUZZ_ASAN_OPTIONS ?= quarantine_size_mb=16:malloc_context_size=8

fuzz: build-packages
	$(call install_missing,$(call debian_packages,fuzz))
	cmake --preset fuzz
	cmake --build --preset fuzz
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/findings build/fuzz/tmp; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  TMPDIR=$(CURDIR)/build/fuzz/tmp ASAN_OPTIONS=$(FUZZ_ASAN_OPTIONS) build/fuzz/$${t}_fuzz \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=512 -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/build/fuzz/findings/$$t- \
	    $(CURDIR)/build/fuzz/corpus/$$t $(CURDIR)/fuzz/corpus/$$t >build/fuzz/$$t.log 2>&1 || true; \
	  rm -rf build/fuzz/tmp; \
	  grep -a -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' build/fuzz/$$t.log || true; \
	  if ls build/fuzz/findings/$$t-* >/dev/null 2>&1; then echo "findings in build/fuzz/findings"; exit 1; fi; \
	  seeds=$$(find fuzz/corpus/$$t -type f | wc -l); \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' build/fuzz/$$t.log | tail -n 1); \
	  if [ -z "$$runs" ] || [ "$$runs" -lt "$$seeds" ]; then \
	    echo "$$t executed $${runs:-no} inputs, fewer than the $$seeds of its seed corpus: see build/fuzz/$$t.log"; \
	    exit 1; \
	  fi; \
	done

# roadtrk against the I/O floor (bench/io_floor.cpp) on two generated networks, BENCH_RUNS runs
# of each (default 5); data and run folders under build/bench-data. Then the micro-benchmarks.
bench: build-packages
	$(call install_missing,$(call debian_packages,bench))
	cmake --preset default
	cmake --build --preset default
	bash bench/run_bench.sh

# The Debian package build/package/roadtrk_<version>_amd64.deb: a release build of the program
# (what the install rules take) and its manual page, packed by CPack. tools/check_package.sh
# installs it, tries it and removes it.
# The Windows zip build/package/roadtrk-VERSION-windows-x64.zip of both programs, the grids, the
# README, the manual pages and the notices, tried from a folder with a blank and a Japanese name
# under Wine (tools/package_windows.sh).
.PHONY: package-windows
package-windows: test-windows
	bash tools/package_windows.sh

.PHONY: package
package: build-packages
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DROADTRK_WERROR=ON \
	  -DROADTRK_TESTS=OFF
	cmake --build build/package -j2 --target roadtrk roadtrk-export
	cd build/package && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build demo
