// The decision of files/, one row per rule, from facts alone: no root, no
// special file system. The rules are listed in doc/design.md.
#include <gtest/gtest.h>

#include <cerrno>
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
  facts.identity = {true, 5, 42, 7};
  facts.directory_writable = true;
  facts.file_writable = true;
  facts.owner_is_process = true;
  facts.group_of_process = true;
  return facts;
}

Facts new_file() {
  Facts facts = own_file();
  facts.kind = Kind::missing;
  facts.identity = {};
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
  static const char* const kActions[] = {"replace", "write in place", "write through", "refuse",
                                         "create through the link"};
  std::string text = kActions[static_cast<int>(decision.action)];
  if (decision.action == Action::write_through) text += " " + std::to_string(decision.descriptor);
  if (decision.action == Action::refuse) {
    static const char* const kReasons[] = {"", "closed descriptor", "read-only descriptor",
                                           "file not writable", "unknown", "keeps changing"};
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
      // 1. A look that failed (no memory, a directory that would not
      // open) refuses: it never falls through to a write.
      {"unknown facts", Facts{}, "refuse: unknown"},
      {"unknown facts, whatever else they say",
       with(own_file(), [](Facts& f) { f.kind = Kind::unknown; }), "refuse: unknown"},
      // 2. A race means look again; a name that changed at every look is
      // not written at all.
      {"changed once", with(own_file(), [](Facts& f) { f.changes = 1; }), "replace"},
      {"changed at every look", with(own_file(), [](Facts& f) { f.changes = files::kLooks; }),
       "refuse: keeps changing"},
      {"new name made meanwhile at every look",
       with(new_file(), [](Facts& f) { f.changes = files::kLooks; }), "refuse: keeps changing"},
      // 3. The process's own descriptor, in any spelling (/dev/stdout,
      // /proc/thread-self/fd/1, /dev/fd/./1, ...): through a copy of it.
      {"own descriptor open for writing", descriptor(Proc::own_descriptor, Access::write_only),
       "write through 7"},
      {"own descriptor open for both", descriptor(Proc::own_descriptor, Access::read_write),
       "write through 7"},
      {"own descriptor open for reading only", descriptor(Proc::own_descriptor, Access::read_only),
       "refuse: read-only descriptor"},
      {"own descriptor not open", descriptor(Proc::own_descriptor, Access::closed),
       "refuse: closed descriptor"},
      // 4. Anything else resolved through /proc is never renamed over.
      {"another process's descriptor or /proc entry",
       with(own_file(), [](Facts& f) { f.proc = Proc::other; }), "write in place"},
      // 5. FIFOs, devices, links the kernel refuses: opened as the kernel
      // opens them (a FIFO without blocking).
      {"FIFO", with(own_file(), [](Facts& f) { f.kind = Kind::fifo; }), "write in place"},
      {"device or refused link", with(own_file(), [](Facts& f) { f.kind = Kind::other; }),
       "write in place"},
      // 6. A link to nothing yet: the kernel makes the file it names.
      {"dangling link", with(new_file(), [](Facts& f) { f.kind = Kind::dangling_link; }),
       "create through the link"},
      // 7. A file the process may not write stays as it is.
      {"file not writable", with(own_file(), [](Facts& f) { f.file_writable = false; }),
       "refuse: file not writable"},
      // 8. No new name can be made beside it.
      {"read-only file system", with(own_file(), [](Facts& f) { f.directory_read_only = true; }),
       "write in place"},
      {"directory not writable", with(own_file(), [](Facts& f) { f.directory_writable = false; }),
       "write in place"},
      {"creation refused while acting (a sandbox without MAKE_REG)",
       with(own_file(), [](Facts& f) { f.creation_refused = true; }), "write in place"},
      {"new file, creation refused", with(new_file(), [](Facts& f) { f.creation_refused = true; }),
       "write in place"},
      // 9. Nothing renamed over in the directory.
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
      {"rename refused (mounted over, EXDEV, a sandbox without REMOVE_FILE)",
       with(own_file(), [](Facts& f) { f.rename_refused = true; }), "write in place"},
      {"new file, rename of the hidden name refused",
       with(new_file(),
            [](Facts& f) {
              f.rename_refused = true;
              f.unnamed_refused = true;
            }),
       "write in place"},
      // 10. Owner and group survive, or the file is written in place.
      {"another user's file (an ACL lets the process write)",
       with(own_file(), [](Facts& f) { f.owner_is_process = false; }), "write in place"},
      {"own file of a group the process is not in",
       with(own_file(), [](Facts& f) { f.group_of_process = false; }), "write in place"},
      {"another user's file, privileged process",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.group_of_process = false;
              f.privileged = true;
            }),
       "replace"},
      // ... and a file planted in a sticky directory is never taken over,
      // not even by root: the kernel's open decides (fs.protected_regular).
      {"planted in a sticky directory, privileged process",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.privileged = true;
              f.sticky_foreign = true;
            }),
       "write in place"},
      // 11. The old file's owner or attributes cannot be given.
      {"attribute that cannot be copied",
       with(own_file(), [](Facts& f) { f.attributes_refused = true; }), "write in place"},
      // 12. The rest: replaced by a complete file.
      {"own file", own_file(), "replace"},
      {"own file, no unnamed file (random hidden name)",
       with(own_file(), [](Facts& f) { f.unnamed_refused = true; }), "replace"},
      {"new file", new_file(), "replace"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(files::decide(row.facts)), row.expected) << row.rule;
  }
}

