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

# Sets up its own Wine prefix (build/run-wine), builds only the demonstration's programs (their
# output kept in build/run-build.log unless the build fails) and runs it.
run:
	@bash tools/run.sh

clean:
	rm -rf build/CMakeFiles build/bin build/googletest

# make bench  the benchmark's timings (inside the tests' network namespace)
.PHONY: bench
bench: build
	@bash tools/run-bench.sh
