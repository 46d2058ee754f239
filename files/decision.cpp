// The decision: what happens to a destination, from the facts alone. Each
// rule is one test below, in the order doc/design.md lists them.
#include "files/internal.h"

namespace pixquill::files {

bool same_identity(const Identity& a, const Identity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

Decision decide(const Facts& facts) {
  constexpr Decision kInPlace{Action::write_in_place, -1, Reason::none};
  constexpr Decision kReplace{Action::replace, -1, Reason::none};
  // 1. The process's own descriptor, in any spelling: as it stands.
  if (facts.proc == Proc::own_descriptor) {
    if (facts.access == Access::closed) return {Action::refuse, -1, Reason::closed_descriptor};
    if (facts.access == Access::read_only) {
      return {Action::refuse, -1, Reason::read_only_descriptor};
    }
    return {Action::write_through, facts.descriptor, Reason::none};
  }
  // 2. Anything else resolved through /proc (another process's descriptor
  // among them) is never renamed over: the kernel opens what it names.
  if (facts.proc != Proc::none) return kInPlace;
  // 3. A FIFO, a device, or an answer of the kernel that is not a file
  // (a link it refuses): opened as the kernel opens it.
  if (facts.kind != Kind::regular && facts.kind != Kind::missing) return kInPlace;
  // 4. A directory that could not be opened, or a name that changed while
  // it was looked at.
  if (!facts.directory_open) return kInPlace;
  // 5. A file the process may not write stays as it is.
  if (facts.kind == Kind::regular && !facts.file_writable) {
    return {Action::refuse, -1, Reason::file_not_writable};
  }
  const bool exists = facts.kind == Kind::regular;
  // 6. No new name can be made: a read-only file system (a writable file
  // mounted into it), a directory the process may not change.
  if (facts.directory_read_only || !facts.directory_writable || facts.creation_refused) {
    return kInPlace;
  }
  // 7. A directory whose names cannot be removed: nothing may be renamed
  // over there, so an existing file is written in place, and a new one needs
  // an unnamed file linked straight to its name.
  if (facts.directory_append_only || facts.directory_immutable) {
    return exists || facts.unnamed_refused ? kInPlace : kReplace;
  }
  // 8. Owner and group survive, or the file is written in place: nobody
  // loses access, no new group gains it.
  if (exists && !facts.privileged && !(facts.owner_is_process && facts.group_of_process)) {
    return kInPlace;
  }
  // 9. Refusals met while acting: an attribute that cannot be copied, a
  // rename the kernel refuses.
  if (facts.attributes_refused || facts.rename_refused) return kInPlace;
  return kReplace;
}

bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output) {
  return dash || same_identity(destination, standard_output);
}

}  // namespace pixquill::files
