#include "notice/notice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>

#include <csignal>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notice/coded_document.h"
#include "notice/encode/document_encode.h"
#include "tests/test_support.h"

namespace {

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What document_expand writes to a stream, collected through a temporary
// file in binary mode, which stores every byte as it is.
std::string expand_to_text(std::span<const std::uint8_t> coded) {
  ByteStream stream;
  document_expand(coded, stream.file);
  return text_of(stream.bytes());
}

// What the shared core hands its sink, and whether it called the document
// complete.
std::pair<std::string, bool> expand_with_core(std::span<const std::uint8_t> coded) {
  std::string text;
  const bool complete = coded_document::expand(
      coded, [&text](std::span<const std::uint8_t> bytes) { text += text_of(bytes); });
  return {text, complete};
}

// Pages of read-write memory whose last page is made inaccessible.
#ifdef _WIN32
std::size_t page_size() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}
std::uint8_t* map_guarded(std::size_t size, std::size_t page) {
  auto* base = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old_protection = 0;
  VirtualProtect(base + size - page, page, PAGE_NOACCESS, &old_protection);
  return base;
}
void unmap(std::uint8_t* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }
#else
std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
std::uint8_t* map_guarded(std::size_t size, std::size_t page) {
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  auto* base = static_cast<std::uint8_t*>(mapped);
  mprotect(base + size - page, page, PROT_NONE);
  return base;
}
void unmap(std::uint8_t* base, std::size_t size) { munmap(base, size); }
#endif

// A copy of `bytes` ending right at an inaccessible page, so reading one
// byte past the end crashes the test instead of passing by luck.
struct GuardedCopy {
  explicit GuardedCopy(std::span<const std::uint8_t> bytes) {
    const std::size_t page = page_size();
    size = (bytes.size() / page + 2) * page;
    base = map_guarded(size, page);
    view = {base + size - page - bytes.size(), bytes.size()};
    // memcpy from the null data of an empty span is undefined even for 0 bytes.
    if (!bytes.empty())
      std::memcpy(const_cast<std::uint8_t*>(view.data()), bytes.data(), bytes.size());
  }
  ~GuardedCopy() { unmap(base, size); }
  GuardedCopy(const GuardedCopy&) = delete;
  GuardedCopy& operator=(const GuardedCopy&) = delete;

  std::uint8_t* base = nullptr;
  std::size_t size = 0;
  std::span<const std::uint8_t> view;
};

// The dictionary used by the hand-made documents: neighbours of the named
// entries are non-empty so an off-by-one slot shows up as wrong text.
Bytes test_dictionary() {
  std::vector<std::string> entries(255);
  entries[0] = "abc";                // 1
  entries[1] = "";                   // 2
  entries[2] = "\xC3\xA9t\xC3\xA9";  // 3: bytes above 0x7f go out untouched
  entries[198] = "<199>";
  entries[199] = "mid";  // 200
  entries[200] = "<201>";
  entries[253] = "x";     // 254
  entries[254] = "last";  // 255
  Bytes coded;
  for (const std::string& entry : entries) {
    coded.insert(coded.end(), entry.begin(), entry.end());
    coded.push_back(0);
  }
  return coded;
}

Bytes with_tokens(Bytes tokens) {
  Bytes coded = test_dictionary();
  coded.insert(coded.end(), tokens.begin(), tokens.end());
  return coded;
}

struct ExpandCase {
  const char* what;
  Bytes coded;
  std::string expected;
  bool complete;
};

// Entry 1 "ab", entry 2 a run of `long_entry` "x", the rest empty, then
// `tokens`.
Bytes with_long_entry(std::size_t long_entry, Bytes tokens) {
  Bytes coded{'a', 'b', 0};
  coded.insert(coded.end(), long_entry, 'x');
  coded.insert(coded.end(), 254, 0);
  coded.insert(coded.end(), tokens.begin(), tokens.end());
  return coded;
}

