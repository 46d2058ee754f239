// pixconvert's man page against the table of targets (<pixquill/formats.h>):
// its table of destinations lists every format in the table's order, each
// suffix on the first row that has it; its table of presets names every
// preset and nothing else; the --to and --for options list them all.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pixquill/formats.h"
#include "tests/test_support.h"

namespace {

bool preset(const pixquill::Target& row) { return (row.takes & pixquill::TARGET_PRESET) != 0; }

const std::string& page() {
  static const std::string text = read_file(PIXQUILL_PIXCONVERT_MAN);
  return text;
}

// The rows of the first table (between .TS and .TE) after the line
// `heading`, each split at its tabs, the header row and the format line
// left out.
std::vector<std::vector<std::string>> table_after(const std::string& heading) {
  std::istringstream lines(page());
  std::string line;
  while (std::getline(lines, line) && line.rfind(heading, 0) != 0) {
  }
  while (std::getline(lines, line) && line != ".TS") {
  }
  std::vector<std::vector<std::string>> rows;
  std::getline(lines, line);  // the format line
  std::getline(lines, line);  // the header row
  while (std::getline(lines, line) && line != ".TE") {
    std::vector<std::string> cells;
    std::istringstream split(line);
    std::string cell;
    while (std::getline(split, cell, '\t')) {
      cells.push_back(cell.rfind("\\&", 0) == 0 ? cell.substr(2) : cell);
    }
    rows.push_back(cells);
  }
  return rows;
}

// The lines after the first that starts with `marker`, up to the first
// that ends with ":", joined by spaces.
std::string list_after(const std::string& marker) {
  std::istringstream lines(page());
  std::string line;
  while (std::getline(lines, line) && line.rfind(marker, 0) != 0) {
  }
  std::string list;
  while (std::getline(lines, line)) {
    list += (list.empty() ? "" : " ") + line;
    if (line.ends_with(":")) break;
  }
  return list;
}

// The names of the table's presets, or of its formats, in its order, as a
// list in words: "a, b or c".
std::string names_listed(bool presets) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    if (preset(*pixquill::target_at(i)) == presets) names.push_back(pixquill::target_at(i)->name);
  }
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    words += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return words;
}

TEST(ManPageTargets, DestinationsAreTheFormatsInTheTablesOrder) {
  std::vector<std::vector<std::string>> expected;
  std::set<std::string> suffixes;
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const pixquill::Target& row = *pixquill::target_at(i);
    if (preset(row)) continue;
    // A suffix is shown on the first row of its own: the one it chooses.
    expected.push_back({suffixes.insert(row.suffix).second ? row.suffix : "", row.name});
  }
  std::vector<std::vector<std::string>> listed;
  for (const auto& cells : table_after(".SS Destinations")) {
    ASSERT_GE(cells.size(), 2U);
    listed.push_back({cells[0], cells[1]});
  }
  EXPECT_EQ(listed, expected);
}

TEST(ManPageTargets, PresetsAreTheTablesPresets) {
  std::set<std::string> expected;
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    if (preset(*pixquill::target_at(i))) expected.insert(pixquill::target_at(i)->name);
  }
  std::set<std::string> listed;
  for (const auto& cells : table_after(".SS Presets")) {
    ASSERT_GE(cells.size(), 4U);
    listed.insert(cells[1]);
  }
  EXPECT_EQ(listed, expected);
}

TEST(ManPageTargets, ToAndForListEveryName) {
  EXPECT_EQ(list_after(".BI \\-\\-to "), names_listed(false) + ":");
  EXPECT_EQ(list_after(".BI \\-\\-for "), names_listed(true) + ":");
}

}  // namespace
