// Every declared node label of a schema resolved at once, each label once.
//
// Schema::resolve_node_fields walks one label's `extends` chain, which is right for one
// label and quadratic for all of them: a chain of n labels costs n walks of up to n
// steps. Checking a whole text or graph needs every label (which ones fail, and the
// fields of those that occur), so this resolves the whole schema in one pass:
//
//   - The labels whose chain ends at a root (a label without `extends`) form a forest.
//     A depth-first walk of it from the roots keeps the fields of the label being
//     visited in one list: entering a label lays its own fields over its parent's
//     (the same rules as the single walk), leaving it undoes that. A label whose own
//     fields fail fails with that error, and so does every descendant.
//   - Every other label climbs to an undeclared parent or into a cycle. One walk per
//     unclassified label, stopping at a label already classified, tells which: a
//     label reaching an undeclared parent fails as that parent's lookup does; a label
//     on a cycle reports the cycle starting at itself, and a label leading into a
//     cycle reports the cycle starting where it enters, just as the single walk does.
//   - Each slot of the list keeps the history of what it held, stamped with the
//     walk's clock, so the fields of any label are read back later, on demand, as the
//     slots' contents at the moment the walk stood on that label; each name keeps the
//     history of the slot it was in, so a label's field of a given name is found the
//     same way, without reading back the whole list.
//
// Cost: time and memory linear in the schema (labels and declared fields); reading a
// label's fields back costs their number, a lookup by name a few binary searches (each
// over the changes one slot or name went through). Many labels' lists, where each is
// long, are never read back one by one (that costs the sum of their lengths, n * n / 2
// for a chain of n labels each adding a field): kept_fields hands out just the fields
// a caller can use. No recursion: the walks use explicit stacks, whatever the chain
// length. The loops honour Ctrl-C (check_interrupt).
//
// Errors are exactly those of Schema::resolve_node_fields for the same label (variant,
// text, the label named); a cycle's text is built when asked for, so a long cycle
// costs its length once per label asked about, not once per member up front.
//
// A LabelResolution borrows the schema (which must outlive it and stay unchanged); once
// made it is only read, so several threads may use it at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/schema/schema.hpp"
#include "core/util/hash.hpp"

namespace vormid {

class LabelResolution {
 public:
  explicit LabelResolution(const Schema& schema);

  LabelResolution(const LabelResolution&) = delete;
  LabelResolution& operator=(const LabelResolution&) = delete;

  // Whether every declared label resolves.
  bool all_resolve() const { return failing_ == 0; }

  // Whether `label` is declared and resolves.
  bool resolves(std::string_view label) const;

  // The error that resolving `label` throws, or nothing when it resolves. A label
  // that is not declared gives the "not declared" error, as the single walk does.
  std::optional<GFError> error(std::string_view label) const;

  // The text of error(label) for a declared label that does not resolve, made only
  // when it is read; nothing for any other label. Labels share what their texts are
  // made from: every label failing with one error (its own, an ancestor's, that of
  // an undeclared label its chain climbs to) shares that error, and the labels on a
  // cycle, each reporting the whole cycle from itself, share one list of the
  // cycle's labels (a label leading into a cycle shares the text of the label where
  // it enters it). So the texts of n labels cost O(n) to hold, however long a cycle
  // or a name they repeat. The texts outlive this object and the schema.
  std::optional<DeferredText> error_text(std::string_view label) const;

  // The resolved fields of `label`, which must be declared and resolve (else an
  // internal error): the same fields, in the same order, as Schema::resolved_fields.
  // The pointers point into the schema or into this object. Made afresh by each call
  // (nothing is kept: asking for the lists of many labels of a long chain one by one
  // costs each list's length, never their sum in memory).
  std::vector<const FieldDef*> fields(std::string_view label) const;

  // The number of resolved fields of `label` (declared and resolving, else an
  // internal error).
  std::size_t field_count(std::string_view label) const;

  // The resolved field of `label` (declared and resolving, else an internal error)
  // named `name`, or null when it has none. A lookup, without making the list.
  const FieldDef* field(std::string_view label, std::string_view name) const;

  // For each of `labels` (declared and resolving, each once, in any order), calls
  // visit(label, kept): the label's resolved fields that `keep` accepts, in their
  // order. `keep` must answer by the field alone. Costs the schema's size and what is
  // kept, whatever the lengths of the lists: a field `keep` refuses costs nothing per
  // label (one sweep over the history of every slot, in the walk's clock order).
  void kept_fields(std::span<const std::string_view> labels,
                   const std::function<bool(const FieldDef&)>& keep,
                   const std::function<void(std::string_view, std::vector<const FieldDef*>)>&
                       visit) const;

 private:
  // What became of a label.
  enum class Outcome : std::uint8_t {
    Pending,   // not reached yet
    Resolves,
    Fails,     // `detail` indexes failures_: its own fields, an ancestor's, or an
               // undeclared label its chain climbs to
    Cycle,     // `detail` is the position in cycles_ its report starts from
  };
  struct Label {
    std::string_view name;  // the schema's key
    const NodeSchema* decl = nullptr;
    std::uint32_t parent = 0;  // index of the parent, or kNone (root or undeclared)
    Outcome outcome = Outcome::Pending;
    std::uint32_t detail = 0;
    std::uint64_t time = 0;    // the clock while the walk stood here (Resolves)
    std::uint32_t length = 0;  // number of fields then (Resolves)
  };
  // One write to a slot: from `time` on, the slot holds `field` (null: emptied).
  struct SlotWrite {
    std::uint64_t time;
    const FieldDef* field;
  };
  // One move of a name: from `time` on, the name is in `slot` (kNone: in none).
  struct NameWrite {
    std::uint64_t time;
    std::uint32_t slot;
  };
  class Fields;
  class Failures;
  class Cycles;

  static constexpr std::uint32_t kNone = UINT32_MAX;

  void walk_forest();
  void classify_the_rest();
  std::uint32_t index_of(std::string_view label) const;
  std::uint32_t add_failure(GFError error);
  const Label& resolving(std::string_view label) const;

  std::vector<Label> labels_;
  HashMap<std::string_view, std::uint32_t> index_;  // views of the schema's keys
  std::shared_ptr<Failures> failures_;  // the errors of failing labels, each once
  std::shared_ptr<Cycles> cycles_;  // the labels of every cycle
  std::size_t failing_ = 0;

  std::vector<std::vector<SlotWrite>> slots_;
  HashMap<std::string_view, std::vector<NameWrite>> names_;  // views of declared names
  std::deque<FieldDef> merged_;  // fields made by overriding (stable addresses)
};

}  // namespace vormid