std::vector<ExpandCase> expand_cases() {
  const Bytes dictionary = test_dictionary();
  return {
      // The stream may end at once; what follows its 0 is not read.
      {"empty stream", with_tokens({0, 1}), "", true},
      // A token may repeat; each use writes the entry again.
      {"token three times", with_tokens({1, 1, 1, 0}), "abcabcabc", true},
      // 255 ends at the 0 before the stream, not at the stream's first byte.
      {"token 255", with_tokens({255, 254, 0}), "lastx", true},
      // Tokens above 127 must be read as unsigned bytes.
      {"token 200", with_tokens({200, 0}), "mid", true},
      // Empty entries write nothing but do not stop the stream.
      {"empty entries", with_tokens({2, 1, 2, 3, 2, 0}), "abc\xC3\xA9t\xC3\xA9", true},
      // Nothing after the ending 0 is expanded.
      {"bytes after the end", with_tokens({1, 0, 3}), "abc", true},
      // A stream cut before its 0 expands what it has, then stops.
      {"stream without its 0", with_tokens({1, 255}), "abclast", false},
      // A whole dictionary and no stream at all.
      {"no stream", dictionary, "", false},
      // The last entry lacks its 0: no stream can start, nothing is written.
      {"last entry unended", Bytes(dictionary.begin(), dictionary.end() - 1), "", false},
      // Cut in the middle of entry 200: the tail is not taken for tokens.
      {"dictionary cut short",
       Bytes(dictionary.begin(),
             dictionary.begin() + static_cast<std::ptrdiff_t>(dictionary.size() - 12)),
       "", false},
      // Nothing at all.
      {"empty span", {}, "", false},
      // Longer than any block a writer may gather entries in, between short
      // entries that must stay in order around it.
      {"entry of 10000 bytes", with_long_entry(10000, {1, 2, 1, 0}),
       "ab" + std::string(10000, 'x') + "ab", true},
      // Many mid-sized entries that fill such a block several times over.
      {"entry of 1000 bytes, 9 times", with_long_entry(1000, {2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0}),
       std::string(9000, 'x') + "ab", true},
  };
}

TEST(DocumentExpand, HandMadeDocuments) {
  for (const ExpandCase& c : expand_cases()) {
    SCOPED_TRACE(c.what);
    const GuardedCopy guarded(c.coded);
    EXPECT_EQ(expand_to_text(guarded.view), c.expected);
    EXPECT_EQ(expand_with_core(guarded.view), std::make_pair(c.expected, c.complete));
  }
}

TEST(DocumentExpand, BuiltInDocumentIsThePage) {
  const Bytes page = bytes_of(read_file(PIXQUILL_CV_HTML));
  const GuardedCopy guarded(CODED_DOCUMENT);
  EXPECT_EQ(expand_to_text(guarded.view), text_of(page));
  EXPECT_TRUE(expand_with_core(guarded.view).second);
}

// ---- Coder ------------------------------------------------------------------

TEST(DocumentEncode, RefusesZeroBytes) {
  for (const std::string_view page :
       {std::string_view("\0", 1), std::string_view("ab\0cd", 5), std::string_view("abcd\0", 5)}) {
    SCOPED_TRACE(testing::PrintToString(page));
    EXPECT_EQ(coded_document::encode(bytes_of(page)), std::nullopt);
  }
}

TEST(DocumentEncode, EmptyPageIsEmptyEntriesAndAnEndedStream) {
  EXPECT_EQ(coded_document::encode({}), Bytes(256, 0));
}

std::vector<std::pair<const char*, Bytes>> round_trip_pages() {
  Bytes every_value;
  for (int b = 1; b < 256; ++b) {
    every_value.push_back(static_cast<std::uint8_t>(b));
  }
  Bytes noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1664525u + 1013904223u;
    noise.push_back(static_cast<std::uint8_t>(1 + (state >> 24) % 255));
  }
  std::string pairs;
  for (int i = 0; i < 150; ++i) {
    pairs += "ab";
  }
  return {
      {"one byte", bytes_of("a")},
      {"all 255 values", every_value},
      {"noise", noise},
      // A run: pair counts must not overlap ("aaa" holds one "aa").
      {"run", Bytes(101, 'a')},
      {"pairs", bytes_of(pairs + "a")},
      {"the page", bytes_of(read_file(PIXQUILL_CV_HTML))},
  };
}

std::size_t distinct_values(std::span<const std::uint8_t> page) {
  std::vector<bool> seen(256, false);
  std::size_t count = 0;
  for (const std::uint8_t b : page) {
    count += seen[b] ? 0 : 1;
    seen[b] = true;
  }
  return count;
}

