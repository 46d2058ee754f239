// The decision of files/, one row per rule, from facts alone: no root, no
// special file system. The rules are listed in doc/design.md.
#include <gtest/gtest.h>

#include <string>

#include "files/internal.h"

namespace {

namespace files = pixquill::files;
using files::Access;
using files::Action;
using files::Facts;
using files::Kind;
using files::Proc;
using files::Reason;

// An existing regular file of the process's own, in a writable directory
// of a writable file system: the one a plain replacement is for.
Facts own_file() {
  Facts facts;
  facts.kind = Kind::regular;
  facts.directory_open = true;
  facts.directory_writable = true;
  facts.file_writable = true;
  facts.owner_is_process = true;
  facts.group_of_process = true;
  return facts;
}

Facts new_file() {
  Facts facts = own_file();
  facts.kind = Kind::missing;
  facts.file_writable = false;
  facts.owner_is_process = false;
  facts.group_of_process = false;
  return facts;
}

Facts descriptor(Proc proc, Access access) {
  Facts facts;
  facts.kind = Kind::other;
  facts.proc = proc;
  facts.descriptor = 7;
  facts.access = access;
  return facts;
}

std::string describe(const files::Decision& decision) {
  static const char* const kActions[] = {"replace", "write in place", "write through", "refuse"};
  std::string text = kActions[static_cast<int>(decision.action)];
  if (decision.action == Action::write_through) text += " " + std::to_string(decision.descriptor);
  if (decision.action == Action::refuse) {
    static const char* const kReasons[] = {"", "closed descriptor", "read-only descriptor",
                                           "file not writable"};
    text += std::string(": ") + kReasons[static_cast<int>(decision.reason)];
  }
  return text;
}

template <class Change>
Facts with(Facts facts, Change change) {
  change(facts);
  return facts;
}

TEST(Decision, EveryRule) {
  struct Row {
    const char* rule;
    Facts facts;
    const char* expected;
  };
  const Row rows[] = {
      // 1. The process's own descriptor, in any spelling (/dev/stdout,
      // /proc/thread-self/fd/1, /dev/fd/./1, ...): through a copy of it.
      {"own descriptor open for writing", descriptor(Proc::own_descriptor, Access::write_only),
       "write through 7"},
      {"own descriptor open for both", descriptor(Proc::own_descriptor, Access::read_write),
       "write through 7"},
      {"own descriptor open for reading only", descriptor(Proc::own_descriptor, Access::read_only),
       "refuse: read-only descriptor"},
      {"own descriptor not open", descriptor(Proc::own_descriptor, Access::closed),
       "refuse: closed descriptor"},
      // Whatever the kernel found at the link's far end (a regular file the
      // process owns, say), the descriptor decides.
      {"own descriptor onto a regular file",
       with(own_file(),
            [](Facts& f) {
              f.proc = Proc::own_descriptor;
              f.descriptor = 1;
              f.access = Access::write_only;
            }),
       "write through 1"},
      // 2. Anything else resolved through /proc is never renamed over.
      {"another process's descriptor",
       with(own_file(), [](Facts& f) { f.proc = Proc::other_process; }), "write in place"},
      {"another entry of /proc", with(own_file(), [](Facts& f) { f.proc = Proc::other_entry; }),
       "write in place"},
      // 3. FIFOs, devices, links the kernel refuses: opened as the kernel
      // opens them (a FIFO without blocking).
      {"FIFO", with(own_file(), [](Facts& f) { f.kind = Kind::fifo; }), "write in place"},
      {"device or refused link", with(own_file(), [](Facts& f) { f.kind = Kind::other; }),
       "write in place"},
      // 4. The directory could not be opened, or the name changed meanwhile.
      {"directory not open", with(own_file(), [](Facts& f) { f.directory_open = false; }),
       "write in place"},
      // 5. A file the process may not write stays as it is.
      {"file not writable", with(own_file(), [](Facts& f) { f.file_writable = false; }),
       "refuse: file not writable"},
      // 6. No new name can be made beside it.
      {"read-only file system", with(own_file(), [](Facts& f) { f.directory_read_only = true; }),
       "write in place"},
      {"directory not writable", with(own_file(), [](Facts& f) { f.directory_writable = false; }),
       "write in place"},
      {"creation refused while acting",
       with(own_file(), [](Facts& f) { f.creation_refused = true; }), "write in place"},
      {"new file, creation refused", with(new_file(), [](Facts& f) { f.creation_refused = true; }),
       "write in place"},
      // 7. Append-only or immutable directory: nothing renamed over there.
      {"append-only directory, existing file",
       with(own_file(), [](Facts& f) { f.directory_append_only = true; }), "write in place"},
      {"immutable directory, existing file",
       with(own_file(), [](Facts& f) { f.directory_immutable = true; }), "write in place"},
      {"append-only directory, new file (linked straight to its name)",
       with(new_file(), [](Facts& f) { f.directory_append_only = true; }), "replace"},
      {"append-only directory, new file, no unnamed file",
       with(new_file(),
            [](Facts& f) {
              f.directory_append_only = true;
              f.unnamed_refused = true;
            }),
       "write in place"},
      // 8. Owner and group survive, or the file is written in place.
      {"another user's file (an ACL lets the process write)",
       with(own_file(), [](Facts& f) { f.owner_is_process = false; }), "write in place"},
      {"own file of a group the process is not in",
       with(own_file(), [](Facts& f) { f.group_of_process = false; }), "write in place"},
      {"another user's file, group of the process (group-writable)",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.group_of_process = true;
            }),
       "write in place"},
      {"another user's file, privileged process",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.group_of_process = false;
              f.privileged = true;
            }),
       "replace"},
      // 9. Refusals met while acting.
      {"attribute that cannot be copied",
       with(own_file(), [](Facts& f) { f.attributes_refused = true; }), "write in place"},
      {"rename refused (mounted over, EXDEV)",
       with(own_file(), [](Facts& f) { f.rename_refused = true; }), "write in place"},
      {"new file, rename of the hidden name refused",
       with(new_file(), [](Facts& f) { f.rename_refused = true; }), "write in place"},
      // The rest: replaced by a complete file.
      {"own file", own_file(), "replace"},
      {"own file, no unnamed file (random hidden name)",
       with(own_file(), [](Facts& f) { f.unnamed_refused = true; }), "replace"},
      {"new file", new_file(), "replace"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(files::decide(row.facts)), row.expected) << row.rule;
  }
}

TEST(Decision, BannerGoesToStandardErrorWhenStandardOutputIsTheDestination) {
  const files::Identity log{true, 5, 42};
  const files::Identity other{true, 5, 43};
  const files::Identity elsewhere{true, 6, 42};
  const files::Identity unknown{};
  struct Row {
    const char* comment;
    bool dash;
    files::Identity destination;
    files::Identity output;
    bool to_error;
  };
  const Row rows[] = {
      {"\"-\": standard output carries the image", true, unknown, log, true},
      {"the same open file, in any spelling", false, log, log, true},
      {"another file", false, other, log, false},
      {"the same inode number on another device", false, elsewhere, log, false},
      {"a destination that does not exist yet", false, unknown, log, false},
      {"standard output closed", false, log, unknown, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(files::banner_to_error(row.dash, row.destination, row.output), row.to_error)
        << row.comment;
  }
}

}  // namespace
