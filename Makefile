BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-asan bench clean

run: deps build
	scripts/run-app $(BUILD)

test: deps build build-asan
	scripts/run-tests $(BUILD) $(ASAN_BUILD)

deps:
	scripts/install-deps

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target qb_sanitized_tests

bench: deps build
	cd $(BUILD) && ctest -L bench --output-on-failure

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