TEST(DocumentEncode, ExpandsBackAndNeverLosesToOneEntryPerByte) {
  for (const auto& [what, page] : round_trip_pages()) {
    SCOPED_TRACE(what);
    const auto coded = coded_document::encode(page);
    ASSERT_TRUE(coded.has_value());
    EXPECT_EQ(expand_to_text(*coded), text_of(page));
    EXPECT_TRUE(expand_with_core(*coded).second);
    EXPECT_EQ(coded->back(), 0);
    // One single-byte entry per value present plus one token per byte.
    EXPECT_LE(coded->size(), 255 + distinct_values(page) + page.size() + 1);
    EXPECT_TRUE(coded_document::expands_to(*coded, page));
  }
}

// Every binary carries the page coded: it must stay under half the page's
// size, which takes both a page of repeated structure and a good dictionary.
TEST(DocumentEncode, CodesTheCvPageUnderHalfItsSize) {
  const std::size_t page_size = read_file(PIXQUILL_CV_HTML).size();
  EXPECT_LT(CODED_DOCUMENT.size() * 2, page_size) << CODED_DOCUMENT.size() << " of " << page_size;
}

TEST(DocumentEncode, SelfCheckCatchesMismatches) {
  const Bytes page = bytes_of("<p>le lire, le lire</p>");
  const Bytes coded = *coded_document::encode(page);
  Bytes longer = page;
  longer.push_back('!');
  EXPECT_FALSE(coded_document::expands_to(coded, Bytes(page.begin(), page.end() - 1)));
  EXPECT_FALSE(coded_document::expands_to(coded, longer));
  EXPECT_FALSE(coded_document::expands_to(Bytes(coded.begin(), coded.end() - 1), page));
}

// The build codes cv.html once, on whatever machine builds: coding it here
// must give the very bytes built in, or the coder is not reproducible (or
// the generated source is stale).
TEST(DocumentEncode, CodesThePageAsTheBuildDid) {
  const auto coded = coded_document::encode(bytes_of(read_file(PIXQUILL_CV_HTML)));
  ASSERT_TRUE(coded.has_value());
  EXPECT_EQ(*coded, Bytes(CODED_DOCUMENT.begin(), CODED_DOCUMENT.end()));
}

TEST(DocumentSource, LaysOutTwelveBytesALine) {
  Bytes coded;
  for (int i = 0; i < 13; ++i) {
    coded.push_back(static_cast<std::uint8_t>(i * 20));
  }
  EXPECT_EQ(coded_document::source_text(coded, "page.html"),
            "// Generated by document_encode from page.html; do not edit.\n"
            "#include \"notice/notice.h\"\n"
            "\n"
            "#include <cstdint>\n"
            "#include <span>\n"
            "\n"
            "static constexpr std::uint8_t kCodedBytes[] = {\n"
            "    0x00, 0x14, 0x28, 0x3c, 0x50, 0x64, 0x78, 0x8c, 0xa0, 0xb4, 0xc8, 0xdc,\n"
            "    0xf0,\n"
            "};\n"
            "\n"
            "constinit const std::span<const std::uint8_t> CODED_DOCUMENT{kCodedBytes};\n");
}

// ---- Runs in a scratch directory ----------------------------------------------

class NoticePublish : public InScratchDir {
 protected:
  // notice_publish with the standard streams captured beside the directory.
  Captured<bool> publish_capturing_stdout() {
    return capture_output(scratch_.root, [] { return notice_publish(stdout); });
  }
};

const std::string kBannerOut = as_stored(
    "\n"
    "Logiciels downloadables sur http://tools.example.org/orvane/\n"
    "Quand on les utilise, ils recopient mon CV, merci de le lire...\n"
    "\n");

std::string stored_page() { return as_stored(read_file(PIXQUILL_CV_HTML)); }

TEST_F(NoticePublish, PrintsBannerAndWritesThePage) {
  const auto run = publish_capturing_stdout();
  EXPECT_TRUE(run.answer);
  EXPECT_EQ(run.out, kBannerOut);
  EXPECT_EQ(read_file("cv.html"), stored_page());
}

TEST_F(NoticePublish, ReplacesAnOlderLongerCopy) {
  write_file("cv.html", Bytes(20000, 'x'));
  EXPECT_TRUE(publish_capturing_stdout().answer);
  EXPECT_TRUE(publish_capturing_stdout().answer);
  EXPECT_EQ(read_file("cv.html"), stored_page());
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.dir), fs::directory_iterator()), 1);
}

