// What the archive reader tests share: our listing flattened to compare with what the real
// tools list, reading from memory, and a fixture that packs a tree of members with set times.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "browser/archive_detect.h"
#include "support/test_support.h"

namespace kelmo::test {

// --- Our listing, flattened.

struct Listed {
  bool dir = false;
  std::string path;  // stored names joined with "/"
  std::string name;  // the stored name alone
  std::string display;
  std::string stored_path;
  std::uint32_t stamp = 0;
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
  int children = 0;
};

inline void Flatten(const Collection* level, const std::string& prefix, std::vector<Listed>& out) {
  for (std::int32_t i = 1; i <= level->Count(); ++i) {
    const auto* e = level->At<ArchiveEntry>(i);
    Listed l;
    l.dir = e->is_directory();
    l.name = e->stored_name();
    l.path = prefix + l.name;
    l.display = std::string(e->View());
    l.stored_path = e->stored_path();
    l.stamp = e->stamp();
    l.unpacked = e->unpacked_size();
    l.packed = e->packed_size();
    if (l.dir) l.children = e->children()->Count();
    out.push_back(l);
    if (l.dir) Flatten(e->children(), l.path + "/", out);
  }
}

inline std::vector<Listed> Flat(const std::unique_ptr<Collection>& root) {
  std::vector<Listed> out;
  if (root) Flatten(root.get(), "", out);
  return out;
}

// "D path" or "F path" for each line, in order.
inline std::vector<std::string> Paths(const std::vector<Listed>& l) {
  std::vector<std::string> p;
  for (const Listed& e : l) p.push_back((e.dir ? "D " : "F ") + e.path);
  return p;
}

inline std::vector<std::string> Displays(const std::vector<Listed>& l) {
  std::vector<std::string> d;
  for (const Listed& e : l) d.push_back(e.display);
  return d;
}

inline const Listed* Find(const std::vector<Listed>& l, const std::string& path) {
  for (const Listed& e : l) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

// --- Reading from memory.

// The bytes must outlive the source.
inline MemoryArchiveSource Source(const std::string& bytes) {
  return MemoryArchiveSource(
      std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}
MemoryArchiveSource Source(std::string&& bytes) = delete;

struct Read {
  ArchiveStatus result{ArchiveResult::kNoFormat};
  std::unique_ptr<Collection> root;
};

inline Read ReadBytes(ArchiveReader reader, const std::string& bytes,
                      const ArchiveProgress& progress = {}) {
  MemoryArchiveSource source = Source(bytes);
  Read r;
  r.result = reader(source, &r.root, false, progress);
  return r;
}

// The reader in check-only mode.
inline ArchiveStatus CheckBytes(ArchiveReader reader, const std::string& bytes) {
  MemoryArchiveSource source = Source(bytes);
  return reader(source, nullptr, true, {});
}

inline int DetectBytes(const std::string& bytes) {
  MemoryArchiveSource source = Source(bytes);
  return DetectArchiveIn(source);
}

// A tool's output as lines, without a carriage return at their ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// --- Members packed by the real tools.

struct Member {
  std::string path;
  std::string data;
  std::time_t mtime;
};

class PackedTreeTest : public ::testing::Test {
 protected:
  // A zone with summer time, so that local conversion is seen to happen; fails in CI, and
  // skips elsewhere, when one of the tools is missing.
  static bool PrepareTools(std::initializer_list<std::string_view> tools) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return RequireTool(tools, "the tool comparisons");
  }
  // members_ written into src_ with their times, and an empty directory EmptyDir.
  void WriteMembers() {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    for (const Member& m : members_) {
      for (std::size_t s = m.path.find('/'); s != std::string::npos; s = m.path.find('/', s + 1)) {
        mkdir((src_ + "/" + m.path.substr(0, s)).c_str(), 0755);
      }
      WriteFile(src_ + "/" + m.path, m.data);
      SetTime(src_ + "/" + m.path, m.mtime);
    }
    ASSERT_EQ(mkdir((src_ + "/EmptyDir").c_str(), 0755), 0);
  }

  static void SetTime(const std::string& path, std::time_t t) {
    const timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
  }
  // Runs a shell command in the member directory; its output. Exit codes up to `allowed`
  // pass (unzip answers 2 when it had to work around a fault of the archive).
  std::string Sh(const std::string& command, int allowed = 0) {
    const RunResult r = RunProgram("/bin/sh", src_, {"-c", command});
    EXPECT_TRUE(r.exit_code >= 0 && r.exit_code <= allowed) << command << "\n" << r.out;
    return r.out;
  }
  std::string Out(const std::string& name) const { return dir_.File(name); }

  // Detected with its code, read from its file, from memory and in the one pass of ListArchive
  // alike: all give the same tree.
  std::vector<Listed> List(ArchiveReader reader, const std::string& path, int format) {
    EXPECT_EQ(DetectArchive(path), format) << path;
    std::unique_ptr<Collection> root;
    const ArchiveStatus read = ReadArchive(format, path, &root);
    EXPECT_EQ(read, ArchiveResult::kDone) << path << " " << read.reason;
    EXPECT_NE(root, nullptr);
    const std::vector<Listed> from_file = Flat(root);
    ArchiveListing once = ListArchive(path);
    EXPECT_EQ(once.format, format) << path;
    EXPECT_EQ(once.status, ArchiveResult::kDone) << path << " " << once.status.reason;
    const std::vector<Listed> listed_once = Flat(once.root);
    EXPECT_EQ(Paths(listed_once), Paths(from_file));
    EXPECT_EQ(Displays(listed_once), Displays(from_file));
    const Read mem = ReadBytes(reader, ReadFile(path));
    EXPECT_EQ(mem.result, ArchiveResult::kDone);
    const std::vector<Listed> from_memory = Flat(mem.root);
    EXPECT_EQ(Paths(from_memory), Paths(from_file));
    EXPECT_EQ(Displays(from_memory), Displays(from_file));
    return from_file;
  }

  ScratchDir dir_;
  std::string src_ = dir_.File("src");
  std::vector<Member> members_;
};

}  // namespace kelmo::test
