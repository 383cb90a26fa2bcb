// A journal whose file cannot be made at its size (a disk too small: the
// process may not write files beyond 1 MB) puts the core in the storage fault
// state and refuses every record, instead of running on without a journal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "journal_fixture.h"

namespace {

// Limits the size of the files this process writes while it lives; a write
// beyond fails (EFBIG) as one on a full disk does (ENOSPC).
class SmallDisk {
 public:
  explicit SmallDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = old_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~SmallDisk() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_;
  sighandler_t old_handler_;
};

class JournalNoFile : public jt::JournalTest {};

TEST_F(JournalNoFile, AJournalThatCannotBeMadeIsAStorageFault) {
  const std::string skl = root.path("/home/user0/kx/skl.txt");
  struct Case {
    const char* what;
    bool old_file;  // a file of the wrong size is there before
  };
  for (const Case c : {Case{"no file", false}, Case{"a short file", true}}) {
    SCOPED_TRACE(c.what);
    unlink(skl.c_str());
    if (c.old_file) root.write_file("/home/user0/kx/skl.txt", std::string(1000, '\xFF'));
    CMOS[cmos::kCoreStatus] = 0;
    CMOS[cmos::kFatalFlags] = 0;
    CmosSetW(cmos::kFatalReg8, 0);
    {
      SmallDisk disk(1 << 20);
      EXPECT_FALSE(JournalCheckFile());
      // the fault is recorded as the storage fault it is
      EXPECT_NE(CMOS[cmos::kCoreStatus] & 0x10, 0);
      EXPECT_NE(CMOS[cmos::kFatalFlags] & 8, 0);
      EXPECT_NE(CmosW(cmos::kFatalReg8), 0);
      // and no record is taken as written
      EXPECT_FALSE(jt::Put(jt::Text(ej::kLine, 0, "LOST LINE")));
      EXPECT_FALSE(jt::Put(jt::DocStart(1, 600, 0x5A21)));
      EXPECT_FALSE(root.exists("/home/user0/kx/skl.txt.tmp"));
    }
    // with room again the journal is made at its next check and works
    EXPECT_TRUE(JournalCheckFile());
    struct stat st;
    ASSERT_EQ(stat(skl.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kJournalFileSize);
    EXPECT_TRUE(jt::Put(jt::Text(ej::kLine, 0, "KEPT LINE")));
  }
}

}  // namespace
