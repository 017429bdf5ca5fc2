#pragma once

// Operator words of a filter.

#include <string>

#include "retailpro/framework_common.h"

namespace norvo {

// Operator codes (the Op of a filter description).
enum TFilterOperatorCode : int {
  foNone = 0,
  foEQ = 1,
  foNE = 2,
  foLT = 3,
  foGT = 4,
  foLE = 5,
  foGE = 6,
  foNL = 7,  // is null
  foNN = 8,  // is not null
  foOE = 9,
  foGELE = 10,
  foGELT = 11,
  foGTLE = 12,
  foGTLT = 13,
  foLK = 14,  // like
  foOR = 15,
  foE2 = 16,
  foIN = 17,
  foDS = 18,
  foOS = 19,
};

// The code of an operator word, matched without regard to case and not trimmed;
// 0 for a word that names no operator.
int StrToFilterOperator(const std::string& AWord);

}  // namespace norvo
