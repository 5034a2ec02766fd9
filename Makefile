# Entry points: `make demo` and `make test` (see README.md).
JOBS ?= $(shell nproc)
ASAN_DIR ?= build/asan
DEMO_DIR ?= build/release
CMAKE_CLANG = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: deps test build-asan demo build-release install clean

deps:
	@scripts/install-deps.sh

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLOR_SANITIZE=ON $(CMAKE_CLANG)
	cmake --build $(ASAN_DIR) -j $(JOBS)

test: build-asan
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

build-release: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLOR_TESTS=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)

demo: build-release
	@scripts/demo.sh $(DEMO_DIR)

clean:
	rm -rf build
