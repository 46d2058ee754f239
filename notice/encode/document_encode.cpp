#include "notice/encode/document_encode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include "notice/coded_document.h"

namespace coded_document {
namespace {

// Pieces are held as std::string; char_traits<char> orders them as unsigned
// bytes, which keeps every tie-break below independent of char signedness.
using Piece = std::string;

constexpr std::size_t kSlots = ENTRY_COUNT;
constexpr std::size_t kUnreachable = std::numeric_limits<std::size_t>::max();

std::uint8_t byte_at(const Piece& piece, std::size_t i) {
  return static_cast<std::uint8_t>(piece[i]);
}

// Coded size for a dictionary of `used_bytes` entry bytes and `tokens`
// tokens: every one of the 255 slots ends with a 0, and so does the stream.
std::size_t coded_size(std::size_t used_bytes, std::size_t tokens) {
  return kSlots + used_bytes + tokens + 1;
}

// ---- Optimal tokenisation over a fixed dictionary ---------------------------

// The entries as a trie, so one walk from a page position meets every entry
// that matches there, shortest first. The first byte indexes a table; deeper
// bytes follow sibling lists, as entries rarely branch wide past it.
struct Trie {
  struct Node {
    std::int32_t child = -1;
    std::int32_t sibling = -1;
    std::int32_t entry = -1;  // -1: no entry ends here
    std::uint8_t byte = 0;
  };
  std::array<std::int32_t, 256> first{};
  std::vector<Node> nodes;
};

// Trie of the non-empty entries of `dict`; of equal entries the one listed
// first is the one found.
Trie build_trie(const std::vector<Piece>& dict) {
  Trie trie;
  trie.first.fill(-1);
  auto add_node = [&trie](std::uint8_t b) {
    trie.nodes.push_back({-1, -1, -1, b});
    return static_cast<std::int32_t>(trie.nodes.size() - 1);
  };
  for (std::size_t e = 0; e < dict.size(); ++e) {
    const Piece& piece = dict[e];
    if (piece.empty()) {
      continue;
    }
    std::int32_t node = trie.first[byte_at(piece, 0)];
    if (node == -1) {
      node = add_node(byte_at(piece, 0));
      trie.first[byte_at(piece, 0)] = node;
    }
    for (std::size_t k = 1; k < piece.size(); ++k) {
      const std::uint8_t b = byte_at(piece, k);
      std::int32_t child = trie.nodes[static_cast<std::size_t>(node)].child;
      while (child != -1 && trie.nodes[static_cast<std::size_t>(child)].byte != b) {
        child = trie.nodes[static_cast<std::size_t>(child)].sibling;
      }
      if (child == -1) {
        child = add_node(b);
        Trie::Node& parent = trie.nodes[static_cast<std::size_t>(node)];
        trie.nodes[static_cast<std::size_t>(child)].sibling = parent.child;
        parent.child = child;
      }
      node = child;
    }
    std::int32_t& entry = trie.nodes[static_cast<std::size_t>(node)].entry;
    if (entry == -1) {
      entry = static_cast<std::int32_t>(e);
    }
  }
  return trie;
}

// Calls `found(entry, length)` for every entry of `trie` matching `page` at
// `i`, shortest first.
template <typename Found>
void for_each_match(const Trie& trie, std::span<const std::uint8_t> page, std::size_t i,
                    Found&& found) {
  std::int32_t node = trie.first[page[i]];
  for (std::size_t len = 1; node != -1; ++len) {
    const Trie::Node& here = trie.nodes[static_cast<std::size_t>(node)];
    if (here.entry != -1) {
      found(static_cast<std::size_t>(here.entry), len);
    }
    if (i + len == page.size()) {
      return;
    }
    node = here.child;
    while (node != -1 && trie.nodes[static_cast<std::size_t>(node)].byte != page[i + len]) {
      node = trie.nodes[static_cast<std::size_t>(node)].sibling;
    }
  }
}

struct Tokenising {
  std::size_t tokens = kUnreachable;  // kUnreachable: the page cannot be covered
  std::vector<std::size_t> path;      // entry indices, in page order
};

// Fewest tokens covering `page` with the entries of `dict`. Of equal counts
// the shorter first entry wins.
Tokenising tokenise(std::span<const std::uint8_t> page, const std::vector<Piece>& dict) {
  const Trie trie = build_trie(dict);
  const std::size_t n = page.size();
  std::vector<std::size_t> best(n + 1, kUnreachable);
  std::vector<std::size_t> choice(n + 1, 0);
  std::vector<std::size_t> length(n + 1, 0);
  best[n] = 0;
  for (std::size_t i = n; i-- > 0;) {
    for_each_match(trie, page, i, [&](std::size_t e, std::size_t len) {
      if (best[i + len] != kUnreachable && best[i + len] + 1 < best[i]) {
        best[i] = best[i + len] + 1;
        choice[i] = e;
        length[i] = len;
      }
    });
  }
  Tokenising result;
  if (best[0] == kUnreachable) {
    return result;
  }
  result.tokens = best[0];
  result.path.reserve(best[0]);
  for (std::size_t i = 0; i < n; i += length[i]) {
    result.path.push_back(choice[i]);
  }
  return result;
}

// Keeps only the entries `path` uses (in their order in `dict`), renumbering
// `path` to match, and answers the coded size of the result.
std::size_t keep_used(std::vector<Piece>& dict, std::vector<std::size_t>& path) {
  std::vector<std::size_t> renumber(dict.size(), kUnreachable);
  for (const std::size_t e : path) {
    renumber[e] = 0;
  }
  std::vector<Piece> kept;
  std::size_t used_bytes = 0;
  for (std::size_t e = 0; e < dict.size(); ++e) {
    if (renumber[e] != kUnreachable) {
      renumber[e] = kept.size();
      used_bytes += dict[e].size();
      kept.push_back(std::move(dict[e]));
    }
  }
  for (std::size_t& e : path) {
    e = renumber[e];
  }
  dict = std::move(kept);
  return coded_size(used_bytes, path.size());
}

// ---- Adding repeated substrings ---------------------------------------------

// A substring seen at two or more non-overlapping places, the only kind an
// entry can pay for: one seen once costs its length and saves fewer tokens.
struct Candidate {
  Piece text;
  std::vector<std::size_t> at;  // every start, ascending
};

// Longer entries rarely repeat in a page and would only slow the choice.
constexpr std::size_t kMaxEntryLength = 96;

std::vector<Candidate> repeated_substrings(std::span<const std::uint8_t> page) {
  const std::size_t n = page.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [page](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(page.begin() + static_cast<std::ptrdiff_t>(a), page.end(),
                                        page.begin() + static_cast<std::ptrdiff_t>(b), page.end());
  });
  // common[k]: bytes shared by the suffixes at order[k-1] and order[k], capped.
  std::vector<std::size_t> common(n, 0);
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t a = order[k - 1];
    const std::size_t b = order[k];
    std::size_t len = 0;
    while (len < kMaxEntryLength && a + len < n && b + len < n && page[a + len] == page[b + len]) {
      ++len;
    }
    common[k] = len;
  }
  std::vector<Candidate> found;
  for (std::size_t len = 2; len <= kMaxEntryLength; ++len) {
    for (std::size_t k = 0; k < n;) {
      std::size_t end = k + 1;
      while (end < n && common[end] >= len) {
        ++end;
      }
      if (end - k >= 2) {
        std::vector<std::size_t> at(order.begin() + static_cast<std::ptrdiff_t>(k),
                                    order.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(at.begin(), at.end());
        std::size_t apart = 1;
        for (std::size_t i = 1, last = at[0]; i < at.size(); ++i) {
          if (at[i] >= last + len) {
            ++apart;
            last = at[i];
          }
        }
        if (apart >= 2) {
          const auto* first = page.data() + at[0];
          found.push_back({Piece(first, first + len), std::move(at)});
        }
      }
      k = end;
    }
  }
  return found;
}

// before[i]: fewest tokens covering page[0, i); after[i]: page[i, n).
struct Reach {
  std::vector<long> before;
  std::vector<long> after;
};

constexpr long kFar = std::numeric_limits<long>::max() / 4;

Reach reach(std::span<const std::uint8_t> page, const std::vector<Piece>& dict) {
  const std::size_t n = page.size();
  const Trie trie = build_trie(dict);
  Reach r{std::vector<long>(n + 1, kFar), std::vector<long>(n + 1, kFar)};
  r.before[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (r.before[i] != kFar) {
      for_each_match(trie, page, i, [&](std::size_t, std::size_t len) {
        r.before[i + len] = std::min(r.before[i + len], r.before[i] + 1);
      });
    }
  }
  r.after[n] = 0;
  for (std::size_t i = n; i-- > 0;) {
    for_each_match(trie, page, i, [&](std::size_t, std::size_t len) {
      if (r.after[i + len] != kFar) {
        r.after[i] = std::min(r.after[i], r.after[i + len] + 1);
      }
    });
  }
  return r;
}

// Bytes saved by adding `c`, reckoned occurrence by occurrence against the
// current optimum; exact for one occurrence, close for several.
long estimated_gain(const Candidate& c, const Reach& r) {
  const std::size_t len = c.text.size();
  const long total = r.after[0];
  long saved = 0;
  std::size_t free_from = 0;
  for (const std::size_t i : c.at) {
    if (i < free_from || r.before[i] == kFar || r.after[i + len] == kFar) {
      continue;
    }
    const long here = total - (r.before[i] + 1 + r.after[i + len]);
    if (here > 0) {
      saved += here;
      free_from = i + len;
    }
  }
  return saved - static_cast<long>(len);
}

// Tokenises `page` over `trial` and, when that codes smaller than `size`,
// makes it the current dictionary, tokenising and size; answers whether it
// did. `trial` is consumed either way.
bool adopt_if_smaller(std::span<const std::uint8_t> page, std::vector<Piece>& trial,
                      std::vector<Piece>& dict, std::vector<std::size_t>& path, std::size_t& size) {
  Tokenising t = tokenise(page, trial);
  if (t.tokens == kUnreachable) {
    return false;
  }
  const std::size_t trial_size = keep_used(trial, t.path);
  if (trial_size >= size) {
    return false;
  }
  dict = std::move(trial);
  path = std::move(t.path);
  size = trial_size;
  return true;
}

// The candidate, not yet in `dict` nor rejected, whose estimated gain is
// largest and positive; candidates.size() when there is none.
std::size_t most_promising(std::span<const std::uint8_t> page,
                           const std::vector<Candidate>& candidates,
                           const std::vector<bool>& rejected, const std::vector<Piece>& dict) {
  const Reach r = reach(page, dict);
  std::vector<Piece> sorted = dict;
  std::sort(sorted.begin(), sorted.end());
  long best_gain = 0;
  std::size_t best = candidates.size();
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (rejected[c] || std::binary_search(sorted.begin(), sorted.end(), candidates[c].text)) {
      continue;
    }
    const long gain = estimated_gain(candidates[c], r);
    if (gain > best_gain) {
      best_gain = gain;
      best = c;
    }
  }
  return best;
}

