// What every platform shares: the destination's look and the loop, a
// stream written and checked, a write through a descriptor, a name cut.
#include <fcntl.h>

#include <cstring>
#include <utility>

#include "files/internal.h"

#ifdef _WIN32
#include <io.h>
#define fsync _commit
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace pixquill::files {

Destination::Destination(const char* path) : path_(path), look_(nullptr) {
  if (path != nullptr && std::strcmp(path, "-") != 0) look_ = heap_new<Look>();
  if (look_ != nullptr && look_->place == nullptr) heap_delete(std::exchange(look_, nullptr));
  if (look_ != nullptr) look_->facts = gather(path, *look_->place);
}

Destination::~Destination() { heap_delete(look_); }

bool Destination::standard_output() const {
  return banner_to_error(path_ != nullptr && std::strcmp(path_, "-") == 0,
                         look_ != nullptr ? look_->facts.identity : Identity{}, output_identity());
}

namespace {

// Through a copy of the decision's open descriptor, at its offset and in
// its append mode, nothing emptied.
Answer act_through(const Decision& decision, const char*, Place&, Facts&, const Content& content) {
#ifdef _WIN32
  const int copy = _dup(decision.descriptor);
#else
  const int copy = fcntl(decision.descriptor, F_DUPFD_CLOEXEC, 0);
#endif
  std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, content.mode);
  if (stream == nullptr && copy >= 0) close(copy);
  return written(stream, content, false);
}

// The act of each Action, in its order (refuse: none).
constexpr Answer (*kActs[])(const Decision&, const char*, Place&, Facts&, const Content&) = {
    act_replace, act_in_place, act_through, nullptr, act_in_place, act_probe};

// Decides, acts, notes the kernel's answer as one more fact; a name that
// changed is looked at again. True when the destination holds the content.
bool look_decide_act(const char* path, Place& place, Facts& facts, const Content& content) {
  const Options& options = *content.options;
  facts.unnamed_refused |= !options.unnamed_allowed;
  for (;;) {
    if (options.meanwhile != nullptr) options.meanwhile(Stage::looked, options.meanwhile_context);
    for (Refusal outcome = Refusal::probed; outcome != Refusal::changed;) {
      const Decision decision = decide(facts);
      const auto act = kActs[static_cast<int>(decision.action)];
      const Answer answer = act == nullptr ? Answer{} : act(decision, path, place, facts, content);
      outcome = act == nullptr ? Refusal::failed : refusal(answer.act, answer.error);
      if (outcome == Refusal::done) return true;
      if (outcome == Refusal::placed) {
        std::fprintf(stderr,
                     "warning: \"%s\" holds the complete new file; a step after it failed: %s\n",
                     path, std::strerror(answer.error));
        return true;
      }
      if (outcome == Refusal::failed) return false;
      note(facts, outcome);
    }
    facts = again(facts, gather(path, place));
  }
}

}  // namespace

bool Destination::replace(const char* mode, ContentWriteFn write, const void* context,
                          const Options* options) {
  const Options defaults;
  const Content content{mode, write, context, options != nullptr ? options : &defaults};
  const bool written =
      look_ != nullptr && look_decide_act(path_, *look_->place, look_->facts, content);
  if (look_ != nullptr) run_end(*look_->place, !written);
  return written;
}

int stream_write(std::FILE* stream, const Content& content, bool durable) {
  errno = 0;
  const bool complete = content.write(stream, content.context);
  // Flushed before fclose, which Wine's msvcrt (8.0) answers with 0 even
  // when its own final flush fails.
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) return errno != 0 ? errno : EIO;
  if (!complete) return EIO;
  return durable && fsync(fileno(stream)) != 0 ? errno : 0;
}

Answer written(std::FILE* stream, const Content& content, bool durable) {
  if (stream == nullptr) return {Act::write, errno != 0 ? errno : EIO};
  int error = stream_write(stream, content, durable);
  if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return {Act::write, error};
}

bool stream_write_and_close(std::FILE* stream, ContentWriteFn write, const void* context,
                            bool durable) {
  return written(stream, {"", write, context, nullptr}, durable).error == 0;
}

std::size_t name_prefix_length(const char* name, std::size_t limit) {
  std::size_t length = strnlen(name, limit);
  // At most three continuation bytes; a longer run is no UTF-8.
  for (int back = 0; back < 3 && length > 0; ++back) {
    if ((static_cast<unsigned char>(name[length]) & 0xC0) != 0x80) break;
    --length;
  }
  return length;
}

}  // namespace pixquill::files
