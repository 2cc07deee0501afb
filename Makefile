# make run   - install dependencies, build, start the program
# make test  - install dependencies, build, run every test
# make bench - build and run the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build test run bench clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# DATA: the data folder (default: a "run-data" folder of the build).
DATA ?= $(abspath $(BUILD))/run-data
run: build
	mkdir -p $(DATA)
	ZORBEL_CONFIG_ROOT=$${ZORBEL_CONFIG_ROOT:-$(DATA)/config} $(BUILD)/ui/gtk/zorbelapp/zorbel --data $(DATA) $(ARGS)

bench: build
	@set -e; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)
