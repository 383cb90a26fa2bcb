// Packing and unpacking on libarchive: zip read back, extraction rules,
// hostile archives, a damaged entry leaving the file it would have replaced.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "update.h"

namespace {

struct Tmp {
  std::string dir;
  Tmp() {
    // mkdtemp writes the unique name over the X's in place, so the template has to be a writable
    // array and not a pointer to a literal.
    char t[] = "/tmp/kkt-arch-XXXXXX";
    dir = mkdtemp(t);
  }
  ~Tmp() {
    std::string cmd = "rm -rf '" + dir + "'";
    // The empty branch only consumes the result: a failed cleanup does not fail the test.
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string operator/(const std::string& n) const { return dir + "/" + n; }
};

std::string Read(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void Write(const std::string& p, const std::string& d) {
  std::ofstream f(p, std::ios::binary);
  f << d;
}
bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

struct Entry {
  Entry(std::string n, std::string d, mode_t t = AE_IFREG, std::string l = {})
      : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l)) {}
  std::string name;
  std::string data;
  mode_t type;
  std::string link;  // symlink target
};

// Writes a zip with the given entries (as a hostile peer would).
void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // ASSERT_EQ returns from the function it stands in, so MakeZip has to be void, and a failure
  // here ends MakeZip but not the test that called it.
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_filetype(en, e.type);
    archive_entry_set_perm(en, e.type == AE_IFDIR ? 0755 : 0644);
    if (!e.link.empty()) archive_entry_set_symlink(en, e.link.c_str());
    archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
    ASSERT_EQ(archive_write_header(a, en), ARCHIVE_OK) << archive_error_string(a);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The entries of an archive as libarchive reads them (name -> data).
std::vector<std::pair<std::string, std::string>> ReadBack(const std::string& path, bool zipOnly) {
  std::vector<std::pair<std::string, std::string>> out;
  archive* a = archive_read_new();
  // With zipOnly an archive of another format yields no entries, which is how a test proves that a
  // file is not a zip.
  if (zipOnly)
    archive_read_support_format_zip(a);
  else
    archive_read_support_format_all(a);
  if (archive_read_open_filename(a, path.c_str(), 8192) != ARCHIVE_OK) {
    archive_read_free(a);
    return out;
  }
  archive_entry* e;
  // Any result but ARCHIVE_OK ends the loop, the end of the archive and an error alike, so a
  // damaged archive gives just the entries read before the damage.
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string data;
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    out.emplace_back(archive_entry_pathname(e), data);
  }
  archive_read_free(a);
  return out;
}

mode_t Mode(const std::string& p) {
  struct stat st;
  // The mask drops the file type and keeps the permission bits; a missing file gives 0, which no
  // comparison with 0644 accepts.
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(ArchivePack, ZipReadsBackAndAnUnknownFormatIsZip) {
  Tmp t;
  std::string data(100000, 'q');
  // Every seventh byte becomes the low 8 bits of its index: index 0 gives a NUL and index 259
  // gives 3. The data thus has to survive as binary, and at 100000 bytes it takes more than one
  // 8192-byte read.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>(i);
  Write(t / "report.txt", data);
  char err[256];
  for (const char* fmt : {"zip", "no-such-format"}) {
    SCOPED_TRACE(fmt);
    // Without an entry name the archive gets the source's base name, not its path. The second pass
    // packs onto the out.zip of the first, so an existing target has to be replaced.
    ASSERT_EQ(Archive_PackFile((t / "report.txt").c_str(), nullptr, (t / "out.zip").c_str(), fmt, err), 0) << err;
    auto entries = ReadBack(t / "out.zip", true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "report.txt");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 bytes.
    EXPECT_TRUE(entries[0].second == data);
    EXPECT_EQ(Mode(t / "out.zip"), 0644u);
  }
  ASSERT_EQ(Archive_PackFile((t / "report.txt").c_str(), "named.txt", (t / "out.tar").c_str(), "ustar", err), 0);
  auto entries = ReadBack(t / "out.tar", false);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "named.txt");
  EXPECT_TRUE(ReadBack(t / "out.tar", true).empty()) << "not a zip";
  // a missing source: -1, and the archive that was there stays
  Write(t / "keep.zip", "old");
  EXPECT_EQ(Archive_PackFile((t / "missing").c_str(), nullptr, (t / "keep.zip").c_str(), "zip", err), -1);
  // The texts are compared byte by byte, so a Latin letter in place of a look-alike Cyrillic one
  // counts as a difference.
  EXPECT_STREQ(err, "CБОЙ ОТКРЫТИЯ ФАЙЛА ДАННЫХ ДЛЯ УПАКОВКИ.");
  EXPECT_EQ(Read(t / "keep.zip"), "old");
  // Here the source is fine but the folder "no" does not exist, so the other message is due: the
  // two texts tell which side failed.
  EXPECT_EQ(Archive_PackFile((t / "report.txt").c_str(), nullptr, (t / "no/dir.zip").c_str(), "zip", err), -1);
  EXPECT_STREQ(err, "CБОЙ ОТКРЫТИЯ ВРЕМЕННОГО ФАЙЛА ДЛЯ УПАКОВКИ.");
}

