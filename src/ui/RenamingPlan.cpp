#include "ui/RenamingPlan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "platform/os/NarrowText.h"
#include "ui/ResultsText.h"

namespace spanwick::ui {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Step counts past every real one: a subtree that cannot be covered so.
constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max() / 2;
// Lengths and excesses are kept in 32 bits, well past any real path.
constexpr std::int64_t kLongest = std::numeric_limits<std::int32_t>::max() / 4;

std::int32_t clampUnits(std::int64_t units) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(units, 0, kLongest));
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether narrow text may hold a character outside the Basic Multilingual
// Plane (two UTF-16 units): only a four-byte sequence can.
bool mayHoldPairs(std::string_view name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0xF0) return true;
  return false;
}

// The longest prefix of `name`, at most `kept` units, that ends between two
// characters: `kept`, or one less where that would split a surrogate pair.
std::int32_t wholeCharacters(std::string_view name, std::int32_t kept) {
  if (kept <= 0 || !mayHoldPairs(name)) return kept;
  const std::u16string text = os::decodeNarrow(name);
  const auto at = static_cast<std::size_t>(kept);
  if (at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at])) return kept - 1;
  return kept;
}

// The shortest prefix of at least `keep` units that ends between two
// characters.
std::int32_t shortestKept(std::string_view name, std::int32_t keep) {
  if (!mayHoldPairs(name)) return keep;
  const std::u16string text = os::decodeNarrow(name);
  const auto at = static_cast<std::size_t>(keep);
  if (at > 0 && at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at]))
    return keep + 1;
  return keep;
}

void appendNumber(std::string& out, std::int64_t value) { out.append(std::to_string(value)); }

}  // namespace

struct RenamingPlanner::Impl {
  struct Node {
    std::uint32_t parent;  // kNone for a searched folder
    std::uint32_t firstChild = kNone;
    std::uint32_t nextSibling = kNone;
    std::uint32_t nameBytes;
    std::uint64_t nameAt;   // in names
    std::int32_t units;     // the name's length
    std::int32_t maxCut;    // the most it can lose; 0: never planned
    std::int32_t capacity;  // maxCut summed from the searched folder down to here
  };
  struct Row {
    std::uint32_t node;
    std::int32_t excess;  // units over the threshold, at least 1
  };

  std::int64_t threshold = 0;
  std::int32_t keep = kDefaultKeep;
  char separator = os::kPathSeparator;
  char shownSeparator = os::kPathSeparator;
  std::vector<Node> nodes;
  std::string names;
  std::vector<Row> rows;
  // Open addressing over node numbers, by (parent, name).
  std::vector<std::uint32_t> slots;
  std::size_t used = 0;
  // The path of the row before, from its searched folder down: the next row
  // mostly shares its start, found without hashing.
  std::uint32_t lastRoot = kNone;
  std::vector<std::uint32_t> chain;

  std::string_view name(std::uint32_t v) const {
    return std::string_view(names).substr(nodes[v].nameAt, nodes[v].nameBytes);
  }

  static std::size_t hashOf(std::uint32_t parent, std::string_view text) {
    return std::hash<std::string_view>{}(text) ^ (static_cast<std::size_t>(parent) * 0x9E3779B97F4A7C15ull);
  }

  void grow() {
    std::vector<std::uint32_t> old(slots.empty() ? 1024 : slots.size() * 2, kNone);
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint32_t v : old) {
      if (v == kNone) continue;
      std::size_t at = hashOf(nodes[v].parent, name(v)) & mask;
      while (slots[at] != kNone) at = (at + 1) & mask;
      slots[at] = v;
    }
  }

  std::uint32_t child(std::uint32_t parent, std::string_view text) {
    if ((used + 1) * 2 > slots.size()) grow();
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hashOf(parent, text) & mask;
    while (slots[at] != kNone) {
      const std::uint32_t v = slots[at];
      if (nodes[v].parent == parent && name(v) == text) return v;
      at = (at + 1) & mask;
    }
    const auto v = static_cast<std::uint32_t>(nodes.size());
    Node node{};
    node.parent = parent;
    node.nameAt = names.size();
    node.nameBytes = static_cast<std::uint32_t>(text.size());
    names.append(text);
    node.units = clampUnits(static_cast<std::int64_t>(os::utf16Length(text)));
    node.maxCut = 0;
    if (parent != kNone && node.units > keep) node.maxCut = node.units - shortestKept(text, keep);
    node.capacity = parent == kNone ? 0 : std::min<std::int32_t>(nodes[parent].capacity + node.maxCut, kLongest);
    if (parent != kNone) {
      node.nextSibling = nodes[parent].firstChild;
      nodes[parent].firstChild = v;
    }
    nodes.push_back(node);
    slots[at] = v;
    ++used;
    return v;
  }

  void add(std::string_view root, std::string_view below, std::int64_t length) {
    const std::int64_t excess = length - threshold;
    if (excess <= 0) return;
    if (lastRoot == kNone || name(lastRoot) != root) {
      lastRoot = child(kNone, root);
      chain.clear();
    }
    std::uint32_t at = lastRoot;
    std::size_t depth = 0;
    std::size_t from = 0;
    while (from <= below.size()) {
      std::size_t to = below.find(separator, from);
      if (to == std::string_view::npos) to = below.size();
      const std::string_view part = below.substr(from, to - from);
      from = to + 1;
      if (part.empty()) continue;
      if (depth < chain.size() && name(chain[depth]) == part) {
        at = chain[depth];
      } else {
        chain.resize(depth);
        at = child(at, part);
        chain.push_back(at);
      }
      ++depth;
    }
    rows.push_back(Row{at, clampUnits(excess)});
  }

  std::string fullPath(std::uint32_t v) const {
    std::vector<std::uint32_t> up;
    for (std::uint32_t u = v; u != kNone; u = nodes[u].parent) up.push_back(u);
    std::string path(name(up.back()));
    for (std::size_t i = up.size() - 1; i-- > 0;) {
      if (i + 2 < up.size()) path.push_back(shownSeparator);
      path.append(name(up[i]));
    }
    return path;
  }

  RenamingPlan plan() const;
};

