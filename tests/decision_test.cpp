// The decision of files/, one row per rule, from facts alone: no root, no
// special file system. The rules are listed in doc/design.md.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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
// of a writable file system, that the kernel let be renamed onto itself:
// the one a plain replacement is for.
Facts own_file() {
  Facts facts;
  facts.kind = Kind::regular;
  facts.identity = {true, 5, 42, 7};
  facts.directory_writable = true;
  facts.file_writable = true;
  facts.owner_is_process = true;
  facts.group_of_process = true;
  facts.rename_probed = true;
  return facts;
}

Facts new_file() {
  Facts facts = own_file();
  facts.kind = Kind::missing;
  facts.identity = {};
  facts.file_writable = false;
  facts.owner_is_process = false;
  facts.group_of_process = false;
  facts.rename_probed = false;
  return facts;
}

// The empty file this run made first where there are no unnamed files
// (rule 6), looked at again: under umask 0222 not writable, its group
// the directory's (set-group-ID) and not the process's.
Facts made_file() {
  Facts facts = own_file();
  facts.made = facts.identity;
  facts.unnamed_refused = true;
  facts.file_writable = false;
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

// The decision in words, its variant included.
std::string describe(const files::Decision& decision) {
  static const char* const kActions[] = {"replace", "write in place", "write through", "refuse",
                                         "create",  "probe"};
  static const char* const kOpens[] = {"checked", "exclusive", "emptied", "through the link"};
  std::string text = kActions[static_cast<int>(decision.action)];
  switch (decision.action) {
    case Action::write_through:
      return text + " " + std::to_string(decision.descriptor);
    case Action::refuse: {
      static const char* const kReasons[] = {"", "closed descriptor", "read-only descriptor",
                                             "file not writable", "unknown", "keeps changing"};
      return text + ": " + kReasons[static_cast<int>(decision.reason)];
    }
    case Action::write_in_place:
    case Action::create:
      return text + ", " + kOpens[static_cast<int>(decision.open)];
    case Action::replace: {
      char bits[8];
      std::snprintf(bits, sizeof bits, "%04o", decision.bits);
      return text + (decision.unnamed ? ", unnamed" : ", hidden name") +
             (decision.over ? ", over the old file" : ", new name") +
             (decision.take_over ? ", its owner and mode taken" : "") + ", " + bits;
    }
    case Action::probe:
      break;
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
      // open; a link whose far end the look could not name, which without
      // /proc was written in place) refuses: it never falls through to a write.
      {"unknown facts", Facts{}, "refuse: unknown"},
      {"unknown facts, whatever else they say",
       with(own_file(), [](Facts& f) { f.kind = Kind::unknown; }), "refuse: unknown"},
      // 2. A race means look again; a name that changed at every look is
      // not written at all.
      {"changed once", with(own_file(), [](Facts& f) { f.changes = 1; }),
       "replace, unnamed, over the old file, its owner and mode taken, 0600"},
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
      // 4. Anything else resolved through /proc is never renamed over, and
      // opened as the kernel opens it.
      {"another process's descriptor or /proc entry",
       with(own_file(), [](Facts& f) { f.proc = Proc::other; }), "write in place, emptied"},
      // 5. FIFOs, devices, links the kernel refuses: opened as the kernel
      // opens them (a FIFO without blocking), checked to be what was looked at.
      {"FIFO", with(own_file(), [](Facts& f) { f.kind = Kind::fifo; }), "write in place, checked"},
      {"device", with(own_file(), [](Facts& f) { f.kind = Kind::other; }),
       "write in place, checked"},
      {"link the kernel refuses (nothing reached, no identity)",
       with(own_file(),
            [](Facts& f) {
              f.kind = Kind::other;
              f.identity = {};
            }),
       "write in place, emptied"},
      // 6. Made first, then looked at again: the file a link to nothing yet
      // names (the kernel makes it), and a new file where no unnamed one can
      // be made, so that no hidden name is made where none may go again.
      {"dangling link", with(new_file(), [](Facts& f) { f.kind = Kind::dangling_link; }),
       "create, through the link"},
      {"new file, no unnamed file", with(new_file(), [](Facts& f) { f.unnamed_refused = true; }),
       "create, exclusive"},
      {"new file, no unnamed file, append-only directory",
       with(new_file(),
            [](Facts& f) {
              f.directory_append_only = true;
              f.unnamed_refused = true;
            }),
       "create, exclusive"},
      // ... and the file made is the run's own: replaced with the mode the
      // umask gave it, whatever that mode or its group, never refused.
      {"the file the run made, read-only under umask 0222", made_file(),
       "replace, hidden name, over the old file, 0666"},
      {"the file the run made, not yet probed",
       with(made_file(), [](Facts& f) { f.rename_probed = false; }), "probe"},
      // 7. A file the process may not write stays as it is.
      {"file not writable", with(own_file(), [](Facts& f) { f.file_writable = false; }),
       "refuse: file not writable"},
      {"file not writable, made by the run under another identity",
       with(made_file(), [](Facts& f) { f.made.birth = 8; }), "refuse: file not writable"},
      // 8. No new name can be made beside it.
      {"read-only file system", with(own_file(), [](Facts& f) { f.directory_read_only = true; }),
       "write in place, checked"},
      {"directory not writable", with(own_file(), [](Facts& f) { f.directory_writable = false; }),
       "write in place, checked"},
      {"creation refused while acting (a sandbox without MAKE_REG)",
       with(own_file(), [](Facts& f) { f.creation_refused = true; }), "write in place, checked"},
      {"new file, creation refused", with(new_file(), [](Facts& f) { f.creation_refused = true; }),
       "write in place, exclusive"},
      // 9. Nothing renamed over in the directory.
      {"append-only directory, existing file",
       with(own_file(), [](Facts& f) { f.directory_append_only = true; }),
       "write in place, checked"},
      {"immutable directory, existing file",
       with(own_file(), [](Facts& f) { f.directory_immutable = true; }), "write in place, checked"},
      {"append-only directory, new file (linked straight to its name)",
       with(new_file(), [](Facts& f) { f.directory_append_only = true; }),
       "replace, unnamed, new name, 0666"},
      {"rename refused (mounted over, EXDEV, a sandbox without REMOVE_FILE)",
       with(own_file(), [](Facts& f) { f.rename_refused = true; }), "write in place, checked"},
      // 10. Owner and group survive, or the file is written in place.
      {"another user's file (an ACL lets the process write)",
       with(own_file(), [](Facts& f) { f.owner_is_process = false; }), "write in place, checked"},
      {"own file of a group the process is not in",
       with(own_file(), [](Facts& f) { f.group_of_process = false; }), "write in place, checked"},
      {"another user's file, privileged process",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.group_of_process = false;
              f.privileged = true;
            }),
       "replace, unnamed, over the old file, its owner and mode taken, 0600"},
      {"another user's file where the replacement keeps the owner (ReplaceFileW)",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.owner_kept = true;
              f.unnamed_refused = true;
            }),
       "replace, hidden name, over the old file, 0666"},
      // ... and a file planted in a sticky directory is never taken over,
      // not even by root: the kernel's open decides (fs.protected_regular).
      {"planted in a sticky directory, privileged process",
       with(own_file(),
            [](Facts& f) {
              f.owner_is_process = false;
              f.privileged = true;
              f.sticky_foreign = true;
            }),
       "write in place, checked"},
      // 11. The old file's owner or attributes cannot be given.
      {"attribute that cannot be copied",
       with(own_file(), [](Facts& f) { f.attributes_refused = true; }), "write in place, checked"},
      // Before a hidden name is made beside an existing file, the kernel
      // is asked whether the name may go (renamed onto itself).
      {"existing file not yet probed", with(own_file(), [](Facts& f) { f.rename_probed = false; }),
       "probe"},
      // 12. The rest: replaced by a complete file.
      {"own file", own_file(), "replace, unnamed, over the old file, its owner and mode taken, 0600"},
      {"own file, no unnamed file (random hidden name)",
       with(own_file(), [](Facts& f) { f.unnamed_refused = true; }),
       "replace, hidden name, over the old file, its owner and mode taken, 0600"},
      {"new file (an unnamed file linked to its name)", new_file(),
       "replace, unnamed, new name, 0666"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(files::decide(row.facts)), row.expected) << row.rule;
  }
}

