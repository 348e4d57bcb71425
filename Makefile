# The front door. Each target installs what it lacks, so any of them can be the first command on a new machine.

#: JOBS=N           jobs at once, for builds, tests, fuzzers and accuracy (default: one a core)
JOBS ?= $(shell nproc)
#: SECONDS_EACH=N   how long make fuzz runs each fuzzer (default: 600)
SECONDS_EACH ?= 600
#: FUZZERS=NAMES    which fuzzers make fuzz runs, e.g. FUZZERS="volume backup" (default: all of fuzz/)
#: ARGS=WORDS       the demo's arguments, e.g. ARGS="--sensor pelmo-53 --engine m3"
#: PRINTS=FOLDER    PGM files for make accuracy (default: synthetic fingers)

# $(call build,PRESET[,TARGETS])
build = { test -f build/$(1)/build.ninja || cmake --preset $(1) >/dev/null; } && cmake --build build/$(1) -j $(JOBS) $(if $(2),--target $(2))
# $(call test,PRESET)
test = $(call build,$(1)) && ctest --test-dir build/$(1) -j $(JOBS) --no-tests=error --output-on-failure

.PHONY: help demo demo-windows build windows test test-asan test-tsan test-wine test-wine32 test-product
.PHONY: bench accuracy picture fuzz format tidy clean

help: ## this list
	@awk -F ':.*## ' '/^[a-z0-9-]+:.*## / {printf "  make %-14s %s\n", $$1, $$2}' $(MAKEFILE_LIST)
	@echo "Settings, after the target, as in make fuzz FUZZERS=volume SECONDS_EACH=30:"
	@sed -n 's/^#: /  /p' $(MAKEFILE_LIST)

demo: setup-native ## enrols, verifies and identifies on a simulated sensor; try ARGS=--help
	$(call build,native,ksr-demo)
	build/native/bin/ksr-demo $(ARGS)

demo-windows: setup-native setup-windows setup-wine32 ## the same against the 32-bit DLL, under Wine
	$(call build,win32,ksr-demo)
	KSR_WINE_TEMP=$(CURDIR)/build/win32 tools/wine build/win32/bin/ksr-demo.exe $(ARGS)

build: setup-native ## build/native/lib/libksr.so, and the simulated sensor's library
	$(call build,native,ksr ksr_sim)

windows: setup-native setup-windows ## build/win32/bin/ksr.dll, the product, and the simulated sensor's DLL
	$(call build,win32,ksr ksr_sim)

test: setup-native ## the tests
	$(call test,native)

test-asan: setup-native ## the tests under AddressSanitizer and UndefinedBehaviorSanitizer
	$(call test,asan)

test-tsan: setup-native ## the threaded tests under ThreadSanitizer
	$(call test,tsan)

test-wine: setup-native setup-windows ## the tests of the 64-bit Windows build, under Wine
	$(call test,win64)

test-wine32: setup-native setup-windows setup-wine32 ## those of the 32-bit build; slow where it is emulated
	$(call test,win32)

test-product: setup-native setup-windows setup-wine32 ## both libraries as shipped: exports, packages, each other's files
	$(call build,native,product_check ksr_sim)
	$(call build,win32,product_check ksr_sim)
	tools/check-dll
	tools/check-exports build/native/lib/libksr.so
	tools/check-exports build/win32/bin/ksr.dll
	tools/check-install native
	tools/check-install win32
	tools/check-product

bench: setup-native ## the benchmarks
	$(call build,native,benchmarks)
	@printf '%s\n' 'Where a program says "Library was built as DEBUG", it speaks of Debian'"'"'s build of Google Benchmark,' \
	    'which times it and has no switch to keep quiet. ksr and the benchmarks themselves are built with -O2.'
	@home=$$(mktemp -d) && trap 'rm -rf $$home' EXIT && cd $$home && \
	for program in $(CURDIR)/build/native/bin/*_bench; do KSR_HOME=$$home $$program || exit; done

accuracy: setup-native ## both engines' error rates, on the PGM files in or below PRINTS or on synthetic fingers
	$(call build,native,accuracy)
	@home=$$(mktemp -d) && trap 'rm -rf $$home' EXIT && \
	KSR_HOME=$$home build/native/bin/accuracy --jobs $(JOBS) $(PRINTS)

picture: setup-native ## redraws docs/imager.png: a synthetic finger, and the image rebuilt from its swipe
	$(call build,native,accuracy)
	@home=$$(mktemp -d) && trap 'rm -rf $$home' EXIT && \
	KSR_HOME=$$home build/native/bin/accuracy --swipe-picture docs/imager.png

fuzz: setup-native setup-clang ## each fuzzer (or FUZZERS) for SECONDS_EACH seconds
	$(call build,fuzz)
	JOBS=$(JOBS) tools/fuzz $(SECONDS_EACH) $(FUZZERS)

format: setup-clang ## formats the sources
	tools/format

tidy: setup-native setup-clang ## clang-tidy over the library
	JOBS=$(JOBS) tools/tidy

clean: ## removes all builds, but keeps the fetched source of libxml2 in build/sources
	[ ! -d build ] || find build -mindepth 1 -maxdepth 1 ! -name sources -exec rm -rf {} +

setup-%:
	@tools/setup $*
