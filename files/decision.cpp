// The decision: what happens to a destination, from the facts alone, and
// what each answer of the kernel comes to. Each rule is one test below,
// numbered as doc/design.md and the man page number them.
#include "files/internal.h"

#ifndef EDQUOT  // Windows has no quota error
#define EDQUOT ENOSPC
#endif

namespace pixquill::files {

bool same_identity(const Identity& a, const Identity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode && a.birth == b.birth;
}

bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output) {
  return dash || same_identity(destination, standard_output);
}

namespace {

Decision refused(Reason reason) { return {Action::refuse, -1, reason}; }

// In place: a file looked at is checked to be that file; a new name is
// made exclusively; what /proc or a look without identity names is opened
// as the kernel opens it.
Decision in_place(const Facts& facts) {
  const bool checked = facts.proc == Proc::none && facts.identity.known;
  return {Action::write_in_place, -1, Reason::none,
          checked                       ? Open::checked
          : facts.kind == Kind::missing ? Open::exclusive
                                        : Open::emptied};
}

}  // namespace

Decision decide(const Facts& facts) {
  // 1. What could not be looked at is not written.
  if (facts.kind == Kind::unknown) return refused(Reason::unknown);
  // 2. A name that changed between look and act at every look.
  if (facts.changes >= kLooks) return refused(Reason::keeps_changing);
  // 3. The process's own descriptor, in any spelling: as it stands.
  if (facts.proc == Proc::own_descriptor) {
    if (facts.access == Access::closed) return refused(Reason::closed_descriptor);
    if (facts.access == Access::read_only) return refused(Reason::read_only_descriptor);
    return {Action::write_through, facts.descriptor};
  }
  // 4. Anything else resolved through /proc; 5. a FIFO, a device, a link
  // the kernel refuses: opened as the kernel opens it.
  if (facts.proc != Proc::none || facts.kind == Kind::fifo || facts.kind == Kind::other) {
    return in_place(facts);
  }
  // 6. Made first, then looked at again, so that a hidden name is only made
  // beside a name the kernel showed it lets go.
  if (facts.kind == Kind::dangling_link || (facts.kind == Kind::missing && facts.unnamed_refused)) {
    return {Action::create, -1, Reason::none,
            facts.kind == Kind::missing ? Open::exclusive : Open::through_link};
  }
  const bool exists = facts.kind == Kind::regular;
  // The file this run made is its own, whatever mode the umask gave it.
  const bool own = exists && same_identity(facts.identity, facts.made);
  // 7. A file the process may not write stays as it is.
  if (exists && !own && !facts.file_writable) return refused(Reason::file_not_writable);
  // 8. No new name can be made.
  if (facts.directory_read_only || !facts.directory_writable || facts.creation_refused) {
    return in_place(facts);
  }
  // 9. Nothing may be renamed over in the directory (a new file is linked
  // straight to its name).
  if (exists &&
      (facts.directory_append_only || facts.directory_immutable || facts.rename_refused)) {
    return in_place(facts);
  }
  // 10. Owner and group survive, and a file planted in a sticky directory
  // is never taken over (the kernel's open decides: fs.protected_regular).
  const bool given =
      facts.owner_kept || facts.privileged || (facts.owner_is_process && facts.group_of_process);
  if (exists && !own && (!given || facts.sticky_foreign)) return in_place(facts);
  // 11. The old file's owner or attributes cannot be given to a new one.
  if (facts.attributes_refused) return in_place(facts);
  // Before a hidden name is made: may the name go? (A sandbox refuses it
  // to be renamed onto itself: rule 9.)
  if (exists && !facts.rename_probed) return {Action::probe};
  // 12. Replaced by a complete new file, made with its owner's bits alone
  // until the old file's owner, attributes and mode are given.
  Decision decision{Action::replace};
  decision.unnamed = !facts.unnamed_refused;
  decision.over = exists;
  decision.take_over = exists && !own && !facts.owner_kept;
  decision.bits = decision.take_over ? 0600 : 0666;
  return decision;
}

Facts again(const Facts& before, Facts looked) {
  // Not what the directory the name led to before refused.
  looked.changes = before.changes;
  looked.made = before.made;
  looked.unnamed_refused |= before.unnamed_refused;
  return looked;
}

bool made_by_run(Open open, bool empty_and_own, std::uint64_t birth, std::uint64_t began) {
  return open == Open::exclusive ||
         (open == Open::through_link && empty_and_own && birth != 0 && birth >= began);
}

// What the kernel's `error` at `act` comes to: the first row of its act
// that lists it, or else the act's own default. No room or an I/O error
// is no refusal: in place would fail too.
Refusal refusal(Act act, int error) {
  if (error == 0) {
    return act == Act::probe  ? Refusal::probed
           : act == Act::made ? Refusal::changed
                              : Refusal::done;
  }
  static constexpr struct {
    Act act;
    Refusal refusal;
    int errors[5];
  } kRows[] = {
      // No O_TMPFILE on this kernel or file system.
      {Act::create, Refusal::unnamed_refused, {EOPNOTSUPP, EISDIR, EINVAL}},
      {Act::create, Refusal::creation_refused, {EACCES, EPERM, EROFS, ENOENT, ENAMETOOLONG}},
      {Act::open_old, Refusal::changed, {ENOENT, ELOOP}},
      {Act::attributes, Refusal::failed, {ENOSPC, EDQUOT, ENOMEM, EIO}},
      // ENOENT: without /proc, the kernel links no unnamed file of a process
      // that may not read every file.
      {Act::link, Refusal::changed, {EEXIST}},
      {Act::link, Refusal::unnamed_refused, {ENOENT}},
      {Act::link, Refusal::creation_refused, {EACCES, EPERM, EROFS}},
      // A name made or gone meanwhile; a file mounted over the destination,
      // another file system, a directory or sandbox that lets no name go;
      // for the probe, a kernel or file system without RENAME_EXCHANGE.
      {Act::rename, Refusal::changed, {EEXIST, ENOENT}},
      {Act::rename, Refusal::rename_refused, {EACCES, EPERM, EBUSY, EXDEV}},
      {Act::probe, Refusal::changed, {EEXIST, ENOENT}},
      {Act::probe, Refusal::rename_refused, {EACCES, EPERM, EBUSY, EXDEV}},
      {Act::probe, Refusal::probed, {EINVAL, ENOSYS}},
      {Act::open, Refusal::changed, {EEXIST}},  // at an exclusive open
      {Act::identity, Refusal::changed, {kAnother}},
  };
  for (const auto& row : kRows) {
    for (const int listed : row.errors) {
      if (row.act == act && listed == error) return row.refusal;
    }
  }
  if (act == Act::open_old || act == Act::owner || act == Act::attributes) {
    return Refusal::attributes_refused;
  }
  return act == Act::settle ? Refusal::placed : Refusal::failed;
}

void note(Facts& facts, Refusal refusal) {
  facts.changes += refusal == Refusal::changed ? 1 : 0;
  facts.creation_refused |= refusal == Refusal::creation_refused;
  facts.unnamed_refused |= refusal == Refusal::unnamed_refused;
  facts.attributes_refused |= refusal == Refusal::attributes_refused;
  facts.rename_refused |= refusal == Refusal::rename_refused;
  facts.rename_probed |= refusal == Refusal::probed;
}

}  // namespace pixquill::files
