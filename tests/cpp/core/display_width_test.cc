/*
 * Tests the width helpers: shorten cuts text to a character count in Right, Middle or List mode
 * and ends it with an ellipsis. The layout functions fit table columns into a budget:
 * column_specs, compute_widths, layout_rows and apply_truncation. layout_rows drops optional
 * columns in a fixed order and then truncates cells in place. Widths count characters, except a
 * promoted column's minimum, which is the byte length of its name.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display/projection.hpp"
#include "core/display/width.hpp"
#include "core/text/utf8.hpp"

namespace vormid::display {
namespace {

using M = TruncationMode;

TEST(DisplayWidth, ShortenByMode) {
  struct Case {
    std::string text;
    std::size_t width;
    M mode;
    std::string want;
  };
  // Middle worked: at width 7, (7 - 1)/2 = 3 leading characters, the ellipsis and 3 trailing; at
  // width 8, still 3 leading but 4 trailing.
  const std::vector<Case> cases = {
      // Right: a cell of exactly w characters stays; one more ends in the ellipsis.
      {"abcdef", 6, M::Right, "abcdef"},
      {"abcdefg", 6, M::Right, "abcde…"},
      {"abc", 0, M::Right, ""},
      {"abc", 1, M::Right, "…"},
      {"", 0, M::Right, ""},
      // Characters, never bytes: accents, combining marks, CJK, emoji.
      {"éèêëē", 5, M::Right, "éèêëē"},
      {"éèêëē", 3, M::Right, "éè…"},
      {"e\u0301e\u0301", 3, M::Right, "e\u0301…"},
      {"会社会社", 3, M::Right, "会社…"},
      {"👩‍💻x", 2, M::Right, "👩…"},
      // Middle keeps floor((w-1)/2) leading characters and the rest trailing.
      {"abcdefghij", 7, M::Middle, "abc…hij"},
      {"abcdefghij", 8, M::Middle, "abc…ghij"},
      {"abcdefghij", 10, M::Middle, "abcdefghij"},
      {"abcdefghij", 2, M::Middle, "a…"},
      {"abcdefghij", 1, M::Middle, "…"},
      {"abcdefghij", 0, M::Middle, ""},
      {"ÀÉÎÕÜàéîõü", 5, M::Middle, "ÀÉ…õü"},
      // List: whole entries while they leave room for the ellipsis.
      {"aaaaaaa, bbbbbb, ccccccc", 20, M::List, "aaaaaaa, bbbbbb…"},
      {"aaaaaaa, bbbbbb, ccccccc", 24, M::List, "aaaaaaa, bbbbbb, ccccccc"},
      {"aaaaaaa, bbbbbb, ccccccc", 16, M::List, "aaaaaaa, bbbbbb…"},
      {"aaaaaaa, bbbbbb, ccccccc", 15, M::List, "aaaaaaa…"},
      {"aaaaaaa, bbbbbb, ccccccc", 12, M::List, "aaaaaaa, bb…"},
      {"abcdefghijklmnopqrstuvwxyz, x", 13, M::List, "abcdefghijkl…"},
      {"ééééééé, ßßßßßß, ccccccc", 20, M::List, "ééééééé, ßßßßßß…"},
      {"-", 1, M::List, "-"},
      {"-", 0, M::List, "-"},
      {"", 0, M::List, ""},
      {", , , , , , , , , , , , , x", 14, M::List, ", , , , , , …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.width));
    const std::string got = shorten(c.text, c.width, c.mode);
    EXPECT_EQ(got, c.want);
    // Every result fits its width in characters, except "-", which stays even at width 0.
    if (c.text != "-") EXPECT_LE(text::char_count(got), c.width);
  }
}

DisplayRow row_of(std::vector<std::pair<std::string, std::string>> cells) {
  DisplayRow r;
  for (auto& [name, text] : cells) r.cells.set(name, text);
  return r;
}

DisplayRow short_row(std::string attrs) {
  // Every fixed column holds a short text, so only attrs varies between tests.
  return row_of({{"#", "0"},
                 {"kind", "EDGE"},
                 {"src", "a"},
                 {"rel", "T"},
                 {"dst", "b"},
                 {"src_type", "-"},
                 {"dst_type", "-"},
                 {"attrs", std::move(attrs)}});
}

std::vector<std::string> names_of(const std::vector<DisplayColumn>& cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.name);
  return out;
}

TEST(DisplayWidth, DropsKindThenTypesAndKeepsTheProtectedFive) {
  std::vector<DisplayRow> top = {short_row("-")};
  std::vector<DisplayRow> bottom;
  // A budget of 20 is too small even for the short row: kind is dropped first, then both type
  // columns.
  const auto cols = layout_rows(20, column_specs({}), top, bottom);
  EXPECT_EQ(names_of(cols), (std::vector<std::string>{"#", "src", "rel", "dst", "attrs"}));
  // Still over the budget: the protected columns are never dropped.
  std::size_t total = 0;
  for (const auto& c : cols) total += c.width;
  // The check assumes each gap between columns costs 3 characters.
  EXPECT_GT(total + 3 * (cols.size() - 1), 20u);
  // Dropped columns are also removed from the rows' cells.
  EXPECT_EQ(top[0].cells.size(), 5u);
}

TEST(DisplayWidth, AttrsTakeWhatTheBudgetLeaves) {
  const std::string attrs = "alpha=1, beta=22, gamma=333, delta=4444, epsilon=55555, zeta=6";
  struct Case {
    std::size_t budget;
    std::vector<DisplayColumn> want;
    std::string cell;
  };
  // Fixed columns: # 2, kind 4, src 3, rel 3, dst 3, src_type 8, dst_type 8 = 31 wide.
  const std::vector<Case> cases = {
      {100,
       {{"#", 2}, {"kind", 4}, {"src", 3}, {"rel", 3}, {"dst", 3}, {"src_type", 8},
        {"dst_type", 8}, {"attrs", 48}},
       "alpha=1, beta=22, gamma=333, delta=4444…"},
      {80,
       {{"#", 2}, {"kind", 4}, {"src", 3}, {"rel", 3}, {"dst", 3}, {"src_type", 8},
        {"dst_type", 8}, {"attrs", 28}},
       "alpha=1, beta=22, gamma=333…"},
      // 80 - 31 - 21 leaves 8, raised to 12: over budget, so kind goes; then 15 fit.
      {60,
       {{"#", 2}, {"src", 3}, {"rel", 3}, {"dst", 3}, {"src_type", 8}, {"dst_type", 8},
        {"attrs", 15}},
       "alpha=1…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    std::vector<DisplayRow> top = {short_row(attrs)};
    std::vector<DisplayRow> bottom;
    EXPECT_EQ(layout_rows(c.budget, column_specs({}), top, bottom), c.want);
    EXPECT_EQ(*top[0].cells.find("attrs"), c.cell);
  }
}

TEST(DisplayWidth, LongPromotedNameKeepsItsMinimumWidth) {
  // A name longer than the promoted maximum of 16: the minimum (the name's byte
  // length) wins over the maximum instead of reaching an inverted clamp.
  const std::vector<std::string> promoted = {"a_very_long_attribute", "éééééééééé"};
  const auto specs = column_specs(promoted);
  // Indices 7 and 8 are the promoted columns after the seven fixed ones.
  ASSERT_EQ(specs[7].min_width, 21u);
  ASSERT_EQ(specs[8].min_width, 20u);  // ten two-byte characters
  DisplayRow r = short_row("-");
  r.cells.set("a_very_long_attribute", std::string(40, 'x'));
  r.cells.set("éééééééééé", "y");
  const DisplayRow* rows[] = {&r};
  const auto widths = compute_widths(specs, rows, 1000);
  EXPECT_EQ(widths[7], 21u);
  EXPECT_EQ(widths[8], 20u);
  std::vector<DisplayRow> top = {r};
  std::vector<DisplayRow> bottom;
  layout_rows(1000, specs, top, bottom);
  // Width 21 holds 20 characters and the ellipsis.
  EXPECT_EQ(*top[0].cells.find("a_very_long_attribute"), std::string(20, 'x') + "…");
}

TEST(DisplayWidth, RowsWithoutACellDoNotCountAndGetEmptyText) {
  DisplayRow a = row_of({{"src", "abcdefgh"}});
  DisplayRow b = row_of({{"dst", "x"}});
  const ColumnSpec specs[] = {{"src", 0, 3, 18, M::Right}, {"dst", 0, 3, 18, M::Right}};
  const DisplayRow* rows[] = {&a, &b};
  // src takes its longest text, 8 characters, within 3 to 18; dst holds only "x", so it is raised
  // to its minimum of 3. Rows lacking a cell do not count.
  EXPECT_EQ(compute_widths(specs, rows, 100), (std::vector<std::size_t>{8, 3}));
  std::vector<DisplayRow> all = {a, b};
  const std::size_t widths[] = {8, 3};
  // Truncation also fills each missing cell with an empty text, so both rows end with two cells.
  apply_truncation(specs, widths, all);
  EXPECT_EQ(*all[0].cells.find("dst"), "");
  EXPECT_EQ(*all[1].cells.find("src"), "");
  EXPECT_EQ(all[0].cells.size(), 2u);
}

}  // namespace
}  // namespace vormid::display
