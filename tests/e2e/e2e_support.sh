# What the shell end-to-end scripts share; sourced from their own directory.

# Skips the script saying why; in CI (CI=true) that fails it instead.
skip_or_fail() {
  if [ "${CI:-}" = "true" ]; then echo "FAIL: $*"; exit 1; fi
  echo "SKIP: $*"; exit 0
}

# The rule for a missing tool: skip, or fail in CI.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip_or_fail "$tool is missing"
  done
}

# The banner and the usage text exactly as the program writes them.
kelmo_banner=$(printf '\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\nCopyright (C) the Kelmo-ED developers\n\n.')
kelmo_banner=${kelmo_banner%.}
kelmo_usage='Kelmo-ED [-E] [-U{AN}arealist.lst] [-S{ACNPGU}] [-L[name]] [-A[name]] [-R]
Kelmo-ED --help | --version
  -E editor (needs a terminal of 80 columns or more)
  -U update comment area from arealist.lst
     a - change comment to all areas
     n - update nothing comment
  -S sort Kelmo.Tbl
     a - by AKA
     c - by comment
     n - by name
     p - by path
     g - by groups
     u - by uplinks
  -L out fileecho list (filelist.lst)
  -A out uplink/downlink list (updnlink.lst)
  -R out uplink fileecho-request list
     only the first of -L, -A, -R runs
  --help    this text
  --version the version
'