// Adds, while a slot is free, the candidate promising most, kept only when
// the coded size really shrinks. `dict`/`path` must be a valid tokenising of
// `page` on entry and are one on return.
void refine(std::span<const std::uint8_t> page, const std::vector<Candidate>& candidates,
            std::vector<Piece>& dict, std::vector<std::size_t>& path) {
  std::size_t size = keep_used(dict, path);
  std::vector<bool> rejected(candidates.size(), false);
  while (dict.size() < kSlots) {
    const std::size_t best = most_promising(page, candidates, rejected, dict);
    if (best == candidates.size()) {
      return;
    }
    std::vector<Piece> trial = dict;
    trial.push_back(candidates[best].text);
    if (!adopt_if_smaller(page, trial, dict, path, size)) {
      rejected[best] = true;
    }
  }
}

std::vector<std::uint8_t> lay_out(const std::vector<Piece>& dict,
                                  const std::vector<std::size_t>& path) {
  std::vector<std::uint8_t> coded;
  for (const Piece& piece : dict) {
    coded.insert(coded.end(), piece.begin(), piece.end());
    coded.push_back(0);
  }
  coded.resize(coded.size() + (kSlots - dict.size()), 0);
  for (const std::size_t e : path) {
    coded.push_back(static_cast<std::uint8_t>(e + 1));
  }
  coded.push_back(0);
  return coded;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> page) {
  if (std::find(page.begin(), page.end(), std::uint8_t{0}) != page.end()) {
    return std::nullopt;
  }
  std::vector<Piece> dict;
  std::vector<std::size_t> path;
  {
    std::array<bool, 256> present{};
    for (const std::uint8_t b : page) {
      present[b] = true;
    }
    std::array<std::size_t, 256> id{};
    for (std::size_t b = 1; b < 256; ++b) {
      if (present[b]) {
        id[b] = dict.size();
        dict.emplace_back(1, static_cast<char>(b));
      }
    }
    path.reserve(page.size());
    for (const std::uint8_t b : page) {
      path.push_back(id[b]);
    }
  }
  // Start from one entry per byte value present (at most 255, so the page
  // always codes), then spend the slots on repeated substrings.
  const std::vector<Candidate> candidates = repeated_substrings(page);
  refine(page, candidates, dict, path);
  return lay_out(dict, path);
}

bool expands_to(std::span<const std::uint8_t> coded, std::span<const std::uint8_t> page) {
  std::vector<std::uint8_t> out;
  const bool complete = expand(coded, [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  });
  return complete && std::equal(out.begin(), out.end(), page.begin(), page.end());
}

}  // namespace coded_document
