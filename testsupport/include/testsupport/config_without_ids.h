#pragma once
// Configuration files as the versions before feedid wrote them, and what a program that gives
// their feeds identities adds to them.
#include <regex>
#include <string>

namespace norvo::testing {

// The text of a configuration file without its feeds' feedid attributes (each on a line of its
// own, as the programs write them).
inline std::string WithoutFeedIds(std::string AText) {
  for (std::size_t at; (at = AText.find("      feedid=")) != std::string::npos;)
    AText.erase(at, AText.find('\n', at) + 1 - at);
  return AText;
}

// The text with every feedid attribute a program added taken out again: on a line of its own, or
// after a blank.
inline std::string WithoutAddedFeedIds(const std::string& AText) {
  return std::regex_replace(AText, std::regex("(\r?\n *| )feedid=\"[0-9a-f]{32}\""), "");
}

}  // namespace norvo::testing
