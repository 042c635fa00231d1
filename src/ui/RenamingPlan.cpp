#include "ui/RenamingPlan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/os/NarrowText.h"
#include "ui/NewNames.h"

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
    bool listed = false;    // a row of its own was added
    bool forced = false;    // refused by the destination: renamed in any case
  };
  struct Refused {
    std::string valid;
    bool needsSuffix;
    std::int32_t room;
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
  // Open addressing over node numbers, by (parent, name), with the hash
  // kept beside each so that a growing table hashes nothing again.
  struct Slot {
    std::uint32_t node = kNone;
    std::uint32_t hash = 0;
  };
  std::vector<Slot> slots;
  std::size_t used = 0;
  // The path of the row before, from its searched folder down: the next row
  // mostly shares its start, found without hashing.
  std::uint32_t lastRoot = kNone;
  std::vector<std::uint32_t> chain;
  std::function<bool(std::string_view)> leftAlone;
  FolderLister lister;
  std::unordered_map<std::uint32_t, Refused> refused;  // by node
  std::function<bool(std::string_view, bool)> refusedNewName;

  std::string_view name(std::uint32_t v) const {
    return std::string_view(names).substr(nodes[v].nameAt, nodes[v].nameBytes);
  }

  static std::uint32_t hashOf(std::uint32_t parent, std::string_view text) {
    // FNV-1a over the parent's number and the name's bytes.
    std::uint64_t h = 0xcbf29ce484222325ull ^ parent;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

  void grow() {
    std::vector<Slot> old(slots.empty() ? 1024 : slots.size() * 2);
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.node == kNone) continue;
      std::size_t at = slot.hash & mask;
      while (slots[at].node != kNone) at = (at + 1) & mask;
      slots[at] = slot;
    }
  }

  std::uint32_t child(std::uint32_t parent, std::string_view text) {
    if ((used + 1) * 2 > slots.size()) grow();
    const std::size_t mask = slots.size() - 1;
    const std::uint32_t hash = hashOf(parent, text);
    std::size_t at = hash & mask;
    while (slots[at].node != kNone) {
      const std::uint32_t v = slots[at].node;
      if (slots[at].hash == hash && nodes[v].parent == parent && name(v) == text) return v;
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
    // How the new name keeps whole characters is its own business: a cut
    // may go down to `keep` units.
    if (parent != kNone && node.units > keep && !(leftAlone && leftAlone(text)))
      node.maxCut = node.units - keep;
    node.capacity = parent == kNone ? 0 : std::min<std::int32_t>(nodes[parent].capacity + node.maxCut, kLongest);
    if (parent != kNone) {
      node.nextSibling = nodes[parent].firstChild;
      nodes[parent].firstChild = v;
    }
    nodes.push_back(node);
    slots[at] = Slot{v, hash};
    ++used;
    return v;
  }

  void add(std::string_view root, std::string_view below, std::int64_t length) {
    const std::int64_t excess = length - threshold;
    if (excess <= 0) return;
    const std::uint32_t at = nodeAt(root, below);
    // A row listed twice (two searches of one folder) counts once.
    if (nodes[at].listed) return;
    nodes[at].listed = true;
    rows.push_back(Row{at, clampUnits(excess)});
  }

  void addRefused(std::string_view root, std::string_view below, std::string_view valid, bool needsSuffix,
                  std::int64_t room) {
    const std::uint32_t at = nodeAt(root, below);
    if (nodes[at].parent == kNone || (leftAlone && leftAlone(name(at)))) return;
    nodes[at].forced = true;
    refused[at] = Refused{std::string(valid), needsSuffix, clampUnits(room)};
  }

  // The name at `below` under `root`, made with the names on its way.
  std::uint32_t nodeAt(std::string_view root, std::string_view below) {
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
    return at;
  }

  // A name as it is once the steps numbered below `before` are carried
  // out (each name's step in `stepOf`, kNone for one not renamed).
  std::string_view nameAt(std::uint32_t u, const std::vector<std::uint32_t>* stepOf, std::uint32_t before,
                          const std::vector<std::string>* newNames) const {
    if (stepOf && (*stepOf)[u] != kNone && (*stepOf)[u] < before) return (*newNames)[u];
    return name(u);
  }

  // v's full path as shown: its searched folder's text and the names below
  // it joined by the shown separator.
  void shownPath(std::uint32_t v, std::string& path, std::vector<std::uint32_t>& up,
                 const std::vector<std::uint32_t>* stepOf = nullptr, std::uint32_t before = 0,
                 const std::vector<std::string>* newNames = nullptr) const {
    up.clear();
    for (std::uint32_t u = v; u != kNone; u = nodes[u].parent) up.push_back(u);
    path.assign(name(up.back()));
    for (std::size_t i = up.size() - 1; i-- > 0;) {
      if (i + 2 < up.size()) path.push_back(shownSeparator);
      path.append(nameAt(up[i], stepOf, before, newNames));
    }
  }

  // v's path below its searched folder, names joined by `sep`; empty for the
  // searched folder itself.
  void pathBelow(std::uint32_t v, std::string& path, std::vector<std::uint32_t>& up, char sep,
                 const std::vector<std::uint32_t>* stepOf, std::uint32_t before,
                 const std::vector<std::string>* newNames) const {
    up.clear();
    for (std::uint32_t u = v; nodes[u].parent != kNone; u = nodes[u].parent) up.push_back(u);
    path.clear();
    for (std::size_t i = up.size(); i-- > 0;) {
      if (i + 1 < up.size()) path.push_back(sep);
      path.append(nameAt(up[i], stepOf, before, newNames));
    }
  }

  void plan(const StepSink& stepSink, const LeftoverSink& leftoverSink) const;
};

