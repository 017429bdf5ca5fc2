#pragma once

// The output formats of the business objects and the cleaning of request values
// before they reach SQL.

#include <string>

namespace norvo {

// Output format a business object writes.
enum TAcceptType : int { atNone = 0, atHTML = 1, atXML = 2, atJSON = 3, atCSV = 4 };

// Removes, in this order and everywhere in the text, "--", ";", the double quote,
// the backslash, TAB, CR and LF. Single quotes stay: this alone does not make a
// value safe inside a quoted SQL literal (use SanitizeSQLLiteral for that).
std::string SanitizeRequestValue(const std::string& S);

// The text of a value for inside a single-quoted SQL literal: SanitizeRequestValue,
// then every single quote doubled, so the value can never end the literal.
std::string SanitizeSQLLiteral(const std::string& S);

// True when S is a plain decimal number (optional sign, digits, optional "." and
// digits, nothing else): the only kind of value that may stand unquoted in SQL.
bool IsSQLNumber(const std::string& S);

}  // namespace norvo
