# Thin wrapper over the CMake presets. `make demo` converts the bundled sample data; `make test`
# builds and runs every test, in the normal build and under the sanitizers.
.PHONY: all build demo test test-default test-asan format clean

all: build

build:
	cmake --preset default
	cmake --build --preset default

demo: build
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

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build demo
