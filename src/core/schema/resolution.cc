// Resolution of node labels through their `extends` chains: the walk of one chain
// (Schema::resolve_node_fields) and the whole schema at once (LabelResolution). Both
// lay a label's own fields over its parent's with the one function below, so the two
// cannot disagree on field order, overriding or merged defaults.
#include "core/schema/resolution.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <utility>

#include <fmt/format.h>

#include "core/internal_error.hpp"
#include "core/util/interrupt.hpp"

namespace vormid {
namespace {

// Labels or fields handled between two interrupt checks.
constexpr std::uint32_t kInterruptSteps = 1024;

// The last write of a history (writes in time order) at or before `time`, or nullptr
// when there is none.
template <class Write>
const Write* as_of(const std::vector<Write>& history, std::uint64_t time) {
  auto after = std::upper_bound(history.begin(), history.end(), time,
                                [](std::uint64_t t, const Write& w) { return t < w.time; });
  return after == history.begin() ? nullptr : &*std::prev(after);
}

GFError undeclared(std::string_view label) {
  return GFError::schema_mismatch(fmt::format("node label {} is not declared in schema", label));
}

void check_default(const FieldDef& field) {
  if (field.default_value && !gf_value_matches_type(*field.default_value, field.ty)) {
    throw GFError::type_mismatch(fmt::format(
        "default for field {} does not match declared type {}", field.name, field.ty.debug()));
  }
}

// Lays the own fields of `label` (declared as `decl`) over the fields resolved so far,
// in declaration order: a new name is appended; a name already there is overridden in
// its place by a merged field (the same type required; the new default if there is
// one, else the earlier; either's unique and index flags). `fields` offers
//   slot_of(name) -> std::optional<std::uint32_t>   where the name is, if anywhere
//   at(slot) -> const FieldDef&                      what the slot holds now
//   append(const FieldDef&)                          a declaration, kept by address
//   replace(slot, FieldDef)                          a merged field
// Throws the first failure: a refused type, a default that does not fit, an override
// that changes a type.
template <class Fields>
void lay_own_fields(std::string_view label, const NodeSchema& decl, Fields& fields) {
  for (const FieldDef& own : decl.fields) {
    own.ty.validate();
    check_default(own);
    const std::optional<std::uint32_t> slot = fields.slot_of(own.name);
    if (!slot) {
      fields.append(own);
      continue;
    }
    const FieldDef& earlier = fields.at(*slot);
    if (earlier.ty != own.ty) {
      throw GFError::schema_mismatch(
          fmt::format("node label {} cannot override field {} from {} to {}", label, own.name,
                      earlier.ty.debug(), own.ty.debug()));
    }
    // Same name and type: only the default and the two flags can change.
    FieldDef merged = earlier;
    if (own.default_value) merged.default_value = own.default_value;
    merged.unique = merged.unique || own.unique;
    merged.index = merged.index || own.index;
    check_default(merged);
    fields.replace(*slot, std::move(merged));
  }
}

// The fields of one chain, as a plain list.
class FieldList {
 public:
  std::vector<FieldDef> fields;

  std::optional<std::uint32_t> slot_of(std::string_view name) const {
    auto it = position_.find(name);
    if (it == position_.end()) return std::nullopt;
    return it->second;
  }
  const FieldDef& at(std::uint32_t slot) const { return fields[slot]; }
  void append(const FieldDef& field) {
    // The key views the declaration's name, which outlives the list.
    position_.emplace(field.name, static_cast<std::uint32_t>(fields.size()));
    fields.push_back(field);
  }
  void replace(std::uint32_t slot, FieldDef merged) { fields[slot] = std::move(merged); }

