# Thin wrapper over the CMake presets. `make demo` converts the bundled sample data; `make test`
# builds and runs every test, in the normal build and under the sanitizers.
.PHONY: all build demo test test-default test-asan fuzz bench format clean

FUZZ_SECONDS ?= 60

all: build

build:
	cmake --preset default
	cmake --build --preset default

demo:
	cmake --preset default
	cmake --build --preset default --target roadtrk
	sh samples/demo.sh build/default/roadtrk

test: test-default test-asan

test-default:
	cmake --preset default
	cmake --build --preset default
	ctest --preset default

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Each fuzz target for FUZZ_SECONDS, from its committed seed corpus; new inputs gather in
# build/fuzz/corpus, findings in build/fuzz/findings.
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz
	@set -e; for t in record_reader record_writer conversion; do \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/findings; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  build/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=512 \
	    -print_final_stats=1 -artifact_prefix=$(CURDIR)/build/fuzz/findings/$$t- \
	    $(CURDIR)/build/fuzz/corpus/$$t $(CURDIR)/fuzz/corpus/$$t 2>&1 \
	    | grep -a -E 'stat::number_of_executed_units|ERROR|SUMMARY' || true; \
	  if ls build/fuzz/findings/$$t-* >/dev/null 2>&1; then echo "findings in build/fuzz/findings"; exit 1; fi; \
	done

# roadtrk against the I/O floor (bench/io_floor.cpp) on two generated networks, BENCH_RUNS runs
# of each (default 5); data and run folders under build/bench-data. Then the micro-benchmarks.
bench:
	cmake --preset default
	cmake --build --preset default
	bash bench/run_bench.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build demo