// What a refusal of the kernel while acting comes to: one row per errno
// that matters, and a few that must not turn into a write in place.
TEST(Decision, RefusalsWhileActing) {
  using files::Act;
  using files::Refusal;
  static const char* const kRefusals[] = {"failed",          "changed",
                                          "creation refused", "unnamed refused",
                                          "attributes refused", "rename refused", "done"};
  struct Row {
    const char* comment;
    Act act;
    int error;
    const char* expected;
  };
  const Row rows[] = {
      {"no O_TMPFILE on this file system", Act::create, EOPNOTSUPP, "unnamed refused"},
      {"no O_TMPFILE on this kernel", Act::create, EISDIR, "unnamed refused"},
      {"directory refuses a new file", Act::create, EACCES, "creation refused"},
      {"read-only file system, file mounted into it", Act::create, EROFS, "creation refused"},
      {"/proc makes no file on request", Act::create, ENOENT, "creation refused"},
      {"no inode left: in place would empty, then fail", Act::create, ENOSPC, "failed"},
#ifdef EDQUOT  // Windows has none
      {"quota reached", Act::create, EDQUOT, "failed"},
#endif
      {"old file gone or a link now", Act::open_old, ELOOP, "changed"},
      {"old file unreadable", Act::open_old, EACCES, "attributes refused"},
      {"owner cannot be given", Act::owner, EPERM, "attributes refused"},
      {"another user's security attribute", Act::attributes, EPERM, "attributes refused"},
      {"no room for the attributes", Act::attributes, ENOSPC, "failed"},
      {"a new name made meanwhile (another run)", Act::link, EEXIST, "changed"},
      {"kernel before 6.10 without /proc", Act::link, ENOENT, "unnamed refused"},
      {"sandbox refuses new names", Act::link, EACCES, "creation refused"},
      {"no room for the link", Act::link, ENOSPC, "failed"},
      {"a new name made meanwhile, hidden name", Act::rename, EEXIST, "changed"},
      {"file mounted over the destination", Act::rename, EBUSY, "rename refused"},
      {"another file system", Act::rename, EXDEV, "rename refused"},
      {"sandbox lets no name go", Act::rename, EACCES, "rename refused"},
      {"I/O error at the rename", Act::rename, EIO, "failed"},
      {"write in place not opened", Act::open, EACCES, "failed"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(kRefusals[static_cast<int>(files::refusal(row.act, row.error))], row.expected)
        << row.comment;
  }
}

TEST(Decision, IdentityIsDeviceInodeAndBirth) {
  const files::Identity file{true, 5, 42, 1000};
  struct Row {
    const char* comment;
    files::Identity other;
    bool same;
  };
  const Row rows[] = {
      {"the same file", file, true},
      {"another inode", {true, 5, 43, 1000}, false},
      {"another device", {true, 6, 42, 1000}, false},
      {"the inode number given to a new file", {true, 5, 42, 2000}, false},
      {"not known", {}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(files::same_identity(file, row.other), row.same) << row.comment;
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
