/*
 * Maps an operator word to its code by finding the upper-cased, dot-wrapped word in one dotted
 * string and turning the offset of the match into the code.
 */
#include "bo/filter_operators.h"

#include "foundation/string_utils.h"

namespace norvo {

int StrToFilterOperator(const std::string& AWord) {
  static const std::string kWords = ".EQ.NE.LT.GT.LE.GE.NL.NN.OE.GELE.GELT.GTLE.GTLT.LK.OR.E2.IN.DS.OS.";
  static const struct {
    std::size_t position;  // 1-based
    int code;
  } kPositions[] = {{1, 1},   {4, 2},   {7, 3},   {10, 4},  {13, 5},  {16, 6},  {19, 7},
                    {22, 8},  {25, 9},  {28, 10}, {33, 11}, {38, 12}, {43, 13}, {48, 14},
                    {51, 15}, {54, 16}, {57, 17}, {60, 18}, {63, 19}};
  const std::string key = "." + UpperCase(AWord) + ".";
  const std::size_t hit = kWords.find(key);
  if (hit == std::string::npos) return foNone;
  // find gives the 0-based offset of the leading dot, so ".NE." found at 3 matches position 4,
  // code 2.
  for (const auto& p : kPositions)
    if (p.position == hit + 1) return p.code;
  return foNone;
}

}  // namespace norvo