void RenamingPlanner::Impl::plan(const StepSink& stepSink, const LeftoverSink& leftoverSink) const {
  const std::size_t n = nodes.size();
  const std::size_t r = rows.size();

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

  // F(v, a) for a below most[v], bottom up. A name with nothing to cover
  // below it (most names: the files) needs no row of its own: F is 0 from
  // its need on, 1 where its own cut reaches the need, and never below
  // that. Every F falls as `a` grows and is "never" below some amount, so
  // the sum over a name's children is kept as differences (a leaf adds two)
  // and the amount below which one child can never be covered; a child with
  // children of its own adds its row as it is done. Only the open names'
  // sums are held. `take` records, a bit per (v, a) of such names, whether
  // v is cut.
  std::vector<std::uint8_t> inner(n, 0);
  for (std::size_t v = n; v-- > 0;)
    if (most[v] > 0 && nodes[v].parent != kNone) inner[nodes[v].parent] = 1;
  const auto leafTakes = [&](std::uint32_t v, std::int32_t a) {
    return a < need[v] && nodes[v].maxCut > 0 && a + nodes[v].maxCut >= need[v];
  };
  std::vector<std::uint64_t> bitAt(n, 0);
  std::vector<std::uint64_t> take;
  {
    std::uint64_t bits = 0;
    std::vector<std::int32_t> sums;
    struct Frame {
      std::uint32_t node;
      std::uint32_t next;
      std::size_t at;
      std::int32_t never;  // the children's sum is "never" below this
    };
    std::vector<Frame> stack;
    const auto open = [&](std::uint32_t v) {
      const std::size_t at = sums.size();
      sums.resize(at + static_cast<std::size_t>(most[v]) + 1, 0);
      stack.push_back(Frame{v, nodes[v].firstChild, at, 0});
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
          if (inner[c]) {
            open(c);
            continue;
          }
          const std::int32_t e = need[c];
          const std::int32_t from = nodes[c].maxCut > 0 ? std::max(e - nodes[c].maxCut, 0) : e;
          top.never = std::max(top.never, from);
          // A refused name is renamed anyway: its cut costs no step.
          if (from < e && !nodes[c].forced) {
            sums[top.at + static_cast<std::size_t>(from)] += 1;
            sums[top.at + static_cast<std::size_t>(e)] -= 1;
          }
          continue;
        }
        const std::uint32_t v = top.node;
        const std::size_t at = top.at;
        const std::int32_t never = top.never;
        stack.pop_back();
        const std::int32_t m = most[v];
        const std::int32_t cut = nodes[v].maxCut;
        const std::int32_t e = need[v];
        std::int32_t* g = sums.data() + at;
        std::int32_t running = 0;
        for (std::int32_t a = 0; a <= m; ++a) {
          running += g[a];
          g[a] = a < never ? kNever : running;
        }
        bitAt[v] = bits;
        take.resize((bits + static_cast<std::uint64_t>(m) + 63) / 64, 0);
        // In place, upwards: F(v, a) reads sums at a and above a only.
        std::int32_t firstCovered = m;
        for (std::int32_t a = 0; a < m; ++a) {
          const std::int32_t leave = a >= e ? g[a] : kNever;
          std::int32_t cutHere = kNever;
          if (cut > 0 && a + cut >= e)
            cutHere = std::min(kNever, (nodes[v].forced ? 0 : 1) + g[std::min(a + cut, m)]);
          if (cutHere <= leave && cutHere < kNever) {
            const std::uint64_t bit = bits + static_cast<std::uint64_t>(a);
            take[bit / 64] |= std::uint64_t{1} << (bit % 64);
            g[a] = cutHere;
          } else {
            g[a] = leave;
          }
          if (g[a] < kNever && firstCovered == m) firstCovered = a;
        }
        bits += static_cast<std::uint64_t>(m);
        if (!stack.empty()) {
          Frame& parent = stack.back();
          parent.never = std::max(parent.never, firstCovered);
          std::int32_t* d = sums.data() + parent.at;
          std::int32_t before = 0;
          for (std::int32_t a = firstCovered; a < m; ++a) {
            d[a] += g[a] - before;
            before = g[a];
          }
          d[m] -= before;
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
      if (inner[v] ? (take[bit / 64] >> (bit % 64)) & 1 : leafTakes(v, a)) {
        cutOf[v] = nodes[v].maxCut;
        chosen.push_back(v);
        a = std::min(a + cutOf[v], most[v]);
      }
      for (std::uint32_t c = nodes[v].firstChild; c != kNone; c = nodes[c].nextSibling)
        if (most[c] > 0) stack.emplace_back(c, a);
    }
  }

  // The rows that can be covered, by the pre-order of their name, so that
  // a subtree's rows are one range, read in turn: row i of that order has
  // the excess excessAt[i] and its name nameAt[i].
  std::vector<std::uint32_t> rowStart(order.size() + 1, 0);
  for (std::size_t p = 0; p < r; ++p)
    if (!left[p]) ++rowStart[first[rows[p].node] + 1];
  for (std::size_t i = 1; i < rowStart.size(); ++i) rowStart[i] += rowStart[i - 1];
  const std::size_t covering = rowStart.back();
  std::vector<std::int32_t> excessAt(covering);
  std::vector<std::uint32_t> nameAt(covering);
  {
    std::vector<std::uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
    for (std::size_t p = 0; p < r; ++p) {
      if (left[p]) continue;
      const std::uint32_t i = fill[first[rows[p].node]]++;
      excessAt[i] = rows[p].excess;
      nameAt[i] = rows[p].node;
    }
  }
  const auto rowsOf = [&](std::uint32_t v) {
    return std::pair<std::size_t, std::size_t>{rowStart[first[v]], rowStart[first[v] + size[v]]};
  };

  // Each cut made as small as the others allow, the deepest first.
  std::vector<std::int32_t> covered(covering, 0);
  for (const std::uint32_t v : chosen) {
    const auto [from, to] = rowsOf(v);
    for (std::size_t i = from; i < to; ++i) covered[i] += cutOf[v];
  }
  std::sort(chosen.begin(), chosen.end(),
            [&](std::uint32_t x, std::uint32_t y) { return first[x] > first[y]; });
  for (const std::uint32_t v : chosen) {
    const auto [from, to] = rowsOf(v);
    std::int32_t spare = cutOf[v];
    for (std::size_t i = from; i < to; ++i) spare = std::min(spare, covered[i] - excessAt[i]);
    const std::int32_t needed = cutOf[v] - spare;
    const std::int32_t smaller = std::max(needed, 0);
    const std::int32_t less = cutOf[v] - smaller;
    for (std::size_t i = from; i < to; ++i) covered[i] -= less;
    cutOf[v] = smaller;
  }
  std::erase_if(chosen, [&](std::uint32_t v) { return cutOf[v] == 0; });
  std::sort(chosen.begin(), chosen.end(),
            [&](std::uint32_t x, std::uint32_t y) { return first[x] < first[y]; });

  // The cut names above and at each name: nearest[v] is the closest at or
  // above v, above[u] the next one above a cut name u. A cut name with none
  // above or below it is alone: its rows are its own, and it brings them
  // all in whenever it comes.
  std::vector<std::uint32_t> nearest(n, kNone);
  std::vector<std::uint32_t> above(n, kNone);
  std::vector<std::uint8_t> alone(n, 0);
  for (const std::uint32_t v : order) {
    const std::uint32_t p = nodes[v].parent;
    const std::uint32_t up = p == kNone ? kNone : nearest[p];
    if (cutOf[v] > 0) {
      nearest[v] = v;
      above[v] = up;
      alone[v] = up == kNone;
      if (up != kNone) alone[up] = 0;
    } else {
      nearest[v] = up;
    }
  }
  for (std::size_t i = 0; i < covering; ++i) nameAt[i] = nearest[nameAt[i]];

  // The order: each next step the one that brings the most remaining rows
  // within the threshold. A row counts for a step u when u alone would
  // finish it now: covered < excess <= covered + cut(u). Alone names keep
  // their count: sorted once, and merged with a queue of the others, whose
  // counts move as the names above and below them are applied. A queue's
  // entry is the count above the node's complement: the most first, then
  // the name met first (higher up, or earlier).
  std::vector<std::int64_t> gain(n, 0);
  std::vector<std::uint8_t> applied(n, 0);
  std::fill(covered.begin(), covered.end(), 0);
  const auto entry = [&](std::uint32_t v) {
    return static_cast<std::uint64_t>(gain[v]) << 32 | (kNone - v);
  };
  std::vector<std::uint64_t> lone;
  std::vector<std::uint64_t> queued;
  for (const std::uint32_t v : chosen) {
    const auto [from, to] = rowsOf(v);
    if (alone[v]) {
      gain[v] = static_cast<std::int64_t>(to - from);
      lone.push_back(entry(v));
      continue;
    }
    for (std::size_t i = from; i < to; ++i)
      if (excessAt[i] <= cutOf[v]) ++gain[v];
    queued.push_back(entry(v));
  }
  std::sort(lone.begin(), lone.end(), std::greater<>());
  std::priority_queue<std::uint64_t> queue(std::less<std::uint64_t>(), std::move(queued));
  std::size_t nextLone = 0;
  std::vector<std::pair<std::uint32_t, std::int64_t>> touched;  // name, count before
  std::vector<std::uint8_t> isTouched(n, 0);
  std::vector<std::pair<std::uint32_t, std::int64_t>> steps;  // name, fixes
  steps.reserve(chosen.size());
  while (true) {
    // Entries made stale by a later count are dropped.
    while (!queue.empty()) {
      const auto u = static_cast<std::uint32_t>(kNone - (queue.top() & 0xFFFFFFFFu));
      if (!applied[u] && queue.top() == entry(u)) break;
      queue.pop();
    }
    if (nextLone < lone.size() && (queue.empty() || lone[nextLone] > queue.top())) {
      const auto v = static_cast<std::uint32_t>(kNone - (lone[nextLone++] & 0xFFFFFFFFu));
      steps.emplace_back(v, gain[v]);
      continue;
    }
    if (queue.empty()) break;
    const auto v = static_cast<std::uint32_t>(kNone - (queue.top() & 0xFFFFFFFFu));
    queue.pop();
    applied[v] = 1;
    std::int64_t fixes = 0;
    const auto [from, to] = rowsOf(v);
    for (std::size_t i = from; i < to; ++i) {
      const std::int32_t e = excessAt[i];
      if (covered[i] >= e) continue;
      const auto count = [&](std::int64_t delta) {
        for (std::uint32_t u = nameAt[i]; u != kNone; u = above[u]) {
          if (applied[u] || covered[i] + cutOf[u] < e) continue;
          if (!isTouched[u]) {
            isTouched[u] = 1;
            touched.emplace_back(u, gain[u]);
          }
          gain[u] += delta;
        }
      };
      count(-1);
      covered[i] += cutOf[v];
      if (covered[i] >= e) ++fixes;
      else count(+1);
    }
    // An entry whose count came back to what it was is still in the queue.
    for (const auto& [u, before] : touched) {
      isTouched[u] = 0;
      if (!applied[u] && gain[u] != before) queue.push(entry(u));
    }
    touched.clear();
    steps.emplace_back(v, fixes);
  }
  // The names refused that no cut needs: renamed after the cuts, higher
  // names first.
  {
    std::vector<std::uint8_t> stepped(n, 0);
    for (const auto& [v, fixes] : steps) stepped[v] = 1;
    for (std::uint32_t v = 0; v < n; ++v)
      if (nodes[v].forced && !stepped[v]) steps.emplace_back(v, 0);
  }

  // The new names, in the plan's order: each one free, ignoring case,
  // among what its folder holds and will hold: the names there today (the
  // rows' own and, where the lister tells them, the rest) and the new names
  // given before it. A name for which none can be made is not renamed.
  std::vector<std::string> newNames(n);
  std::vector<std::int32_t> madeCut(n, 0);
  std::vector<std::uint32_t> stepOf(n, kNone);
  std::vector<std::uint32_t> kept;  // the steps that stay, in order
  {
    std::vector<std::uint32_t> folderOf(n, kNone);
    std::vector<FolderNames> folders;
    std::string below;
    std::vector<std::uint32_t> up;
    for (const auto& [v, fixes] : steps) {
      const std::uint32_t p = nodes[v].parent;
      if (folderOf[p] == kNone) {
        folderOf[p] = static_cast<std::uint32_t>(folders.size());
        FolderNames& held = folders.emplace_back();
        // Each name of the folder once, whether the rows or the lister
        // tell it, so that a name renamed gives its place up.
        std::unordered_set<std::string> there;
        for (std::uint32_t c = nodes[p].firstChild; c != kNone; c = nodes[c].nextSibling)
          there.emplace(name(c));
        if (lister) {
          pathBelow(p, below, up, separator, nullptr, 0, nullptr);
          std::uint32_t root = p;
          while (nodes[root].parent != kNone) root = nodes[root].parent;
          lister(name(root), below, [&there](std::string_view other) { there.emplace(other); });
        }
        for (const std::string& other : there) held.add(other);
      }
      FolderNames& held = folders[folderOf[p]];
      // A refused name starts from the nearest name the destination takes,
      // and where no listed row runs through it may grow by a suffix.
      const auto found = nodes[v].forced ? refused.find(v) : refused.end();
      const Refused* mend = found == refused.end() ? nullptr : &found->second;
      const std::int32_t room = mend && most[v] == 0 ? mend->room : 0;
      const std::int32_t longest = nodes[v].units - cutOf[v] + room;
      const std::string_view from = mend ? std::string_view(mend->valid) : name(v);
      const bool atTop = nodes[p].parent == kNone;
      // Renamed, a name no longer holds its place ("Draft." may become
      // "Draft"); a name still refused as a whole, or a twin, holds it.
      held.remove(name(v));
      if (mend && mend->needsSuffix) held.add(from);
      // A name that is not shortened keeps its length, however short.
      const std::int32_t least = std::min({keep, longest, static_cast<std::int32_t>(os::utf16Length(from))});
      std::string made = newName(from, longest, least, held);
      // A name the destination refuses as a whole is taken, and the next
      // one tried.
      for (int tries = 0; !made.empty() && refusedNewName && refusedNewName(made, atTop) && tries < 100; ++tries) {
        held.add(made);
        made = newName(from, longest, least, held);
      }
      if (made.empty() || (refusedNewName && refusedNewName(made, atTop))) {
        held.add(name(v));
        continue;
      }
      held.add(made);
      madeCut[v] = nodes[v].units - static_cast<std::int32_t>(os::utf16Length(made));
      newNames[v] = std::move(made);
      stepOf[v] = static_cast<std::uint32_t>(kept.size());
      kept.push_back(v);
    }
  }

  // What each step brings within, counted again with the names as made (a
  // whole character or a suffix may cut more than asked): a row comes
  // within at the first step after which the cuts above and at it reach its
  // excess; a row that none brings within is left over.
  std::vector<std::int64_t> fixesOf(kept.size(), 0);
  std::vector<std::uint8_t> over(r, 0);
  {
    std::vector<std::pair<std::uint32_t, std::int32_t>> cuts;
    for (std::size_t p = 0; p < r; ++p) {
      if (left[p]) {
        over[p] = 1;
        continue;
      }
      cuts.clear();
      for (std::uint32_t u = rows[p].node; u != kNone; u = nodes[u].parent)
        if (stepOf[u] != kNone) cuts.emplace_back(stepOf[u], madeCut[u]);
      std::sort(cuts.begin(), cuts.end());
      std::int64_t sum = 0;
      bool within = false;
      for (const auto& [at, cut] : cuts) {
        sum += cut;
        if (sum >= rows[p].excess) {
          ++fixesOf[at];
          within = true;
          break;
        }
      }
      if (!within) over[p] = 1;
    }
  }

  std::vector<std::uint32_t> up;
  RenamingStep step;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::uint32_t v = kept[i];
    // As it is when this step is reached: the steps before it carried out.
    shownPath(nodes[v].parent, step.path, up, &stepOf, static_cast<std::uint32_t>(i), &newNames);
    if (nodes[nodes[v].parent].parent != kNone) step.path.push_back(shownSeparator);
    step.path.append(name(v));
    std::uint32_t root = v;
    while (nodes[root].parent != kNone) root = nodes[root].parent;
    step.root.assign(name(root));
    pathBelow(nodes[v].parent, step.folder, up, separator, &stepOf, static_cast<std::uint32_t>(i),
              &newNames);
    step.name.assign(name(v));
    step.newName = newNames[v];
    step.shortenBy = cutOf[v];
    step.nameLength = nodes[v].units;
    step.fixes = fixesOf[i];
    stepSink(i + 1, step);
  }
  RenamingLeftover leftover;
  for (std::size_t p = 0; p < r; ++p) {
    if (!over[p]) continue;
    std::int64_t cut = 0;
    for (std::uint32_t u = rows[p].node; u != kNone; u = nodes[u].parent)
      if (stepOf[u] != kNone) cut += madeCut[u];
    // By its path once the plan is carried out.
    shownPath(rows[p].node, leftover.path, up, &stepOf, kNone, &newNames);
    leftover.overBy = rows[p].excess - cut;
    leftoverSink(leftover);
  }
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

