// The file layer's one way of telling a failure: LastError 0 after a success (whatever stood
// there before), the code of errno after a failure, and errno left as the failed call set it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "base/binary_file.h"
#include "base/dir_search.h"
#include "base/directories.h"
#include "base/file_identity.h"
#include "base/files.h"
#include "base/replace_file.h"
#include "base/system.h"
#include "base/text_file.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

constexpr std::uint32_t kStale = 12345;  // no call of the layer ever sets this

struct Case {
  const char* what;
  std::function<bool()> call;
  bool ok;
  int error;  // the errno a failure leaves; 0 for a failure told by a code of the layer's own
};

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  SetLastError(kStale);
  errno = 0;
  EXPECT_EQ(c.call(), c.ok);
  const int error = errno;
  if (c.ok) {
    EXPECT_EQ(LastError(), 0u);
  } else if (c.error == 0) {
    EXPECT_EQ(LastError(), kErrorFileNotFound);  // a search that finds nothing
  } else {
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(LastError(), ErrorCodeFromErrno(c.error));
  }
}

TEST(FileErrors, EveryOperationSetsLastErrorAndAFailureLeavesErrno) {
  ScratchDir dir;
  dir.Write("file.txt", "one\r\ntwo\r\n");
  ASSERT_EQ(::mkdir(dir.File("private").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string file = dir.File("file.txt");
  const std::string missing = dir.File("missing");
  PrivateEntryId id;
  std::uint64_t dev = 0, ino = 0;
  FileIdentity identity;
  TextFile closed;
  const Case cases[] = {
      {"private entry of ours", [&] { return IdentifyPrivateEntry(dir.File("private"), true, id); },
       true, 0},
      {"private entry missing", [&] { return IdentifyPrivateEntry(missing, true, id); }, false,
       ENOENT},
      {"private entry of the wrong type",
       [&] { return IdentifyPrivateEntry(dir.File("private"), false, id); }, false, EPERM},
      {"identify a closed text file", [&] { return closed.Identify(dev, ino); }, false, EBADF},
      {"content of a closed text file", [&] { return closed.ContentIdentity(identity); }, false,
       EBADF},
      {"name taken", [&] { return NameTaken(file); }, true, 0},
      {"name free", [&] { return NameTaken(missing); }, false, ENOENT},
      {"erase a missing file", [&] { return EraseFile(missing); }, false, ENOENT},
      {"rename a missing file", [&] { return RenameFile(missing, file + ".new"); }, false, ENOENT},
      {"a FIFO is no text to read",
       [&] {
         TextLines lines;
         return ReadTextLines(dir.File("fifo"), lines);
       },
       false, EACCES},
      {"a missing file has no lines",
       [&] {
         TextLines lines;
         return ReadTextLines(missing, lines);
       },
       false, ENOENT},
      {"lines of a file",
       [&] {
         TextLines lines;
         return ReadTextLines(file, lines);
       },
       true, 0},
      {"binary open of a FIFO",
       [&] {
         BinaryFile b;
         return OpenRegularForReading(b, dir.File("fifo"), 1);
       },
       false, EACCES},
      {"a private directory where one is", [&] { return CreatePrivateDir(dir.File("private")); },
       false, EEXIST},
      {"search for nothing",
       [&] {
         TSearchRecX rec;
         return StartSearch(dir.File("none*.x"), kAttrAll, rec);
       },
       false, 0},
  };
  for (const Case& c : cases) {
    Check(c);
  }
}

// An open file's identity and content answer with LastError 0, whatever stood there before.
TEST(FileErrors, AnOpenTextFileTellsItsIdentityWithLastErrorClear) {
  ScratchDir dir;
  dir.Write("t.txt", "a\r\nb\r\n");
  TextFile f;
  f.SetContentHashing(true);
  ASSERT_TRUE(OpenForReading(f, dir.File("t.txt")));
  std::string line;
  while (f.ReadLine(line)) {
  }
  std::uint64_t dev = 0, ino = 0;
  SetLastError(kStale);
  EXPECT_TRUE(f.Identify(dev, ino));
  EXPECT_EQ(LastError(), 0u);
  FileIdentity identity;
  SetLastError(kStale);
  EXPECT_TRUE(f.ContentIdentity(identity));
  EXPECT_EQ(LastError(), 0u);
  EXPECT_TRUE(identity.digest_known);
  // Without hashing there is no content to tell: a refusal, not a silent success.
  TextFile plain;
  ASSERT_TRUE(OpenForReading(plain, dir.File("t.txt")));
  errno = 0;
  EXPECT_FALSE(plain.ContentIdentity(identity));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(LastError(), ErrorCodeFromErrno(EINVAL));
}

}  // namespace
}  // namespace kelmo
