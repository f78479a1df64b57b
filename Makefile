# The two commands a sysop needs: `make run` and `make test`.
BUILD_DIR      ?= build
TEST_BUILD_DIR ?= build-test
BENCH_BUILD_DIR ?= build-bench
RUN_DIR        ?= $(BUILD_DIR)/run-node
ARGS           ?= -E
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)

# Where `make install` puts the program; DESTDIR is prepended to every path (for packaging).
PREFIX         ?= /usr/local
DESTDIR        ?=
BINDIR         ?= $(PREFIX)/bin
DATAROOTDIR    ?= $(PREFIX)/share
MANDIR         ?= $(DATAROOTDIR)/man
DOCDIR         ?= $(DATAROOTDIR)/doc/kelmo-ed
EXAMPLESDIR    ?= $(DATAROOTDIR)/kelmo-ed/examples
COMPLETIONSDIR ?= $(DATAROOTDIR)/bash-completion/completions

.PHONY: all build run test deps bench fuzz format format-check clean install uninstall deb

all: build

build:
	cmake -S . -B "$(BUILD_DIR)" -DCMAKE_BUILD_TYPE=Release -DKELMO_TESTS=OFF >/dev/null
	cmake --build "$(BUILD_DIR)" -j $(JOBS) --target kelmo-ed
	python3 scripts/check_floors.py
	python3 scripts/check_state_table.py

# Runs the program on a fresh scratch copy of the bundled sample node, with the unpackers and
# the viewer it uses installed when that can be done (root and apt), named when not.
run: build
	@bash scripts/install-test-deps.sh scripts/run-deps.txt "the sample node's tools"
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR) && cp -R examples/node/. $(RUN_DIR)/
	cd $(RUN_DIR) && "$(CURDIR)/$(BUILD_DIR)/kelmo-ed" $(ARGS)

# The Release build, the manual page, the docs and the sample node, with fixed modes whatever
# the umask. The manual page names the directories it was installed with.
install: build
	install -d -m 755 "$(DESTDIR)$(BINDIR)" "$(DESTDIR)$(MANDIR)/man1" "$(DESTDIR)$(DOCDIR)/docs" \
	  "$(DESTDIR)$(COMPLETIONSDIR)"
	install -m 755 "$(BUILD_DIR)/kelmo-ed" "$(DESTDIR)$(BINDIR)/kelmo-ed"
	install -m 644 packaging/kelmo-ed.bash-completion "$(DESTDIR)$(COMPLETIONSDIR)/kelmo-ed"
	install -m 644 README.md "$(DESTDIR)$(DOCDIR)/README.md"
	install -m 644 docs/*.md "$(DESTDIR)$(DOCDIR)/docs/"
	install -m 644 docs/kelmo-ed.1 "$(DESTDIR)$(MANDIR)/man1/kelmo-ed.1"
	roff() { printf '%s\n' "$$1" | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/ /\\ /g' -e 's/[\\&|]/\\&/g'; } && \
	  doc=$$(roff "$(DOCDIR)") && ex=$$(roff "$(EXAMPLESDIR)") && comp=$$(roff "$(COMPLETIONSDIR)") && \
	  sed -i -e 's|/usr/local/share/doc/kelmo\\-ed|'"$$doc"'|g' \
	      -e 's|/usr/local/share/kelmo\\-ed/examples|'"$$ex"'|g' \
	      -e 's|/usr/local/share/bash\\-completion/completions|'"$$comp"'|g' \
	      "$(DESTDIR)$(MANDIR)/man1/kelmo-ed.1"
	cd examples && find node -type d | while IFS= read -r d; do \
	  install -d -m 755 "$(DESTDIR)$(EXAMPLESDIR)/$$d" || exit 1; done
	cd examples && find node -type f ! -name .keep | while IFS= read -r f; do \
	  install -m 644 "$$f" "$(DESTDIR)$(EXAMPLESDIR)/$$f" || exit 1; done

# Removes what install put there, and the directories of our own once they are empty.
uninstall:
	rm -f "$(DESTDIR)$(BINDIR)/kelmo-ed" "$(DESTDIR)$(MANDIR)/man1/kelmo-ed.1"
	rm -f "$(DESTDIR)$(COMPLETIONSDIR)/kelmo-ed"
	rm -f "$(DESTDIR)$(DOCDIR)/README.md"
	for f in docs/*.md; do rm -f "$(DESTDIR)$(DOCDIR)/$$f"; done
	cd examples && find node -type f ! -name .keep | while IFS= read -r f; do \
	  rm -f "$(DESTDIR)$(EXAMPLESDIR)/$$f"; done
	cd examples && find node -depth -type d | while IFS= read -r d; do \
	  rmdir "$(DESTDIR)$(EXAMPLESDIR)/$$d" 2>/dev/null || true; done
	rmdir "$(DESTDIR)$(EXAMPLESDIR)" "$(DESTDIR)$(DATAROOTDIR)/kelmo-ed" 2>/dev/null || true
	rmdir "$(DESTDIR)$(DOCDIR)/docs" "$(DESTDIR)$(DOCDIR)" 2>/dev/null || true

# A Debian package of the Release build, staged by `make install` under $(BUILD_DIR)/deb/:
# $(BUILD_DIR)/deb/kelmo-ed_<version>_<arch>.deb.
deb:
	MAKE="$(MAKE)" bash scripts/build-deb.sh "$(BUILD_DIR)"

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

# Fails on any tracked source that clang-format would change.
format-check: deps
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(BENCH_BUILD_DIR) build-fuzz
