# Two commands a fresh machine needs:
#   make run   -- install what is missing, release build, start the server on stdio
#   make test  -- install what is missing, sanitizer build, run every test
JOBS ?= $(shell nproc)
GEN := -G Ninja

.PHONY: deps run release test asan tsan bench fuzz format format-check clean

# The build steps never read standard input: under `make run` it belongs to the server.
deps:
	@bash scripts/install-deps.sh >&2 </dev/null

release: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQELVISH_TESTS=OFF >/dev/null </dev/null
	@cmake --build build/release -j $(JOBS) --target zorvantic-ls >&2 </dev/null

run: release
	@exec build/release/zorvantic-ls

# Sanitizer builds keep line tables only (-g1): enough for symbolised reports, a fraction of the
# disk and link time of full debug information.
# Warnings are errors in this build, which `make test` and CI use.
asan: deps
	cmake -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQELVISH_SANITIZE=asan -DQELVISH_WERROR=ON
	cmake --build build/asan -j $(JOBS)

test: format-check asan
	cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 600

# libtbb is not instrumented: it loads build/tsan/libtbb_tsan_sync.so, which tells ThreadSanitizer
# the ordering of TBB's tasks (tests/tsan/tbb_sync.cpp), and tests/tsan/suppressions.txt drops the
# reports of TBB's own code. The servers that the end-to-end tests start inherit the environment.
# Reports go to files, so that a server's are not lost with its standard error; any report fails
# the target and is printed.
TSAN_REPORTS := $(CURDIR)/build/tsan/tsan-reports
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan/suppressions.txt log_path=$(TSAN_REPORTS)/report" \
  INTEL_LIBITTNOTIFY64=$(CURDIR)/build/tsan/libtbb_tsan_sync.so INTEL_ITTNOTIFY_GROUPS=sync
tsan: deps
	cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQELVISH_SANITIZE=tsan
	cmake --build build/tsan -j $(JOBS)
	@rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	@cd build/tsan && status=0 && { $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) -L concurrency || status=1; } && \
	  for r in $(TSAN_REPORTS)/*; do [ -e "$$r" ] && { cat "$$r"; echo "ThreadSanitizer report: $$r"; status=1; }; done; \
	  exit $$status

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DQELVISH_TESTS=OFF -DQELVISH_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*; do echo "== $$b"; $$b $(BENCH_ARGS) || exit 1; done

# Coverage-guided fuzzing: an instrumented sanitizer build in build/fuzz, then each target for
# FUZZ_SECONDS. New inputs go to fuzz/corpus/<target>/ (minimised after the run), failing ones to
# fuzz/crashes/<target>/. Fails when any target found something.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= frame url pos_conv go_syntax pb_syntax
fuzz: deps
	cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQELVISH_SANITIZE=asan -DQELVISH_FUZZ=ON -DQELVISH_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@status=0; for t in $(FUZZ_TARGETS); do \
	  build/fuzz/fuzz/fuzz_$$t fuzz --root=fuzz --seconds=$(FUZZ_SECONDS) || status=1; \
	  build/fuzz/fuzz/fuzz_$$t merge --root=fuzz || status=1; \
	done; exit $$status

format:
	git ls-files '*.cpp' '*.hpp' | xargs -P $(JOBS) -n 64 clang-format -i

# Fails on any source file that `make format` would change.
format-check: deps
	@git ls-files '*.cpp' '*.hpp' | xargs -P $(JOBS) -n 64 clang-format --dry-run --Werror

clean:
	rm -rf build
