#pragma once

// The names Oracle gives the columns of a statement's result: a name the statement writes quoted
// ("Cust Sid", "a ""q"" b") keeps its case, every other one is upper-cased.

#include <string>
#include <string_view>
#include <vector>

namespace norvo {

class TOracleColumnNames {
 public:
  // Collects the quoted names of ASQL: those outside literals and comments, each doubled quote
  // inside standing for one.
  explicit TOracleColumnNames(std::string_view ASQL);

  // The Oracle name of a result column the driver calls ARawName.
  std::string Name(std::string_view ARawName) const;

 private:
  std::vector<std::string> quoted_;
};

}  // namespace norvo