TEST(ArchiveExtract, WritesRegularEntriesSkipsFoldersNeedsTargetFolders) {
  Tmp t;
  // Both target folders are made beforehand because extraction makes none itself; "new" is left
  // out on purpose to lose new/lost.txt.
  mkdir((t / "out").c_str(), 0755);
  mkdir((t / "out/have").c_str(), 0755);
  MakeZip(t / "a.zip", {{"top.txt", "top"},
                        {"have/", "", AE_IFDIR},
                        {"have/in.txt", "inner"},
                        {"new/", "", AE_IFDIR},
                        {"new/lost.txt", "lost"},
                        {"empty.txt", ""}});
  char msg[256];
  EXPECT_EQ(Archive_Extract((t / "a.zip").c_str(), nullptr, (t / "out").c_str(), msg), 0) << msg;
  EXPECT_EQ(Read(t / "out/top.txt"), "top");
  EXPECT_EQ(Read(t / "out/have/in.txt"), "inner");
  EXPECT_EQ(Mode(t / "out/top.txt"), 0644u);
  EXPECT_FALSE(Exists(t / "out/new")) << "folders are not made";
  // An entry whose folder is missing is named in the message while the result stays 0. A refused
  // entry in HostileEntriesAreRefused starts the same message but gives -1, so callers cannot tell
  // the two apart by text alone.
  EXPECT_STREQ(msg, "ОШИБКА ОТКРЫТИЯ ФАЙЛА НА ЗАПИСЬ:\nnew/lost.txt");
  EXPECT_FALSE(Exists(t / "out/empty.txt")) << "entries of size 0 are skipped";
  EXPECT_FALSE(Exists(t / "a.zip")) << "the archive is deleted";
  // a file that is no archive
  Write(t / "bad.zip", "this is not a zip archive at all");
  EXPECT_EQ(Archive_Extract((t / "bad.zip").c_str(), nullptr, (t / "out").c_str(), msg), -1);
  EXPECT_STREQ(msg, "НЕ СМОГ ОТКРЫТЬ АРХИВ:\nbad.zip");
  EXPECT_FALSE(Exists(t / "bad.zip"));
}

TEST(ArchiveExtract, ADamagedEntryLeavesTheFileItWouldHaveReplaced) {
  Tmp t;
  mkdir((t / "out").c_str(), 0755);
  std::string data;
  // Eight letters repeat and shift by one every 1000 characters: index 1003 picks 'd' (1003 % 8 =
  // 3) and shifts it by 1 to 'e'.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>("abcdefgh"[i % 8] + (i / 1000) % 5);
  MakeZip(t / "d.zip", {{"pkg.bin", data}});
  std::string z = Read(t / "d.zip");
  // damage the compressed data in the middle of the entry
  for (size_t i = 200; i < 260 && i < z.size(); ++i) z[i] = static_cast<char>(z[i] ^ 0x5A);
  // XOR with a nonzero value changes every byte it touches but not the length, so the offsets
  // stored in the zip still fit.
  Write(t / "d.zip", z);
  Write(t / "out/pkg.bin", "the old one");
  char msg[256];
  EXPECT_EQ(Archive_Extract((t / "d.zip").c_str(), nullptr, (t / "out").c_str(), msg), -1);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with"; the
  // rest of the message is left open.
  EXPECT_EQ(std::string(msg).rfind("СБОЙ ", 0), 0u) << msg;
  EXPECT_EQ(Read(t / "out/pkg.bin"), "the old one");
  // ls -A counts hidden names too, so a leftover temporary file would show under any name; the one
  // allowed entry is pkg.bin.
  EXPECT_EQ(system(("test $(ls -A '" + t.dir + "/out' | wc -l) -eq 1").c_str()), 0) << "no temporary file left";
  EXPECT_FALSE(Exists(t / "d.zip"));
}