 private:
  HashMap<std::string_view, std::uint32_t> position_ =
      new_with_own_keys<HashMap<std::string_view, std::uint32_t>>();
};

}  // namespace

// ---- one chain -------------------------------------------------------------

std::vector<FieldDef> Schema::resolve_node_fields(std::string_view label, LabelSet& visited,
                                                  std::vector<std::string>& label_path) const {
  // Climb from the label to its root ancestor first: a cycle or an undeclared label
  // anywhere on the chain is found before any field is looked at, and the fields are
  // then laid down from the root downwards.
  const std::size_t path_start = label_path.size();
  std::vector<const NodeSchema*> chain;
  std::string_view current = label;
  InterruptEvery interrupt(kInterruptSteps);
  while (true) {
    interrupt.step();
    if (!visited.insert(std::string(current)).second) {
      auto first = std::find(label_path.begin(), label_path.end(), current);
      if (first == label_path.end()) first = label_path.begin();
      std::string path;
      for (auto it = first; it != label_path.end(); ++it) {
        path += *it;
        path += " -> ";
      }
      path += current;
      throw GFError::circular_inheritance(std::move(path));
    }
    label_path.emplace_back(current);
    const NodeSchema* decl = node_schema(current);
    if (decl == nullptr) throw undeclared(current);
    chain.push_back(decl);
    if (!decl->extends) break;
    current = *decl->extends;
  }

  // chain[i] is the declaration of label_path[path_start + i].
  FieldList fields;
  for (std::size_t i = chain.size(); i-- > 0;) {
    interrupt.step();
    lay_own_fields(label_path[path_start + i], *chain[i], fields);
  }

  for (std::size_t i = path_start; i < label_path.size(); ++i) visited.erase(label_path[i]);
  label_path.resize(path_start);
  return std::move(fields.fields);
}

NodeSchema Schema::resolved_node_schema(std::string_view label) const {
  auto visited = new_with_own_keys<LabelSet>();
  std::vector<std::string> label_path;
  return NodeSchema{std::string(label), resolve_node_fields(label, visited, label_path),
                    std::nullopt};
}

std::vector<FieldDef> Schema::resolved_fields(std::string_view label) const {
  return resolved_node_schema(label).fields;
}

// ---- the whole schema ------------------------------------------------------

// The list the forest walk keeps: the fields of the label it stands on. Every change
// is written to the slot's history at the current clock and logged, so that leaving
// a label can undo its changes (writing the restored contents at a later clock).
class LabelResolution::Fields {
 public:
  explicit Fields(LabelResolution& owner) : owner_(owner) {}

  std::uint64_t clock = 0;
  std::uint32_t length = 0;

  std::optional<std::uint32_t> slot_of(std::string_view name) const {
    auto it = slot_of_name_.find(name);
    if (it == slot_of_name_.end()) return std::nullopt;
    return it->second;
  }
  const FieldDef& at(std::uint32_t slot) const { return *owner_.slots_[slot].back().field; }
  void append(const FieldDef& field) {
    const std::uint32_t slot = length++;
    if (slot == owner_.slots_.size()) owner_.slots_.emplace_back();
    owner_.slots_[slot].push_back(SlotWrite{clock, &field});
    slot_of_name_.emplace(field.name, slot);
    owner_.names_[field.name].push_back(NameWrite{clock, slot});
    undo_.push_back(Undo{slot, nullptr});
  }
  void replace(std::uint32_t slot, FieldDef merged) {
    const FieldDef* previous = &at(slot);
    owner_.merged_.push_back(std::move(merged));
    owner_.slots_[slot].push_back(SlotWrite{clock, &owner_.merged_.back()});
    undo_.push_back(Undo{slot, previous});
  }

  std::size_t mark() const { return undo_.size(); }
  // Undoes the changes made since `mark`, latest first, at a new clock.
  void undo_to(std::size_t mark) {
    ++clock;
    while (undo_.size() > mark) {
      const Undo u = undo_.back();
      undo_.pop_back();
      if (u.previous != nullptr) {
        owner_.slots_[u.slot].push_back(SlotWrite{clock, u.previous});
      } else {
        const std::string_view name = at(u.slot).name;
        slot_of_name_.erase(name);
        owner_.names_[name].push_back(NameWrite{clock, kNone});
        owner_.slots_[u.slot].push_back(SlotWrite{clock, nullptr});
        --length;
      }
    }
  }

