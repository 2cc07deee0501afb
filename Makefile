# make run   - install dependencies, build, start the program
# make test  - install dependencies, build, run every test
# make demo  - build, then show two users sharing free/busy time on this machine
# make bench - build and run the benchmarks
# make sanitize - build and run every test with ASan+UBSan, then with TSan
# make fuzz  - build the fuzz targets (clang) and run each for FUZZ_SECONDS (default 60)
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build test run demo bench clean sanitize sanitize-address sanitize-thread fuzz

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# DATA: the data folder (default: a "run-data" folder of the build). Each
# data folder is a user of its own: its settings store (unless
# ZORBEL_CONFIG_ROOT is set) and its folder of the single-instance lock and
# the add-in's pipes, <data>/run, where the login's runtime folder would
# make every data folder one user; the display and the session bus stay
# found where they are. The program's normal exit from its window is 1 (the
# main frame's quit code), without windows 0: both are success here.
DATA ?= $(abspath $(BUILD))/run-data
RUN_DATA = $(abspath $(DATA))
run: build
	mkdir -p $(RUN_DATA) && mkdir -p -m 700 $(RUN_DATA)/run && chmod 700 $(RUN_DATA)/run
	session=$${XDG_RUNTIME_DIR:-}; \
	case $${WAYLAND_DISPLAY:-/} in /*) ;; *) export WAYLAND_DISPLAY=$$session/$$WAYLAND_DISPLAY ;; esac; \
	[ -n "$${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ ! -S "$$session/bus" ] || export DBUS_SESSION_BUS_ADDRESS=unix:path=$$session/bus; \
	XDG_RUNTIME_DIR=$(RUN_DATA)/run ZORBEL_CONFIG_ROOT=$${ZORBEL_CONFIG_ROOT:-$(RUN_DATA)/config} \
	  $(BUILD)/ui/gtk/zorbelapp/zorbel --data $(RUN_DATA) $(ARGS); \
	  status=$$?; [ $$status -le 1 ] || exit $$status

# Not part of .ci/run: see scripts/demo (ARGS: --headless, --once).
demo: build
	bash scripts/demo $(ARGS) $(BUILD)

# Every benchmark appends its goal rows; the table of all of them comes last.
GOALS := $(abspath $(BUILD))/bench-goals.tsv
bench: build
	@rm -f $(GOALS); set -e; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && ZORBEL_BENCH_GOALS=$(GOALS) "$$b"; done; \
	  bash scripts/bench-summary $(GOALS)

# Each sanitizer builds in its own folder (Debug); a finding fails its test.
# The options reach every test program and every program a test starts.
SAN_JOBS ?= 4
SAN_DIR := $(abspath scripts/sanitize)
SAN_FLAGS := -fno-omit-frame-pointer -fno-sanitize-recover=all
ASAN_ENV := ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=0:strict_init_order=1 \
	LSAN_OPTIONS=suppressions=$(SAN_DIR)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SAN_DIR)/tsan.supp

# $(1): folder suffix, $(2): what -fsanitize= is given, $(3): the run's options.
define sanitize_run
	cmake -S . -B $(BUILD)-$(1) -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_C_FLAGS=-fsanitize=$(2) $(SAN_FLAGS)" \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=$(2) $(SAN_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$(2)"
	cmake --build $(BUILD)-$(1) -j$(SAN_JOBS)
	cd $(BUILD)-$(1) && $(3) ctest --output-on-failure -j$(SAN_JOBS)
endef
comma := ,

sanitize: sanitize-address sanitize-thread

sanitize-address: deps
	$(call sanitize_run,asan,address$(comma)undefined,$(ASAN_ENV))

sanitize-thread: deps
	$(call sanitize_run,tsan,thread,$(TSAN_ENV))

# Not part of .ci/run: see scripts/fuzz for its settings.
fuzz: deps
	bash scripts/fuzz

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