TEST(ArchiveExtract, HostileEntriesAreRefused) {
  Tmp t;
  mkdir((t / "out").c_str(), 0755);
  mkdir((t / "outside").c_str(), 0755);
  // This link makes "link/esc.txt" resolve outside the target although the name is relative and
  // has no dot-dot, so a check of the name alone would not catch it.
  ASSERT_EQ(symlink((t / "outside").c_str(), (t / "out/link").c_str()), 0);
  struct Row {
    std::vector<Entry> entries;
    const char* name;
  } rows[] = {
      {{{t / "outside/abs.txt", "x"}}, "absolute"},
      {{{"../outside/up.txt", "x"}}, "dot-dot"},
      {{{"a/../../outside/up2.txt", "x"}}, "dot-dot inside"},
      {{{"sl", "", AE_IFLNK, t / "outside/target"}}, "symbolic link"},
      {{{"link/esc.txt", "x"}}, "a folder leaving the target"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Entry> es = r.entries;
    // The good entry comes after the hostile one, so it is written only if extraction goes on past
    // a refusal.
    es.push_back({"fine.txt", "fine"});
    MakeZip(t / "h.zip", es);
    char msg[256];
    EXPECT_EQ(Archive_Extract((t / "h.zip").c_str(), nullptr, (t / "out").c_str(), msg), -1);
    EXPECT_EQ(std::string(msg).rfind("ОШИБКА ОТКРЫТИЯ ФАЙЛА НА ЗАПИСЬ:\n", 0), 0u) << msg;
    EXPECT_EQ(Read(t / "out/fine.txt"), "fine") << "the other entries are written";
    EXPECT_EQ(system(("test -z \"$(ls -A '" + t.dir + "/outside')\"").c_str()), 0) << "nothing outside";
    EXPECT_FALSE(Exists(t / "out/sl"));
    // Removed before the next row; otherwise a stale fine.txt would satisfy that row's check
    // without being extracted.
    unlink((t / "out/fine.txt").c_str());
  }
  // a device: a zip whose entry's Unix mode says character device
  MakeZip(t / "dev.zip", {{"dev0", "zz"}});
  std::string z = Read(t / "dev.zip");
  // Finds the entry's header in the zip's central directory, where the 4 bytes at offset 38 hold
  // the external attributes with the Unix mode in the upper half.
  size_t cd = z.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(cd, std::string::npos);
  // S_IFCHR | 0644 is 0x21A4, shifted to 0x21A40000; the loop stores it low byte first, as zip
  // does: 00 00 A4 21.
  uint32_t mode = (S_IFCHR | 0644u) << 16;
  for (int i = 0; i < 4; ++i) z[cd + 38 + static_cast<size_t>(i)] = static_cast<char>(mode >> (8 * i));
  Write(t / "dev.zip", z);
  char msg[256];
  EXPECT_EQ(Archive_Extract((t / "dev.zip").c_str(), nullptr, (t / "out").c_str(), msg), -1) << msg;
  EXPECT_FALSE(Exists(t / "out/dev0"));
}

TEST(ArchiveAppInfo, ReadsTheEntryOfAPlainAndASignedArchive) {
  Tmp t;
  MakeZip(t / "u.zip", {{"bin/app", "binary"}, {"appinfo", "name=cortaly\nversion=2\n"}});
  char out[64], msg[256];
  // 13 bytes for the name line and 10 for the version line make 23: the result is the length
  // without the terminator.
  EXPECT_EQ(Archive_ReadAppInfo((t / "u.zip").c_str(), out, sizeof out, msg), 23) << msg;
  EXPECT_STREQ(out, "name=cortaly\nversion=2\n");
  std::string z = Read(t / "u.zip");
  std::string sig(284, 's');
  // The marker fills exactly the last 16 of the 284 appended bytes. memcpy copies it without its
  // terminator, which would fall past the end.
  memcpy(&sig[284 - 16], "SIGNED_VER:0001\n", 16);
  Write(t / "s.zip", z + sig);
  // A buffer of 8 takes 7 characters and the terminator, and the result counts what was stored,
  // not the entry's full length.
  EXPECT_EQ(Archive_ReadAppInfo((t / "s.zip").c_str(), out, 8, msg), 7);
  EXPECT_STREQ(out, "name=co");
  MakeZip(t / "n.zip", {{"other", "x"}});
  EXPECT_EQ(Archive_ReadAppInfo((t / "n.zip").c_str(), out, sizeof out, msg), -1);
  EXPECT_EQ(std::string(msg).rfind("ПОВРЕЖДЕННЫЙ АРХИВ ОБНОВЛЕНИЯ", 0), 0u);
  EXPECT_EQ(Archive_ReadAppInfo((t / "none.zip").c_str(), out, sizeof out, msg), -1);
  EXPECT_STREQ(msg, "НЕ СМОГ ОТКРЫТЬ АРХИВ ОБНОВЛЕНИЯ");
}