 private:
  struct Undo {
    std::uint32_t slot;
    const FieldDef* previous;  // null: the slot was appended
  };
  LabelResolution& owner_;
  HashMap<std::string_view, std::uint32_t> slot_of_name_ =
      new_with_own_keys<HashMap<std::string_view, std::uint32_t>>();
  std::vector<Undo> undo_;
};

// The error of each failing label that is not on a cycle, once for every label that
// fails with it; a label's `detail` picks its error.
class LabelResolution::Failures final : public DeferredText::Source {
 public:
  std::vector<GFError> errors;
  std::string render(std::uint32_t part) const override { return errors[part].text(); }
};

// The labels of every cycle in chain order, cycle after cycle, copied out of the
// schema into one text; a position in the list stands for the cycle's text starting
// at that label.
class LabelResolution::Cycles final : public DeferredText::Source {
 public:
  std::uint32_t size() const { return static_cast<std::uint32_t>(name_ends_.size()); }
  // Appends the next label of the cycle being listed.
  void add(std::string_view label) {
    names_ += label;
    name_ends_.push_back(names_.size());
  }
  // Ends the cycle being listed.
  void close() { bounds_.push_back(size()); }

  // The cycle holding position `from`, from that label round to it again:
  // "A -> B -> A".
  std::string path(std::uint32_t from) const {
    const auto end_it = std::upper_bound(bounds_.begin(), bounds_.end(), from);
    const std::uint32_t end = *end_it;
    const std::uint32_t begin = end_it == bounds_.begin() ? 0 : *(end_it - 1);
    constexpr std::string_view kArrow = " -> ";
    std::string text;
    text.reserve(start(end) - start(begin) + (end - begin) * kArrow.size() + name(from).size());
    for (std::uint32_t k = from; k < end; ++k) (text += name(k)) += kArrow;
    for (std::uint32_t k = begin; k < from; ++k) (text += name(k)) += kArrow;
    text += name(from);
    return text;
  }

  // The text of the error of a label whose report starts at `from`.
  std::string render(std::uint32_t from) const override {
    return GFError::circular_inheritance(path(from)).text();
  }

 private:
  std::size_t start(std::uint32_t k) const { return k == 0 ? 0 : name_ends_[k - 1]; }
  std::string_view name(std::uint32_t k) const {
    return std::string_view(names_).substr(start(k), name_ends_[k] - start(k));
  }

  std::string names_;                  // the labels, back to back
  std::vector<std::size_t> name_ends_;  // where each ends in names_
  std::vector<std::uint32_t> bounds_;   // where each cycle ends, in positions
};

LabelResolution::LabelResolution(const Schema& schema)
    : index_(new_with_own_keys<HashMap<std::string_view, std::uint32_t>>(
          schema.node_schemas.size())),
      failures_(std::make_shared<Failures>()),
      cycles_(std::make_shared<Cycles>()),
      names_(new_with_own_keys<HashMap<std::string_view, std::vector<NameWrite>>>()) {
  labels_.reserve(schema.node_schemas.size());
  for (const auto& [name, decl] : schema.node_schemas) {
    index_.emplace(name, static_cast<std::uint32_t>(labels_.size()));
    labels_.push_back(Label{name, &decl});
  }
  for (Label& l : labels_) {
    l.parent = l.decl->extends ? index_of(*l.decl->extends) : kNone;
  }
  walk_forest();
  classify_the_rest();
}

std::uint32_t LabelResolution::index_of(std::string_view label) const {
  auto it = index_.find(label);
  return it == index_.end() ? kNone : it->second;
}

std::uint32_t LabelResolution::add_failure(GFError error) {
  failures_->errors.push_back(std::move(error));
  return static_cast<std::uint32_t>(failures_->errors.size() - 1);
}

void LabelResolution::walk_forest() {
  // Children of each label, grouped by parent (a counting sort).
  const std::size_t n = labels_.size();
  std::vector<std::uint32_t> child_start(n + 1, 0);
  for (const Label& l : labels_) {
    if (l.parent != kNone) ++child_start[l.parent + 1];
  }
  for (std::size_t i = 0; i < n; ++i) child_start[i + 1] += child_start[i];
  std::vector<std::uint32_t> children(child_start[n]);
  {
    std::vector<std::uint32_t> next(child_start.begin(), child_start.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (labels_[i].parent != kNone) children[next[labels_[i].parent]++] = i;
    }
  }

  struct Frame {
    std::uint32_t label;
    std::uint32_t next_child;
    std::size_t mark;
  };
  Fields fields(*this);
  InterruptEvery interrupt(kInterruptSteps);
  auto enter = [&](std::uint32_t i) {
    interrupt.step();
    Label& l = labels_[i];
    const Frame frame{i, child_start[i], fields.mark()};
    ++fields.clock;
    if (l.parent != kNone && labels_[l.parent].outcome == Outcome::Fails) {
      // The parent's failure comes first on the way down from the root.
      l.outcome = Outcome::Fails;
      l.detail = labels_[l.parent].detail;
      ++failing_;
      return frame;
    }
    try {
      lay_own_fields(l.name, *l.decl, fields);
      l.outcome = Outcome::Resolves;
      l.time = fields.clock;
      l.length = fields.length;
    } catch (const GFError& e) {
      fields.undo_to(frame.mark);
      l.outcome = Outcome::Fails;
      l.detail = add_failure(e);
      ++failing_;
    }
    return frame;
  };

  std::vector<Frame> stack;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (labels_[root].decl->extends) continue;
    stack.push_back(enter(root));
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next_child < child_start[top.label + 1]) {
        const std::uint32_t child = children[top.next_child++];
        stack.push_back(enter(child));  // `top` is not used past this point
      } else {
        fields.undo_to(top.mark);
        stack.pop_back();
      }
    }
  }
}

