# The two commands a sysop needs: `make run` and `make test`.
BUILD_DIR      ?= build
TEST_BUILD_DIR ?= build-test
BENCH_BUILD_DIR ?= build-bench
RUN_DIR        ?= $(BUILD_DIR)/run-node
ARGS           ?= -E
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test deps bench fuzz format clean

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKELMO_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kelmo-ed

# Runs the program on a fresh scratch copy of the bundled sample node.
run: build
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR) && cp -R examples/node/. $(RUN_DIR)/
	cd $(RUN_DIR) && "$(CURDIR)/$(BUILD_DIR)/kelmo-ed" $(ARGS)

deps:
	@bash scripts/install-test-deps.sh

test: deps
	cmake -S . -B $(TEST_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKELMO_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	bash scripts/fuzz.sh smoke

# Runs every fuzz target for FUZZ_SECONDS (default 120) each.
fuzz: deps
	bash scripts/fuzz.sh long

bench:
	cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKELMO_TESTS=OFF -DKELMO_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	@for b in $(BENCH_BUILD_DIR)/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(BENCH_BUILD_DIR) build-fuzz
