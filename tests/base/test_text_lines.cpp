#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

std::vector<std::string> ReadWhole(const std::string& path, std::size_t buffer) {
  TextFile f;
  f.SetBufferSize(buffer);
  std::vector<std::string> lines;
  if (!OpenForReading(f, path)) return {"<not opened>"};
  std::string line;
  while (f.ReadLine(line)) lines.push_back(line);
  return lines;
}

// Every text of up to five bytes of a letter, CR, LF and Ctrl-Z, placed so that it straddles
// the refill of a 16-byte reading buffer: the lines of the text in memory are the lines a file
// of the same bytes gives, whichever way it is read.
TEST(TextLines, InMemoryAndFromAFileTheSameLines) {
  const std::string alphabet = std::string("a\r\n") + '\x1A';
  std::vector<std::string> texts{""};
  for (std::size_t len = 0, from = 0; len < 5; ++len) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  ScratchDir dir;
  for (const std::string& tail : texts) {
    for (const std::string& head : {std::string(), std::string(13, 'x') + "\r\n"}) {
      const std::string bytes = head + tail;
      SCOPED_TRACE(testing::PrintToString(bytes));
      TextLines split;
      SplitTextLines(bytes, split);
      dir.Write("t.txt", bytes);
      EXPECT_EQ(split.lines, ReadWhole(dir.File("t.txt"), 16));
      EXPECT_EQ(split.lines, ReadWhole(dir.File("t.txt"), 4096));
    }
  }
}

TEST(TextLines, FirstLineEndAndWhetherAnAppendStartsAFreshLine) {
  const std::string z = "\x1A";
  struct Case {
    std::string bytes;
    std::string line_end;
    bool appendable;
  } cases[] = {
      {"a\rb", "\r", false},    {"a\r\rb\r\n", "\r", true},
      {"a\r" + z, "\r", false}, {"a\r" + z + "\n", "\r", false},
      {"a\n\r\n", "\n", true},  {"\r\n", "\r\n", true},
      {z + "a", "\r\n", false},  // an inner Ctrl-Z: one unended line
      {z, "\r\n", false},       {"a" + z + z + "\r\n", "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TextLines t;
    SplitTextLines(c.bytes, t);
    EXPECT_EQ(t.line_end, c.line_end);
    EXPECT_EQ(t.appendable, c.appendable);
  }
}

// A split leaves nothing of an earlier one behind.
TEST(TextLines, SplittingAgainStartsAfresh) {
  TextLines t;
  SplitTextLines("a\nb", t);
  SplitTextLines("c\r\n", t);
  EXPECT_EQ(t.lines, std::vector<std::string>{"c"});
  EXPECT_EQ(t.line_end, "\r\n");
  EXPECT_TRUE(t.appendable);
}

}  // namespace
}  // namespace kelmo