void LabelResolution::classify_the_rest() {
  // What is left climbs to an undeclared label or into a cycle. Each walk climbs from
  // an unclassified label until it meets a label classified before (whose result its
  // path takes), a label of its own path (a new cycle) or an undeclared parent.
  constexpr std::uint32_t kOffPath = kNone;
  std::vector<std::uint32_t> place_on_path(labels_.size(), kOffPath);
  std::vector<std::uint32_t> path;
  InterruptEvery interrupt(kInterruptSteps);
  // Labels path[from, to) take the outcome.
  auto settle = [&](std::size_t from, std::size_t to, Outcome outcome, std::uint32_t detail) {
    for (std::size_t k = from; k < to; ++k) {
      labels_[path[k]].outcome = outcome;
      labels_[path[k]].detail = detail;
      ++failing_;
    }
  };
  for (std::uint32_t first = 0; first < labels_.size(); ++first) {
    if (labels_[first].outcome != Outcome::Pending) continue;
    path.clear();
    std::uint32_t at = first;
    enum class End : std::uint8_t { Known, Cycle, Undeclared } end;
    while (true) {
      interrupt.step();
      if (labels_[at].outcome != Outcome::Pending) {
        end = End::Known;
        break;
      }
      if (place_on_path[at] != kOffPath) {
        end = End::Cycle;
        break;
      }
      place_on_path[at] = static_cast<std::uint32_t>(path.size());
      path.push_back(at);
      if (labels_[at].parent == kNone) {  // roots were walked: the parent is undeclared
        end = End::Undeclared;
        break;
      }
      at = labels_[at].parent;
    }
    switch (end) {
      case End::Known:
        // Where `at` stands on a cycle or enters one, so does the path.
        settle(0, path.size(), labels_[at].outcome, labels_[at].detail);
        break;
      case End::Undeclared:
        settle(0, path.size(), Outcome::Fails,
               add_failure(undeclared(*labels_[at].decl->extends)));
        break;
      case End::Cycle: {
        // The cycle runs from `at` to the end of the path. Each member reports it from
        // itself; the labels before it report it from `at`, where they enter it.
        const std::size_t entry = place_on_path[at];
        const std::uint32_t entry_position = cycles_->size();
        for (std::size_t k = entry; k < path.size(); ++k) {
          settle(k, k + 1, Outcome::Cycle, cycles_->size());
          cycles_->add(labels_[path[k]].name);
        }
        cycles_->close();
        settle(0, entry, Outcome::Cycle, entry_position);
        break;
      }
    }
    for (std::uint32_t label : path) place_on_path[label] = kOffPath;
  }
}

bool LabelResolution::resolves(std::string_view label) const {
  const std::uint32_t i = index_of(label);
  return i != kNone && labels_[i].outcome == Outcome::Resolves;
}

std::optional<GFError> LabelResolution::error(std::string_view label) const {
  const std::uint32_t i = index_of(label);
  if (i == kNone) return undeclared(label);
  const Label& l = labels_[i];
  switch (l.outcome) {
    case Outcome::Resolves: return std::nullopt;
    case Outcome::Fails: return failures_->errors[l.detail];
    case Outcome::Cycle: return GFError::circular_inheritance(cycles_->path(l.detail));
    case Outcome::Pending: break;
  }
  internal_error("every label is classified after resolution");
}

