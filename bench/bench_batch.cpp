// Batch commands on a large table: -SN (load, sort, save), -L, -A and -R of the program beside
// awk rewriting the same table in the writer's layout (parse every keyword line, no sorting).
// Prints the best of three runs of each, the time ratio to awk and the peak memory as a ratio
// to the table's size.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kAreas = 100000;
constexpr int kRuns = 3;

// The label and its leading space are padded to 14 columns, the width the awk script prints too. A
// label of more than 13 characters would be cut by the resize.
std::string Field(const char* label, const std::string& value) {
  std::string s = std::string(" ") + label;
  s.resize(14, ' ');
  return s + value + "\r\n";
}

// A table as the program writes it (empty fields left out), with the variety of a big hub:
// several uplinks and downlinks, groups, AKAs, comments and now and then comment lines.
std::string MakeTable() {
  // The seed is fixed, so repeated runs of one build measure the same table.
  std::mt19937 rng(4242);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* kWords[] = {"files",   "new",     "nodelist", "archive", "utilities",
                                 "drivers", "texts",   "sources",  "games",   "updates",
                                 "weekly",  "windows", "linux",    "dos",     "os/2",
                                 "music",   "images",  "fidonet",  "region",  "local"};
  std::string t = "; Kelmo.Tbl of a benchmark hub\r\n\r\n";
  // Room for about 260 bytes an area, 26 MB in all, is taken at once to spare the string repeated
  // growth.
  t.reserve(static_cast<std::size_t>(kAreas) * 260);
  for (int a = 0; a < kAreas; ++a) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%s.%05d", kWords[pick(20)], pick(100000));
    std::string name = tag;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the word "os/2" brings in a slash. It is replaced because the name also serves as the
    // last part of the path: "os/2.00042" becomes OS_2.00042.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    t += "============================== Kelmo Entry ==================================\r\n\r\n";
    if (pick(20) == 0) t += "; hatched by the hub robot\r\n";
    t += Field("Path", "/var/spool/fido/files/" + std::string(tag).substr(0, 6) + "/" + name);
    t += Field("Area", name);
    t += Field("AKA", "2:50" + std::to_string(20 + pick(3)) + "/9911");
    std::string up = std::to_string(100 + pick(30));  // node numbers within the AKA's net
    if (pick(3) == 0) up += " 2:5030/" + std::to_string(pick(50));
    t += Field("Uplinks", up);
    std::string down;
    // n is drawn once, in the initializer, and ranges from 0 to 5. At 0 the string stays empty and
    // the Downlinks line is left out.
    for (int i = 0, n = pick(6); i < n; ++i) {
      down += (i ? " " : "") + std::string("2:5020/") + std::to_string(1000 + pick(400));
    }
    if (!down.empty()) t += Field("Downlinks", down);
    t += Field("Group", std::string(1, static_cast<char>('A' + pick(8))));
    std::string comment;
    for (int i = 0, n = 2 + pick(5); i < n; ++i)
      comment += (i ? " " : "") + std::string(kWords[pick(20)]);
    // At least two words were joined above, so there is a first character to raise.
    comment[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(comment[0])));
    t += Field("Comment", comment);
    if (pick(10) == 0) t += Field("Flags", "K");
    t += "\r\n";
  }
  t += "============================== EOF Kelmo.tbl ==================================\r\n\r\n";
  return t;
}

// An "=" line or the end of input closes the entry gathered so far. Comment lines are held back
// until then and printed ahead of the fields; those at the top of the table, where no area has
// been read yet, are printed alone. An unknown keyword exits with 99, which makes Best stop the
// benchmark.
constexpr const char* kAwkRewrite = R"AWK(
function reset() { name = path = excl = aka = grp = cmt = tpl = sem = ex = nfy = flg = ""; nu = nd = nc = 0 }
function put(label, v) { sub(/ +$/, "", v); print label v }
function finish(   i) {
  if (name != "" && path != "") {
    print "============================== Kelmo Entry =================================="
    print ""
    for (i = 1; i <= nc; i++) print cl[i]
    put(" Path         ", path); put(" Exclude      ", excl); put(" Area         ", name)
    put(" AKA          ", aka); put(" Uplinks      ", up[1])
    for (i = 2; i <= nu; i++) put(" Uplinks      ", up[i])
    put(" Downlinks    ", dn[1])
    for (i = 2; i <= nd; i++) put(" Downlinks    ", dn[i])
    put(" Group        ", grp); put(" Comment      ", cmt); put(" Template     ", tpl)
    put(" Semaphore    ", sem); put(" Exec         ", ex); put(" Notify       ", nfy)
    put(" Flags        ", flg)
    print ""
  } else {
    for (i = 1; i <= nc; i++) print cl[i]
  }
  reset()
}
BEGIN { ORS = "\r\n"; reset(); up[1] = dn[1] = "" }
{
  sub(/\r$/, "")
  gsub(/[ \t]+/, " ")
  sub(/^ /, ""); sub(/ $/, "")
  if ($0 == "") next
  c = substr($0, 1, 1)
  if (c == ";" || c == "*") { cl[++nc] = $0; next }
  if (c == "=") { if (!started) { print ""; started = 1 } finish(); next }
  k = toupper($1)
  v = substr($0, length($1) + 2)
  if (k == "PATH") path = v
  else if (k == "AREA") name = v
  else if (k == "EXCLUDE") excl = v
  else if (k == "AKA") aka = v
  else if (k == "UPLINKS") { if (nu == 0) up[1] = ""; up[++nu] = v }
  else if (k == "DOWNLINKS") { if (nd == 0) dn[1] = ""; dn[++nd] = v }
  else if (k == "GROUP") grp = v
  else if (k == "COMMENT" || k == "DESC") cmt = v
  else if (k == "TEMPLATE") tpl = v
  else if (k == "SEMAPHORE") sem = v
  else if (k == "EXEC") ex = v
  else if (k == "NOTIFY") nfy = v
  else if (k == "FLAGS") flg = v
  else { print "unknown command: " k > "/dev/stderr"; exit 99 }
}
END {
  finish()
  print "============================== EOF Kelmo.tbl =================================="
  print ""
}
)AWK";