void RenamingPlanner::leaveAlone(std::function<bool(std::string_view name)> matches) {
  impl_->leftAlone = std::move(matches);
}

void RenamingPlanner::setFolderLister(FolderLister lister) { impl_->lister = std::move(lister); }

void RenamingPlanner::addRefused(std::string_view root, std::string_view below, std::string_view valid,
                                 bool needsSuffix, std::int64_t room) {
  impl_->addRefused(root, below, valid, needsSuffix, room);
}

void RenamingPlanner::setRefusedNewName(std::function<bool(std::string_view name, bool atTop)> refused) {
  impl_->refusedNewName = std::move(refused);
}

void RenamingPlanner::add(std::string_view root, std::string_view below, std::int64_t length) {
  impl_->add(root, below, length);
}

std::size_t RenamingPlanner::rowsOver() const { return impl_->rows.size(); }

RenamingPlan RenamingPlanner::plan() const {
  RenamingPlan result;
  impl_->plan([&](std::size_t, const RenamingStep& step) { result.steps.push_back(step); },
              [&](const RenamingLeftover& leftover) { result.leftovers.push_back(leftover); });
  return result;
}

void RenamingPlanner::plan(const StepSink& step, const LeftoverSink& leftover) const {
  impl_->plan(step, leftover);
}

}  // namespace spanwick::ui