std::optional<DeferredText> LabelResolution::error_text(std::string_view label) const {
  const std::uint32_t i = index_of(label);
  if (i == kNone) return std::nullopt;
  const Label& l = labels_[i];
  switch (l.outcome) {
    case Outcome::Resolves: return std::nullopt;
    case Outcome::Fails: return DeferredText(failures_, l.detail);
    case Outcome::Cycle: return DeferredText(cycles_, l.detail);
    case Outcome::Pending: break;
  }
  internal_error("every label is classified after resolution");
}

const LabelResolution::Label& LabelResolution::resolving(std::string_view label) const {
  if (!resolves(label)) internal_error("fields asked of a label that does not resolve");
  return labels_[index_of(label)];
}

std::vector<const FieldDef*> LabelResolution::fields(std::string_view label) const {
  const Label& l = resolving(label);
  std::vector<const FieldDef*> out;
  out.reserve(l.length);
  InterruptEvery interrupt(kInterruptSteps);
  for (std::uint32_t slot = 0; slot < l.length; ++slot) {
    interrupt.step();
    out.push_back(as_of(slots_[slot], l.time)->field);
  }
  return out;
}

std::size_t LabelResolution::field_count(std::string_view label) const {
  return resolving(label).length;
}

const FieldDef* LabelResolution::field(std::string_view label, std::string_view name) const {
  const Label& l = resolving(label);
  auto history = names_.find(name);
  if (history == names_.end()) return nullptr;
  const NameWrite* place = as_of(history->second, l.time);
  if (place == nullptr || place->slot == kNone) return nullptr;
  return as_of(slots_[place->slot], l.time)->field;
}

void LabelResolution::kept_fields(
    std::span<const std::string_view> labels, const std::function<bool(const FieldDef&)>& keep,
    const std::function<void(std::string_view, std::vector<const FieldDef*>)>& visit) const {
  // A label's fields are the slots' contents at its moment. Each write of a kept field
  // holds its slot from its time until the slot's next write: sweeping the moments of
  // the labels in clock order while keeping the writes that hold at each one gives
  // every label its kept fields, and nothing else is looked at per label.
  struct Held {
    std::uint64_t from;
    std::uint64_t until;
    std::uint32_t slot;
    const FieldDef* field;
  };
  std::vector<Held> held;
  InterruptEvery interrupt(kInterruptSteps);
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
    const std::vector<SlotWrite>& history = slots_[slot];
    for (std::size_t j = 0; j < history.size(); ++j) {
      interrupt.step();
      const std::uint64_t until = j + 1 < history.size() ? history[j + 1].time : UINT64_MAX;
      if (history[j].field == nullptr || until == history[j].time || !keep(*history[j].field)) {
        continue;
      }
      held.push_back(Held{history[j].time, until, slot, history[j].field});
    }
  }
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.from < b.from; });

  std::vector<const Label*> asked;
  asked.reserve(labels.size());
  for (std::string_view label : labels) asked.push_back(&resolving(label));
  std::sort(asked.begin(), asked.end(), [](const Label* a, const Label* b) { return a->time < b->time; });

  // The writes holding now, by slot (each slot holds one at a time), and when each
  // stops holding.
  std::map<std::uint32_t, const Held*> now;
  using Ending = std::pair<std::uint64_t, const Held*>;
  std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
  std::size_t next = 0;
  for (const Label* l : asked) {
    for (; next < held.size() && held[next].from <= l->time; ++next) {
      interrupt.step();
      if (held[next].until <= l->time) continue;
      now[held[next].slot] = &held[next];
      endings.emplace(held[next].until, &held[next]);
    }
    while (!endings.empty() && endings.top().first <= l->time) {
      interrupt.step();
      auto it = now.find(endings.top().second->slot);
      if (it != now.end() && it->second == endings.top().second) now.erase(it);
      endings.pop();
    }
    std::vector<const FieldDef*> kept;
    kept.reserve(now.size());
    for (const auto& [slot, h] : now) kept.push_back(h->field);
    visit(l->name, std::move(kept));
  }
}

}  // namespace vormid
