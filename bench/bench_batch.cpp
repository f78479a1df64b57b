// Batch commands on a large table: -SN (load, sort, save), -L, -A and -R of the program beside
// awk rewriting the same table in the writer's layout (parse every keyword line, no sorting).
// Each command runs in turn with awk (awk, command, awk, command ...); the ratio is taken pair
// by pair and its median printed, so a drift of the machine's speed moves both sides alike.
// Peak memory is the child's own (wait4), as a ratio to the table's size. -SN is measured at
// 10,000, 100,000 and 1,000,000 areas as well, to show that time and memory grow linearly.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kPairs = 5;

// The label and its leading space are padded to 14 columns, the width the awk script prints too. A
// label of more than 13 characters would be cut by the resize.
std::string Field(const char* label, const std::string& value) {
  std::string s = std::string(" ") + label;
  s.resize(14, ' ');
  return s + value + "\r\n";
}

// A table as the program writes it (empty fields left out), with the variety of a big hub:
// several uplinks and downlinks, groups, AKAs, comments and now and then comment lines.
std::string MakeTable(int areas) {
  std::mt19937 rng(4242);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* kWords[] = {"files",   "new",     "nodelist", "archive", "utilities",
                                 "drivers", "texts",   "sources",  "games",   "updates",
                                 "weekly",  "windows", "linux",    "dos",     "os/2",
                                 "music",   "images",  "fidonet",  "region",  "local"};
  std::string t = "; Kelmo.Tbl of a benchmark hub\r\n\r\n";
  t.reserve(static_cast<std::size_t>(areas) * 320);
  for (int a = 0; a < areas; ++a) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%s.%05d", kWords[pick(20)], pick(100000));
    std::string name = tag;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
    for (int i = 0, n = pick(6); i < n; ++i) {
      down += (i ? " " : "") + std::string("2:5020/") + std::to_string(1000 + pick(400));
    }
    if (!down.empty()) t += Field("Downlinks", down);
    t += Field("Group", std::string(1, static_cast<char>('A' + pick(8))));
    std::string comment;
    for (int i = 0, n = 2 + pick(5); i < n; ++i)
      comment += (i ? " " : "") + std::string(kWords[pick(20)]);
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

Measure Run(const std::string& dir, const std::vector<std::string>& argv, const std::string& out) {
  std::fflush(stdout);  // the child would print what is still buffered again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.max_rss_kb = usage.ru_maxrss;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Measure Checked(const Measure& m, const std::string& what) {
  if (m.exit_code != 0) {
    std::fprintf(stderr, "%s ended with exit code %d\n", what.c_str(), m.exit_code);
    std::exit(1);
  }
  return m;
}

struct Paired {
  double seconds = 0;      // median of the command's runs
  double awk_seconds = 0;  // median of awk's runs
  double ratio = 0;        // median of the pairs' ratios
  long max_rss_kb = 0;     // the largest of the command's runs
};

// pairs runs of awk and the command in turn; prepare runs before each run of the command (a
// fresh table for the saving runs).
template <class Prepare>
Paired Pair(const std::string& dir, const std::vector<std::string>& argv, Prepare prepare,
            int pairs) {
  const std::vector<std::string> awk = {"awk", "-f", "rewrite.awk", "Kelmo.Tbl.orig"};
  std::vector<double> ours, theirs, ratios;
  Paired p;
  for (int i = 0; i < pairs; ++i) {
    const Measure a = Checked(Run(dir, awk, dir + "/awk.out"), "awk");
    prepare();
    const Measure m = Checked(Run(dir, argv, "/dev/null"), argv[1]);
    ours.push_back(m.seconds);
    theirs.push_back(a.seconds);
    ratios.push_back(m.seconds / a.seconds);
    p.max_rss_kb = std::max(p.max_rss_kb, m.max_rss_kb);
  }
  p.seconds = Median(ours);
  p.awk_seconds = Median(theirs);
  p.ratio = Median(ratios);
  return p;
}

struct Node {
  std::string dir;
  double mb = 0;
};

Node MakeNode(int areas) {
  char templ[] = "/tmp/kelmo-bench-XXXXXX";
  if (!::mkdtemp(templ)) std::exit(1);
  Node n{templ, 0};
  const std::string table = MakeTable(areas);
  n.mb = static_cast<double>(table.size()) / (1024.0 * 1024.0);
  std::ofstream(n.dir + "/Kelmo.Ctl") << "ADDRESS 2:5020/9911\r\nMAIL_OUT ./netmail\r\n"
                                         "NODE 2:5020/100 hubpass\r\n";
  std::ofstream(n.dir + "/Kelmo.Tbl.orig", std::ios::binary) << table;
  std::ofstream(n.dir + "/rewrite.awk") << kAwkRewrite;
  return n;
}

void FreshTable(const Node& n) {
  fs::copy_file(n.dir + "/Kelmo.Tbl.orig", n.dir + "/Kelmo.Tbl",
                fs::copy_options::overwrite_existing);
}

void Row(const char* name, const Paired& p, double mb) {
  const double peak = static_cast<double>(p.max_rss_kb) / 1024.0;
  std::printf("%-12s %9.3f %9.3f %9.2f %11.1f %13.2f\n", name, p.seconds, p.awk_seconds, p.ratio,
              peak, peak / mb);
}

}  // namespace

int main() {
  const Node n = MakeNode(kAreas);
  const auto fresh_table = [&] { FreshTable(n); };
  const auto clean_requests = [&] {
    for (const auto& e : fs::directory_iterator(n.dir)) {
      if (e.path().filename().string().find('_') != std::string::npos) fs::remove(e.path());
    }
  };
  fresh_table();
  std::printf("table: %d areas, %.1f MB; peer: awk rewriting it in the writer's layout\n", kAreas,
              n.mb);
  std::printf("medians of %d pairs (awk, command) run in turn\n", kPairs);
  std::printf("%-12s %9s %9s %9s %11s %13s\n", "command", "seconds", "awk s", "vs awk", "peak MB",
              "peak/table");
  Row("-SN", Pair(n.dir, {KELMO_BINARY, "-SN"}, fresh_table, kPairs), n.mb);
  fresh_table();
  Row("-L",
      Pair(
          n.dir, {KELMO_BINARY, "-L"}, [] {}, kPairs),
      n.mb);
  Row("-A",
      Pair(
          n.dir, {KELMO_BINARY, "-A"}, [] {}, kPairs),
      n.mb);
  Row("-R", Pair(n.dir, {KELMO_BINARY, "-R"}, clean_requests, kPairs), n.mb);
  std::error_code ec;
  fs::remove_all(n.dir, ec);

  // Growth: the time per 1,000 areas and the memory per table byte should stay flat.
  std::printf("\n-SN by table size\n%-12s %9s %9s %9s %11s %13s %11s\n", "areas", "MB", "seconds",
              "vs awk", "peak MB", "peak/table", "ms/1k areas");
  for (const int areas : {10000, 100000, 1000000}) {
    const Node m = MakeNode(areas);
    const Paired p = Pair(
        m.dir, {KELMO_BINARY, "-SN"}, [&] { FreshTable(m); }, areas > kAreas ? 3 : kPairs);
    const double peak = static_cast<double>(p.max_rss_kb) / 1024.0;
    std::printf("%-12d %9.1f %9.3f %9.2f %11.1f %13.2f %11.3f\n", areas, m.mb, p.seconds, p.ratio,
                peak, peak / m.mb, p.seconds * 1000.0 / (areas / 1000.0));
    fs::remove_all(m.dir, ec);
  }
  return 0;
}
