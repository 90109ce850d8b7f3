# make        set up and build (products in build/bin)
# make test   set up, build and run every test
# make run    set up, build and run the IDE with the add-in
export WINEPREFIX := $(CURDIR)/build/wine
export WINEARCH := win32
export WINEDEBUG := -all

.PHONY: all setup build test run clean
all: build

setup:
	@bash tools/setup.sh

build: setup
	@cmake --preset mingw >/dev/null
	@cmake --build --preset mingw -- --no-print-directory

test: build
	@bash tools/run-tests.sh

# Builds only the demonstration's programs, its output kept in a log unless the build fails.
run: setup
	@cmake --preset mingw >/dev/null
	@cmake --build --preset mingw --target demo -- --no-print-directory >build/run-build.log 2>&1 || \
		{ cat build/run-build.log; exit 1; }
	@bash tools/run.sh

clean:
	rm -rf build/CMakeFiles build/bin build/googletest

# make bench  the benchmark's timings (inside the tests' network namespace)
.PHONY: bench
bench: build
	@bash tools/run-bench.sh