// What a look again keeps of the run's facts: its count of changes, the
// file it made, a kernel without unnamed files; not what the old name's
// directory answered.
TEST(Decision, LookAgainKeepsWhatBelongsToTheRun) {
  Facts before = with(own_file(), [](Facts& f) {
    f.changes = 2;
    f.made = {true, 5, 42, 7};
    f.unnamed_refused = true;
    f.rename_refused = true;
    f.creation_refused = true;
    f.attributes_refused = true;
  });
  const Facts looked = files::again(before, new_file());
  EXPECT_EQ(looked.changes, 2);
  EXPECT_TRUE(files::same_identity(looked.made, before.made));
  EXPECT_TRUE(looked.unnamed_refused);
  EXPECT_FALSE(looked.rename_refused || looked.creation_refused || looked.attributes_refused ||
               looked.rename_probed);
  EXPECT_EQ(looked.kind, Kind::missing);
}

// Whether the file an open answered with is the run's own.
TEST(Decision, FileMadeByTheRun) {
  using files::Open;
  struct Row {
    const char* comment;
    Open open;
    bool empty_and_own;
    std::uint64_t birth;
    bool made;
  };
  const Row rows[] = {
      {"made exclusively", Open::exclusive, true, 0, true},
      {"through a link, empty, the process's, born since the open", Open::through_link, true, 20, true},
      {"through a link, born before the open (somebody else's)", Open::through_link, true, 5, false},
      {"through a link, not empty or another user's", Open::through_link, false, 20, false},
      {"through a link, no birth times here", Open::through_link, true, 0, false},
      {"a write in place of a file looked at", Open::checked, true, 20, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(files::made_by_run(row.open, row.empty_and_own, row.birth, 10), row.made)
        << row.comment;
  }
}

// What each answer of the kernel while acting comes to: one row for every
// errno refusal() classifies, and one for what it leaves to "can't write".
TEST(Decision, RefusalsWhileActing) {
  using files::Act;
  using files::Refusal;
  static const char* const kRefusals[] = {
      "failed",         "changed", "creation refused", "unnamed refused", "attributes refused",
      "rename refused", "done",    "placed",           "probed"};
  struct Row {
    const char* comment;
    Act act;
    int error;
    const char* expected;
  };
  const Row rows[] = {
      {"any step that went through", Act::write, 0, "done"},
      {"the new file linked to its new name", Act::link, 0, "done"},
      {"no O_TMPFILE on this file system", Act::create, EOPNOTSUPP, "unnamed refused"},
      {"no O_TMPFILE on this kernel", Act::create, EISDIR, "unnamed refused"},
      {"no O_TMPFILE, as some file systems answer", Act::create, EINVAL, "unnamed refused"},
      {"directory refuses a new file", Act::create, EACCES, "creation refused"},
      {"a sandbox refuses a new file", Act::create, EPERM, "creation refused"},
      {"read-only file system, file mounted into it", Act::create, EROFS, "creation refused"},
      {"/proc makes no file on request", Act::create, ENOENT, "creation refused"},
      {"no hidden name fits beside the destination", Act::create, ENAMETOOLONG, "creation refused"},
      {"no inode left: in place would empty, then fail", Act::create, ENOSPC, "failed"},
#ifdef EDQUOT  // Windows has none
      {"quota reached", Act::create, EDQUOT, "failed"},
#endif
      {"old file gone", Act::open_old, ENOENT, "changed"},
      {"old file a link now", Act::open_old, ELOOP, "changed"},
      {"old file unreadable", Act::open_old, EACCES, "attributes refused"},
      {"owner cannot be given", Act::owner, EPERM, "attributes refused"},
      {"another user's security attribute", Act::attributes, EPERM, "attributes refused"},
      {"an attribute the new file's file system lacks", Act::attributes, ENOTSUP,
       "attributes refused"},
      {"no room for the attributes", Act::attributes, ENOSPC, "failed"},
#ifdef EDQUOT
      {"quota reached by the attributes", Act::attributes, EDQUOT, "failed"},
#endif
      {"no memory for the attributes", Act::attributes, ENOMEM, "failed"},
      {"I/O error at the attributes", Act::attributes, EIO, "failed"},
      {"a new name made meanwhile (another run)", Act::link, EEXIST, "changed"},
      {"kernel without /proc", Act::link, ENOENT, "unnamed refused"},
      {"sandbox refuses new names", Act::link, EACCES, "creation refused"},
      {"link not permitted", Act::link, EPERM, "creation refused"},
      {"read-only file system at the link", Act::link, EROFS, "creation refused"},
      {"no room for the link", Act::link, ENOSPC, "failed"},
      {"a new name made meanwhile, hidden name", Act::rename, EEXIST, "changed"},
      {"hidden name or directory gone (Windows: the old file gone)", Act::rename, ENOENT,
       "changed"},
      {"file mounted over the destination", Act::rename, EBUSY, "rename refused"},
      {"another file system", Act::rename, EXDEV, "rename refused"},
      {"sandbox lets no name go", Act::rename, EACCES, "rename refused"},
      {"sticky directory lets no name go", Act::rename, EPERM, "rename refused"},
      {"I/O error at the rename", Act::rename, EIO, "failed"},
      {"the rename's EINVAL is no probe's", Act::rename, EINVAL, "failed"},
      {"the name may be renamed onto itself", Act::probe, 0, "probed"},
      {"no RENAME_EXCHANGE on this file system: the rename will tell", Act::probe, EINVAL,
       "probed"},
      {"no renameat2 on this kernel", Act::probe, ENOSYS, "probed"},
      {"sandbox lets no name go, probed", Act::probe, EACCES, "rename refused"},
      {"append-only directory, probed", Act::probe, EPERM, "rename refused"},
      {"mounted over, probed", Act::probe, EBUSY, "rename refused"},
      {"name gone before the probe", Act::probe, ENOENT, "changed"},
      {"I/O error at the probe", Act::probe, EIO, "failed"},
      {"a new name made meanwhile, exclusive open", Act::open, EEXIST, "changed"},
      {"write in place not opened", Act::open, EACCES, "failed"},
      {"the file opened is another than the one looked at", Act::identity, files::kAnother,
       "changed"},
      {"the file opened could not be looked at", Act::identity, EIO, "failed"},
      {"the content not written whole", Act::write, ENOSPC, "failed"},
      {"close of the new file before its rename", Act::write, EIO, "failed"},
      {"close or directory sync after the new file took the name", Act::settle, EIO, "placed"},
      {"the file made first: looked at again", Act::made, 0, "changed"},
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
