#pragma once
// The renaming plan: which names below the searched folders, each shortened
// by how many UTF-16 units, bring every listed path within the threshold,
// in as few renames as can be.
//
// A step shortens one name, a folder's or a file's, by at least K units:
// every path at or below that name becomes K units shorter, and the steps
// along one path add up. A name keeps at least `keep` units (a name that
// long or shorter is never planned, nor one the caller leaves alone), and
// each step gives the new name (NewNames.h: whole characters, the
// extension kept, free in its folder ignoring case). The searched folder
// and the folders above it are never renamed. A listed path that even
// every name below the searched folder cut to its minimum cannot bring
// within the threshold is left over; the plan leaves it out and says by how
// much it is still over once every step is carried out, by its path then.
//
// The steps can be followed top to bottom: each one's path is as it is
// when that step is reached, every step before it carried out with its new
// name. A row added twice counts once.
//
// How the plan is found. The rows' paths make a trie of names under each
// searched folder, and the question is which set of names, each cut as far
// as its minimum allows, covers every path that can be covered: a path is
// covered when the cuts above and at it add up to its excess (its length
// less the threshold). That is solved exactly, bottom up, over the trie:
// for a name v and each amount `a` of cut already made above it,
// F(v, a) is the fewest steps in v's subtree that cover the paths there.
// Either v is left as it is, F(v, a) = sum over children c of F(c, a), or v
// is cut, F(v, a) = 1 + sum F(c, a + cut(v)); v's own path needs a, or
// a + cut(v), to reach its excess. Only amounts below the largest excess in
// the subtree matter (at or above it nothing more is needed), so a name
// costs as many cells as that excess: about the rows times their mean
// excess in all, and a bit per cell to remember the choice. Where both
// choices are as good, the name higher up is cut. Then each chosen cut is
// made as small as the others allow, the deepest names first (so that the
// names higher up, shared by more paths, take the larger cuts). Then the
// steps are ordered: each next step is
// the one that brings the most of the remaining paths within the limit,
// with the steps before it applied, higher names first on a tie; each says
// how many it brings in, and together they bring in every path not left
// over. Last each name is made in that order, and what each step brings in
// is counted again with the names as made (a whole character or a suffix
// may take a unit more than asked).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/FileSystem.h"

namespace spanwick::ui {

inline constexpr std::int32_t kDefaultKeep = 8;

struct RenamingStep {
  std::string path;         // the name's full path as shown, as it is when the step is reached
  std::int64_t shortenBy;   // units to take off the name, at least
  std::int64_t nameLength;  // the name's length today, in units
  std::int64_t fixes;       // listed paths within the threshold from this step on
  std::string newName{};    // what to rename it to
  // For a script that carries the step out: the searched folder's text as
  // given to add(), the folder the name is in below it, as it is when the
  // step is reached (names joined by the planner's separator, empty for the
  // searched folder itself), and the name today.
  std::string root{};
  std::string folder{};
  std::string name{};

  // The same line of the table.
  bool operator==(const RenamingStep& other) const {
    return path == other.path && shortenBy == other.shortenBy && nameLength == other.nameLength &&
           fixes == other.fixes && newName == other.newName;
  }
};

struct RenamingLeftover {
  std::string path;
  std::int64_t overBy;  // units over the threshold once every step is applied

  bool operator==(const RenamingLeftover&) const = default;
};

struct RenamingPlan {
  std::vector<RenamingStep> steps;  // in the order chosen
  std::vector<RenamingLeftover> leftovers;  // in the order the rows came
};

class RenamingPlanner {
 public:
  // Names below a searched folder are separated by `separator` (the
  // system's, as the walk builds paths); a full path is shown as its
  // folder's text followed by the names joined by `shownSeparator` (another
  // one where paths are shown as if under another folder).
  explicit RenamingPlanner(std::int64_t threshold, std::int32_t keep = kDefaultKeep,
                           char separator = os::kPathSeparator,
                           char shownSeparator = os::kPathSeparator);
  ~RenamingPlanner();
  RenamingPlanner(const RenamingPlanner&) = delete;
  RenamingPlanner& operator=(const RenamingPlanner&) = delete;

  // Names for which `matches` holds are never renamed (the paths through
  // them are fixed above or below them, or left over). Before add().
  void leaveAlone(std::function<bool(std::string_view name)> matches);

  // Tells the names a folder holds beside those of the rows: `folder` below
  // `root` (as given to add(), names joined by the separator, empty for the
  // root itself), each name handed to `name`. Asked once for each folder a
  // name is renamed in, so that no new name meets one already there.
  using FolderLister = std::function<void(std::string_view root, std::string_view folder,
                                          const std::function<void(std::string_view name)>& name)>;
  void setFolderLister(FolderLister lister);

  // A name the destination refuses (RefusedNames.h): renamed whatever its
  // length, to a name made from `valid` (ValidNames.h), with a suffix where
  // `needsSuffix` (a reserved name, a twin of another in its folder). Its
  // rename is a step of its own, Shorten By 0 where no path through it needs
  // a cut; a cut there for the paths through it is free, as the rename is
  // made anyway. The new name may be up to `room` units longer than the name
  // today (a suffix), where no listed row runs through it. `root` and
  // `below` as for add(), the name at the end of `below`.
  void addRefused(std::string_view root, std::string_view below, std::string_view valid,
                  bool needsSuffix, std::int64_t room);
  // A new name the destination would refuse as a whole, for a name at the
  // top of its searched folder or below (SharePoint's "forms" at a library's
  // top, a name a cut made "desktop.ini"): another one is made.
  void setRefusedNewName(std::function<bool(std::string_view name, bool atTop)> refused);

  // One listed row: its searched folder's text as shown (`root`, ending in
  // the shown separator), the rest of its path as on disk (`below`, its
  // names joined by `separator`), and its length in UTF-16 units. A row no
  // longer than the threshold takes no part.
  void add(std::string_view root, std::string_view below, std::int64_t length);

  // Rows added that are over the threshold.
  std::size_t rowsOver() const;

  RenamingPlan plan() const;
  // The same, handed over a step (numbered from 1) or a path left over at a
  // time, each path made only as it is handed over: for a plan too large to
  // hold as text.
  using StepSink = std::function<void(std::size_t number, const RenamingStep&)>;
  using LeftoverSink = std::function<void(const RenamingLeftover&)>;
  void plan(const StepSink& step, const LeftoverSink& leftover) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace spanwick::ui