RenamingPlan RenamingPlanner::Impl::plan() const {
  const std::size_t n = nodes.size();
  const std::size_t r = rows.size();
  RenamingPlan result;

  // What each name must help with: the largest excess of a row there that
  // can be covered at all (need), and of one in its subtree (most). A
  // parent is numbered before its children, so one pass upwards does.
  std::vector<std::int32_t> need(n, 0);
  std::vector<std::uint8_t> left(r, 0);
  for (std::size_t p = 0; p < r; ++p) {
    const Row& row = rows[p];
    if (row.excess > nodes[row.node].capacity) left[p] = 1;
    else need[row.node] = std::max(need[row.node], row.excess);
  }
  std::vector<std::int32_t> most(need);
  for (std::size_t v = n; v-- > 0;)
    if (nodes[v].parent != kNone) most[nodes[v].parent] = std::max(most[nodes[v].parent], most[v]);

  // The subtrees with something to cover, in pre-order: a name's subtree is
  // the range [first[v], first[v] + size[v]) of `order`.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> first(n, kNone);
  {
    std::vector<std::uint32_t> stack;
    for (std::uint32_t v = 0; v < n; ++v)
      if (nodes[v].parent == kNone && most[v] > 0) stack.push_back(v);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      first[v] = static_cast<std::uint32_t>(order.size());
      order.push_back(v);
      for (std::uint32_t c = nodes[v].firstChild; c != kNone; c = nodes[c].nextSibling)
        if (most[c] > 0) stack.push_back(c);
    }
  }
  std::vector<std::uint32_t> size(n, 0);
  for (std::size_t i = order.size(); i-- > 0;) {
    const std::uint32_t v = order[i];
    size[v] += 1;
    if (nodes[v].parent != kNone) size[nodes[v].parent] += size[v];
  }

  // F(v, a) for a below most[v], bottom up; a child's row of F is added
  // into its parent's sum as the child is done, so only the open names'
  // rows are held. `take` records, a bit per (v, a), whether v is cut.
  std::vector<std::uint64_t> bitAt(n, 0);
  std::vector<std::uint64_t> take;
  {
    std::uint64_t bits = 0;
    std::vector<std::int32_t> sums;
    struct Frame {
      std::uint32_t node;
      std::uint32_t next;
      std::size_t at;
    };
    std::vector<Frame> stack;
    const auto open = [&](std::uint32_t v) {
      const std::size_t at = sums.size();
      sums.resize(at + static_cast<std::size_t>(most[v]) + 1, 0);
      stack.push_back(Frame{v, nodes[v].firstChild, at});
    };
    for (const std::uint32_t root : order) {
      if (nodes[root].parent != kNone) continue;
      open(root);
      while (!stack.empty()) {
        Frame& top = stack.back();
        while (top.next != kNone && most[top.next] == 0) top.next = nodes[top.next].nextSibling;
        if (top.next != kNone) {
          const std::uint32_t c = top.next;
          top.next = nodes[c].nextSibling;
          open(c);
          continue;
        }
        const std::uint32_t v = top.node;
        const std::size_t at = top.at;
        stack.pop_back();
        const std::int32_t m = most[v];
        const std::int32_t cut = nodes[v].maxCut;
        const std::int32_t e = need[v];
        bitAt[v] = bits;
        take.resize((bits + static_cast<std::uint64_t>(m) + 63) / 64, 0);
        std::int32_t* g = sums.data() + at;
        // In place, upwards: F(v, a) reads sums at a and above a only.
        for (std::int32_t a = 0; a < m; ++a) {
          const std::int32_t leave = a >= e ? g[a] : kNever;
          std::int32_t cutHere = kNever;
          if (cut > 0 && a + cut >= e) cutHere = std::min(kNever, 1 + g[std::min(a + cut, m)]);
          if (cutHere <= leave && cutHere < kNever) {
            const std::uint64_t bit = bits + static_cast<std::uint64_t>(a);
            take[bit / 64] |= std::uint64_t{1} << (bit % 64);
            g[a] = cutHere;
          } else {
            g[a] = leave;
          }
        }
        bits += static_cast<std::uint64_t>(m);
        if (!stack.empty()) {
          std::int32_t* parent = sums.data() + stack.back().at;
          for (std::int32_t a = 0; a < m; ++a) parent[a] = std::min(kNever, parent[a] + g[a]);
        }
        sums.resize(at);
      }
    }
  }

  // The choices, top down from nothing cut.
  std::vector<std::int32_t> cutOf(n, 0);
  std::vector<std::uint32_t> chosen;
  {
    std::vector<std::pair<std::uint32_t, std::int32_t>> stack;
    for (const std::uint32_t v : order)
      if (nodes[v].parent == kNone) stack.emplace_back(v, 0);
    while (!stack.empty()) {
      auto [v, a] = stack.back();
      stack.pop_back();
      if (a >= most[v]) continue;
      const std::uint64_t bit = bitAt[v] + static_cast<std::uint64_t>(a);
      if ((take[bit / 64] >> (bit % 64)) & 1) {
        cutOf[v] = nodes[v].maxCut;
        chosen.push_back(v);
        a = std::min(a + cutOf[v], most[v]);
      }
      for (std::uint32_t c = nodes[v].firstChild; c != kNone; c = nodes[c].nextSibling)
        if (most[c] > 0) stack.emplace_back(c, a);
    }
  }

  // The rows that can be covered, by the pre-order of their name, so that
  // a subtree's rows are one range.
  std::vector<std::uint32_t> rowStart(order.size() + 1, 0);
  for (std::size_t p = 0; p < r; ++p)
    if (!left[p]) ++rowStart[first[rows[p].node] + 1];
  for (std::size_t i = 1; i < rowStart.size(); ++i) rowStart[i] += rowStart[i - 1];
  std::vector<std::uint32_t> byOrder(rowStart.back());
  {
    std::vector<std::uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
    for (std::size_t p = 0; p < r; ++p)
      if (!left[p]) byOrder[fill[first[rows[p].node]]++] = static_cast<std::uint32_t>(p);
  }
  const auto rowsOf = [&](std::uint32_t v) {
    return std::pair{byOrder.begin() + rowStart[first[v]], byOrder.begin() + rowStart[first[v] + size[v]]};
  };

  // Each cut made as small as the others allow, the deepest first.
  std::vector<std::int32_t> covered(r, 0);
  for (const std::uint32_t v : chosen) {
    auto [from, to] = rowsOf(v);
    for (auto it = from; it != to; ++it) covered[*it] += cutOf[v];
  }
  std::sort(chosen.begin(), chosen.end(),
            [&](std::uint32_t x, std::uint32_t y) { return first[x] > first[y]; });
  for (const std::uint32_t v : chosen) {
    auto [from, to] = rowsOf(v);
    std::int32_t spare = cutOf[v];
    for (auto it = from; it != to; ++it) spare = std::min(spare, covered[*it] - rows[*it].excess);
    const std::int32_t needed = cutOf[v] - spare;
    const std::int32_t smaller =
        needed <= 0 ? 0 : nodes[v].units - wholeCharacters(name(v), nodes[v].units - needed);
    const std::int32_t less = cutOf[v] - smaller;
    for (auto it = from; it != to; ++it) covered[*it] -= less;
    cutOf[v] = smaller;
  }
  std::erase_if(chosen, [&](std::uint32_t v) { return cutOf[v] == 0; });

  // The cut names above and at each name: nearest[v] is the closest at or
  // above v, above[u] the next one above a cut name u.
  std::vector<std::uint32_t> nearest(n, kNone);
  std::vector<std::uint32_t> above(n, kNone);
  for (const std::uint32_t v : order) {
    const std::uint32_t p = nodes[v].parent;
    const std::uint32_t up = p == kNone ? kNone : nearest[p];
    if (cutOf[v] > 0) {
      nearest[v] = v;
      above[v] = up;
    } else {
      nearest[v] = up;
    }
  }

  // The order: each next step the one that brings the most remaining rows
  // within the threshold. A row counts for a step u when u alone would
  // finish it now: covered < excess <= covered + cut(u).
  std::vector<std::int64_t> gain(n, 0);
  std::vector<std::uint8_t> applied(n, 0);
  std::vector<std::uint8_t> fixed(r, 0);
  std::fill(covered.begin(), covered.end(), 0);
  for (const std::uint32_t v : chosen) {
    auto [from, to] = rowsOf(v);
    for (auto it = from; it != to; ++it)
      if (rows[*it].excess <= cutOf[v]) ++gain[v];
  }
  using Entry = std::pair<std::int64_t, std::int64_t>;  // gain, and minus the node: higher first
  std::priority_queue<Entry> queue;
  for (const std::uint32_t v : chosen) queue.emplace(gain[v], -static_cast<std::int64_t>(v));
  std::vector<std::uint32_t> touched;
  std::vector<std::uint8_t> isTouched(n, 0);
  while (!queue.empty()) {
    const auto [g, minus] = queue.top();
    queue.pop();
    const auto v = static_cast<std::uint32_t>(-minus);
    if (applied[v] || g != gain[v]) continue;
    applied[v] = 1;
    std::int64_t fixes = 0;
    auto [from, to] = rowsOf(v);
    for (auto it = from; it != to; ++it) {
      const std::uint32_t p = *it;
      if (fixed[p]) continue;
      const std::int32_t e = rows[p].excess;
      const std::uint32_t start = nearest[rows[p].node];
      const auto count = [&](std::int64_t delta) {
        for (std::uint32_t u = start; u != kNone; u = above[u]) {
          if (applied[u] || covered[p] + cutOf[u] < e) continue;
          gain[u] += delta;
          if (!isTouched[u]) {
            isTouched[u] = 1;
            touched.push_back(u);
          }
        }
      };
      count(-1);
      covered[p] += cutOf[v];
      if (covered[p] >= e) {
        fixed[p] = 1;
        ++fixes;
      } else {
        count(+1);
      }
    }
    for (const std::uint32_t u : touched) {
      isTouched[u] = 0;
      if (!applied[u]) queue.emplace(gain[u], -static_cast<std::int64_t>(u));
    }
    touched.clear();
    result.steps.push_back(RenamingStep{fullPath(v), cutOf[v], nodes[v].units, fixes});
  }

  for (std::size_t p = 0; p < r; ++p) {
    if (!left[p]) continue;
    std::int64_t cut = 0;
    for (std::uint32_t u = rows[p].node; u != kNone; u = nodes[u].parent) cut += cutOf[u];
    result.leftovers.push_back(RenamingLeftover{fullPath(rows[p].node), rows[p].excess - cut});
  }
  return result;
}

