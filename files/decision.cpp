// The decision: what happens to a destination, from the facts alone, and
// what a refusal of the kernel while acting comes to. Each rule is one test
// below, numbered as doc/design.md and the man page number them.
#include <cerrno>

#include "files/internal.h"

#ifndef EDQUOT  // Windows has no quota error
#define EDQUOT ENOSPC
#endif

namespace pixquill::files {

bool same_identity(const Identity& a, const Identity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode && a.birth == b.birth;
}

Decision decide(const Facts& facts) {
  constexpr Decision kInPlace{Action::write_in_place, -1, Reason::none};
  constexpr Decision kReplace{Action::replace, -1, Reason::none};
  // 1. What could not be looked at is not written.
  if (facts.kind == Kind::unknown) return {Action::refuse, -1, Reason::unknown};
  // 2. A name that changed between look and act at every look.
  if (facts.changes >= kLooks) return {Action::refuse, -1, Reason::keeps_changing};
  // 3. The process's own descriptor, in any spelling: as it stands.
  if (facts.proc == Proc::own_descriptor) {
    if (facts.access == Access::closed) return {Action::refuse, -1, Reason::closed_descriptor};
    if (facts.access == Access::read_only) {
      return {Action::refuse, -1, Reason::read_only_descriptor};
    }
    return {Action::write_through, facts.descriptor, Reason::none};
  }
  // 4. Anything else resolved through /proc is never renamed over.
  if (facts.proc != Proc::none) return kInPlace;
  // 5. A FIFO, a device, a link the kernel refuses: opened as the kernel opens it.
  if (facts.kind == Kind::fifo || facts.kind == Kind::other) return kInPlace;
  // 6. A link to nothing yet: the kernel creates what it names (its
  // protections apply), which is then looked at again.
  if (facts.kind == Kind::dangling_link) return {Action::create_through_link, -1, Reason::none};
  const bool exists = facts.kind == Kind::regular;
  // 7. A file the process may not write stays as it is.
  if (exists && !facts.file_writable) return {Action::refuse, -1, Reason::file_not_writable};
  // 8. No new name can be made.
  if (facts.directory_read_only || !facts.directory_writable || facts.creation_refused) {
    return kInPlace;
  }
  // 9. Nothing may be renamed over in the directory (chattr +a, +i, a
  // sandbox): an existing file in place, a new one linked straight to its
  // name from an unnamed file.
  if (facts.directory_append_only || facts.directory_immutable || facts.rename_refused) {
    return exists || facts.unnamed_refused ? kInPlace : kReplace;
  }
  // 10. Owner and group survive, or the file is written in place; and a
  // file planted in a sticky directory is opened as the kernel opens it
  // there (fs.protected_regular), never taken over.
  if (exists && !(facts.privileged || (facts.owner_is_process && facts.group_of_process))) {
    return kInPlace;
  }
  if (exists && facts.sticky_foreign) return kInPlace;
  // 11. The old file's owner or attributes cannot be given to a new one.
  if (facts.attributes_refused) return kInPlace;
  // 12. Otherwise: replaced by a complete new file.
  return kReplace;
}

Refusal refusal(Act act, int error) {
  const bool denied = error == EACCES || error == EPERM;
  switch (act) {
    case Act::create:
      // EOPNOTSUPP, EISDIR, EINVAL: no O_TMPFILE on this kernel or file
      // system. No space, inode or quota left is no refusal: the write in
      // place would most likely fail too, after emptying the destination.
      if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return Refusal::unnamed_refused;
      return denied || error == EROFS || error == ENOENT || error == ENAMETOOLONG
                 ? Refusal::creation_refused
                 : Refusal::failed;
    case Act::open_old:
      return error == ENOENT || error == ELOOP ? Refusal::changed : Refusal::attributes_refused;
    case Act::owner:
      return Refusal::attributes_refused;
    case Act::attributes:
      return error == ENOSPC || error == EDQUOT || error == ENOMEM || error == EIO
                 ? Refusal::failed
                 : Refusal::attributes_refused;
    case Act::link:
      // EEXIST: another run made the name meanwhile. ENOENT: before Linux
      // 6.10 without /proc, only a process that may read every file links
      // an unnamed one.
      if (error == EEXIST) return Refusal::changed;
      if (error == ENOENT) return Refusal::unnamed_refused;
      return denied || error == EROFS ? Refusal::creation_refused : Refusal::failed;
    case Act::rename:
      // EEXIST: a new destination's name made meanwhile. Then: a file
      // mounted over the destination, another file system, a directory or
      // sandbox that lets no name go.
      if (error == EEXIST) return Refusal::changed;
      return denied || error == EBUSY || error == EXDEV ? Refusal::rename_refused
                                                        : Refusal::failed;
    case Act::open:
      return Refusal::failed;
  }
  return Refusal::failed;
}

void note(Facts& facts, Refusal refusal) {
  facts.changes += refusal == Refusal::changed ? 1 : 0;
  facts.creation_refused |= refusal == Refusal::creation_refused;
  facts.unnamed_refused |= refusal == Refusal::unnamed_refused;
  facts.attributes_refused |= refusal == Refusal::attributes_refused;
  facts.rename_refused |= refusal == Refusal::rename_refused;
}

bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output) {
  return dash || same_identity(destination, standard_output);
}

}  // namespace pixquill::files