TEST_F(NoticePublish, LeavesThePageToAStandardOutputThatIsCvHtml) {
  // `pixquill t.wbmp - > cv.html`: the picture goes to cv.html alone; the
  // page, written there too, would leave the picture followed by the rest of
  // the page.
  std::fflush(stdout);
  std::FILE* page = std::fopen("cv.html", "w");
  ASSERT_NE(page, nullptr);
  const int saved = dup(fileno(stdout));
  dup2(fileno(page), fileno(stdout));
  const bool answer = notice_publish(stderr);
  std::fputs("picture\n", stdout);
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  std::fclose(page);
  EXPECT_TRUE(answer);
  EXPECT_EQ(read_file("cv.html"), as_stored("picture\n"));
}

TEST_F(NoticePublish, AnswersFalseWhenThePageCannotBeOpened) {
  fs::create_directory("cv.html");
  const auto run = publish_capturing_stdout();
  EXPECT_FALSE(run.answer);
  EXPECT_EQ(run.out, kBannerOut);
  EXPECT_TRUE(fs::is_directory("cv.html"));
}

TEST_F(NoticePublish, LeavesASecondNameOfAnotherFileUntouched) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build opens cv.html as the C library does";
#else
  // cv.html as a hard link to someone's file: emptying it would empty theirs.
  write_file("theirs.txt", "precious");
  fs::create_hard_link("theirs.txt", "cv.html");
  const auto run = publish_capturing_stdout();
  EXPECT_FALSE(run.answer);
  EXPECT_EQ(run.out, kBannerOut);
  EXPECT_EQ(read_file("theirs.txt"), "precious");
#endif
}

TEST_F(NoticePublish, AnswersFalseWhenThePageCannotBeWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit to make writing the page fail";
#else
  // A file-size limit below the page's size, with SIGXFSZ ignored: opening
  // succeeds and the writes past the limit fail, as on a full device. Works
  // for root too, and needs no mount (the page itself refuses links, so
  // /dev/full cannot be reached through one).
  struct rlimit former {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &former), 0);
  struct rlimit limit = former;
  limit.rlim_cur = 1024;
  const auto former_action = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto run = publish_capturing_stdout();
  setrlimit(RLIMIT_FSIZE, &former);
  std::signal(SIGXFSZ, former_action);
  EXPECT_FALSE(run.answer);
  EXPECT_EQ(run.out, kBannerOut);
  EXPECT_EQ(fs::file_size("cv.html"), 1024U);
#endif
}

// ---- The document_encode command ---------------------------------------------

#ifdef DOCUMENT_ENCODE

using DocumentEncodeCommand = InScratchDir;

struct CommandRun {
  int status;
  std::string out;
};

CommandRun run_document_encode(const std::string& page, const std::string& source) {
  const std::string command =
      std::string(DOCUMENT_ENCODE) + " " + page + " " + source + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out = read_all(pipe);
  return {pclose(pipe), out};
}

TEST_F(DocumentEncodeCommand, WritesTheSourceAndReportsSizes) {
  const Bytes page = bytes_of("<b>le lire</b> <b>le lire</b>\n");
  write_file("p.html", page);
  const CommandRun run = run_document_encode("p.html", "out.cpp");
  EXPECT_EQ(run.status, 0);
  // A page this small codes larger: 255 entry ends and the stream's end
  // outweigh what its one repeat saves.
  EXPECT_EQ(run.out, "p.html: 30 bytes -> 276 coded (920.0%)\n");
  EXPECT_EQ(read_file("out.cpp"),
            coded_document::source_text(*coded_document::encode(page), "p.html"));
}

TEST_F(DocumentEncodeCommand, RefusesAPageWithAZeroByte) {
  write_file("p.html", bytes_of(std::string_view("<p>\0</p>", 8)));
  const CommandRun run = run_document_encode("p.html", "out.cpp");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists("out.cpp"));
}

#else

// The coder a cross build runs is the build machine's program, which this
// test program, running on the target, cannot start; the native build tests
// the command.
TEST(DocumentEncodeCommand, TestedByTheNativeBuild) {
  GTEST_SKIP() << "document_encode runs on the build machine";
}

#endif  // DOCUMENT_ENCODE

}  // namespace