RenamingPlanner::RenamingPlanner(std::int64_t threshold, std::int32_t keep, char separator,
                                 char shownSeparator)
    : impl_(std::make_unique<Impl>()) {
  impl_->threshold = threshold;
  impl_->keep = std::max(keep, 1);
  impl_->separator = separator;
  impl_->shownSeparator = shownSeparator;
}

RenamingPlanner::~RenamingPlanner() = default;

void RenamingPlanner::add(std::string_view root, std::string_view below, std::int64_t length) {
  impl_->add(root, below, length);
}

std::size_t RenamingPlanner::rowsOver() const { return impl_->rows.size(); }

RenamingPlan RenamingPlanner::plan() const { return impl_->plan(); }

void appendRenamingPlanTable(std::string& out, const RenamingPlan& plan, char separator,
                             std::string_view lineBreak) {
  const auto heading = [&](const auto& texts) {
    bool firstField = true;
    for (const std::string_view text : texts) {
      if (!firstField) out.push_back(separator);
      firstField = false;
      out.append(text);
    }
    out.append(lineBreak);
  };
  heading(kPlanHeadings);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const RenamingStep& step = plan.steps[i];
    appendNumber(out, static_cast<std::int64_t>(i + 1));
    out.push_back(separator);
    appendNumber(out, step.shortenBy);
    out.push_back(separator);
    appendNumber(out, step.nameLength);
    out.push_back(separator);
    appendNumber(out, step.fixes);
    out.push_back(separator);
    appendTableField(out, step.path, separator);
    out.append(lineBreak);
  }
  if (plan.leftovers.empty()) return;
  out.append(lineBreak);
  heading(kLeftoverHeadings);
  for (const RenamingLeftover& leftover : plan.leftovers) {
    appendNumber(out, leftover.overBy);
    out.push_back(separator);
    appendTableField(out, leftover.path, separator);
    out.append(lineBreak);
  }
}

}  // namespace spanwick::ui