// Run fills all three fields. Best returns only the time and the memory, so exit_code keeps its -1
// there.
struct Measure {
  double seconds = 0;
  long max_rss_kb = 0;
  int exit_code = -1;
};

// The child changes to dir before it opens out and starts the program, so relative names in either
// are looked up in dir. The time covers the fork, the start of the program and its exit.
Measure Run(const std::string& dir, const std::vector<std::string>& argv, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, so the exit handlers and stdio buffers copied from the
    // parent do not run a second time.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(126);
    std::vector<char*> args;
    // execvp takes non-const pointers but does not change the strings, which argv keeps alive
    // until the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // wait4 reports the usage of this one child. The RUSAGE_CHILDREN total of getrusage would keep
  // the highest peak of all earlier children and hide a smaller one.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in kilobytes.
  m.max_rss_kb = usage.ru_maxrss;
  // Death by a signal is reported as in the shell, 128 plus its number: signal 11 gives 139.
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

// Best time of a few runs; prepare runs before each (a fresh table for the saving runs).
template <class Prepare>
Measure Best(const std::string& dir, const std::vector<std::string>& argv, Prepare prepare,
             const std::string& out = "/dev/null") {
  Measure best;
  for (int i = 0; i < kRuns; ++i) {
    // Preparation stays outside the measured time, since Run starts its own clock.
    prepare();
    const Measure m = Run(dir, argv, out);
    if (m.exit_code != 0) {
      std::fprintf(stderr, "%s ended with exit code %d\n", argv[0].c_str(), m.exit_code);
      std::exit(1);
    }
    // The shortest time and the highest peak are kept separately and may come from different runs.
    // The first run is taken as it is, because best.seconds starts at 0 and no time would be below
    // it.
    if (i == 0 || m.seconds < best.seconds) best.seconds = m.seconds;
    if (m.max_rss_kb > best.max_rss_kb) best.max_rss_kb = m.max_rss_kb;
  }
  return best;
}

}  // namespace

int main() {
  char templ[] = "/tmp/kelmo-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  const std::string dir = templ;
  const std::string table = MakeTable();
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a command reads them.
    std::ofstream(dir + "/Kelmo.Ctl") << "ADDRESS 2:5020/9911\r\nMAIL_OUT ./netmail\r\n"
                                         "NODE 2:5020/100 hubpass\r\n";
    std::ofstream(dir + "/Kelmo.Tbl.orig", std::ios::binary) << table;
    std::ofstream(dir + "/rewrite.awk") << kAwkRewrite;
  }
  // -SN saves the table it has sorted; without a new copy the second and third runs would sort a
  // table already in order.
  const auto fresh_table = [&] {
    fs::copy_file(dir + "/Kelmo.Tbl.orig", dir + "/Kelmo.Tbl",
                  fs::copy_options::overwrite_existing);
  };
  const auto nothing = [] {};
  // Every name with an underscore directly in dir is removed before each -R run. The benchmark's
  // own files have none in their names, and one added later must not either.
  const auto clean_requests = [&] {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().find('_') != std::string::npos) fs::remove(e.path());
    }
  };
  const double mb = static_cast<double>(table.size()) / (1024.0 * 1024.0);

  fresh_table();
  const Measure awk =
      Best(dir, {"awk", "-f", "rewrite.awk", "Kelmo.Tbl"}, nothing, dir + "/awk.out");
  const Measure sort = Best(dir, {KELMO_BINARY, "-SN"}, fresh_table);
  // The last -SN run leaves a sorted table, so the original order is put back for the three
  // commands that follow.
  fresh_table();
  const Measure list = Best(dir, {KELMO_BINARY, "-L"}, nothing);
  const Measure links = Best(dir, {KELMO_BINARY, "-A"}, nothing);
  const Measure requests = Best(dir, {KELMO_BINARY, "-R"}, clean_requests);

  std::printf("table: %d areas, %.1f MB; peer: awk rewriting it in the writer's layout\n", kAreas,
              mb);
  std::printf("%-12s %9s %9s %11s %13s\n", "command", "seconds", "vs awk", "peak MB", "peak/table");
  // The peak is brought to the same unit as mb, so 51200 KB on a 25 MB table prints 50.0 and 2.00.
  // The awk row is its own yardstick and shows 1.00.
  const auto row = [&](const char* name, const Measure& m) {
    const double peak = static_cast<double>(m.max_rss_kb) / 1024.0;
    std::printf("%-12s %9.3f %9.2f %11.1f %13.2f\n", name, m.seconds, m.seconds / awk.seconds, peak,
                peak / mb);
  };
  row("awk", awk);
  row("-SN", sort);
  row("-L", list);
  row("-A", links);
  row("-R", requests);
  std::error_code ec;
  // With an error_code the removal does not throw when it fails, and the result already printed
  // stands.
  fs::remove_all(dir, ec);
  return 0;
}
