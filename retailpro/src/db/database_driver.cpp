/*
 * Provides SQL text helpers for the drivers. ScanSqlParameters finds ":name" placeholders outside
 * quotes and comments. FindReturningClause builds on it to recognise a trailing "returning
 * <column> into :<param>" clause, and EmulateReturning carries that clause out as the plain insert
 * followed by a read back through SQLite's last_insert_rowid(). FieldTypeOfDeclaredType maps a
 * declared column type to a field type, together with its size, precision and scale.
 */
#include "retailpro/database_driver.h"

#include <cctype>
#include <cstdlib>

namespace norvo {

namespace {

bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// After the first character a name may also hold digits, '$' and '#'.
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

std::vector<TSqlParamRef> ScanSqlParameters(std::string_view sql) {
  std::vector<TSqlParamRef> refs;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      ++i;
      while (i < sql.size()) {
        if (sql[i] == c) {
          if (i + 1 < sql.size() && sql[i + 1] == c) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      // Steps over the closing quote; an unterminated quote leaves i past the end, which stops the
      // scan.
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (c == ':' && i + 1 < sql.size() && NameStart(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
      size_t j = i + 1;
      while (j < sql.size() && NameChar(sql[j])) ++j;
      refs.push_back({std::string(sql.substr(i + 1, j - i - 1)), i, j});
      i = j;
    } else {
      ++i;
    }
  }
  return refs;
}

// The last placeholder must be followed by nothing but blanks and semicolons, and it must be
// preceded by "returning <column> into". Example: "insert into t (a) values (:a) returning id into
// :newid;" gives Statement "insert into t (a) values (:a)", Column "id", Parameter "newid" and
// InsertTable "t".
std::optional<TReturningClause> FindReturningClause(std::string_view sql) {
  const std::vector<TSqlParamRef> refs = ScanSqlParameters(sql);
  if (refs.empty()) return std::nullopt;
  const TSqlParamRef& last = refs.back();
  size_t tail = last.End;
  while (tail < sql.size() && (std::isspace(static_cast<unsigned char>(sql[tail])) || sql[tail] == ';')) ++tail;
  if (tail != sql.size()) return std::nullopt;
  // backwards from the variable: "into", the column, "returning", each after blanks
  size_t at = last.Begin;
  // Steps back over blanks (at least one is required) and then over one word, which may contain
  // dots, and moves at to the start of that word only when it matches.
  auto word = [&](std::string_view expected) -> std::optional<std::string> {
    size_t end = at;
    while (end > 0 && std::isspace(static_cast<unsigned char>(sql[end - 1]))) --end;
    if (end == at) return std::nullopt;
    size_t begin = end;
    while (begin > 0 && (NameChar(sql[begin - 1]) || sql[begin - 1] == '.')) --begin;
    // A word has to start with a letter or an underscore, so a run such as "1x" is rejected.
    if (begin == end || !NameStart(sql[begin])) return std::nullopt;
    std::string w(sql.substr(begin, end - begin));
    if (!expected.empty() && Upper(w) != expected) return std::nullopt;
    at = begin;
    return w;
  };
  if (!word("INTO")) return std::nullopt;
  const auto column = word("");
  if (!column || !word("RETURNING")) return std::nullopt;
  TReturningClause clause;
  clause.Statement = std::string(sql.substr(0, at));
  while (!clause.Statement.empty() && std::isspace(static_cast<unsigned char>(clause.Statement.back())))
    clause.Statement.pop_back();
  clause.Column = *column;
  clause.Parameter = last.Name;
  // "insert into <table>"
  size_t i = 0;
  auto next = [&]() {
    while (i < clause.Statement.size() && std::isspace(static_cast<unsigned char>(clause.Statement[i]))) ++i;
    const size_t b = i;
    while (i < clause.Statement.size() && (NameChar(clause.Statement[i]) || clause.Statement[i] == '.')) ++i;
    return clause.Statement.substr(b, i - b);
  };
  // Filled in only when the statement starts with "insert into"; otherwise it stays empty and
  // EmulateReturning refuses the clause.
  if (Upper(next()) == "INSERT" && Upper(next()) == "INTO") clause.InsertTable = next();
  return clause;
}

std::unique_ptr<IDbCursor> EmulateReturning(IDbConnection& connection, const TReturningClause& clause,
                                            const std::vector<TDbParam>& params, int timeoutSeconds) {
  if (clause.InsertTable.empty()) throw EDatabaseError("A returning clause is supported on a single-row insert only");
  TDbValue* output = nullptr;
  for (const TDbParam& p : params)
    if (p.Output && Upper(p.Name) == Upper(clause.Parameter)) output = p.Output;
  if (!output) throw EDatabaseError("No output parameter given for '" + clause.Parameter + "'");
  auto cursor = connection.Execute(clause.Statement, params, timeoutSeconds);
  if (cursor->RowsAffected() != 1)
    throw EDatabaseError("A returning clause needs exactly one inserted row, not " +
                         std::to_string(cursor->RowsAffected()));
  // The column and table are spliced in from the statement text, and the row is found by the rowid
  // of the latest insert made on this connection.
  auto read = connection.Execute(
      "select " + clause.Column + " from " + clause.InsertTable + " where rowid = last_insert_rowid()", {},
      timeoutSeconds);
  std::vector<TDbValue> row;
  if (!read->Fetch(row) || row.empty()) throw EDatabaseError("The inserted row could not be read back");
  *output = row[0];
  // The insert's cursor is returned, so that RowsAffected still reports the inserted row.
  return cursor;
}

// Examples: "NUMBER(9)" gives ftInteger; "NUMBER(10,2)" gives ftBCD with precision 10 and scale 2;
// a bare "NUMBER" has precision 0 and gives ftFMTBcd; "VARCHAR2(40)" gives ftString with size 40;
// "NVARCHAR2(10)" gives ftWideString.
TFieldType FieldTypeOfDeclaredType(std::string_view declared, int* size, int* precision, int* scale) {
  std::string d = Upper(declared);
  int a = 0, b = 0;
  bool hasA = false, hasB = false;
  const size_t open = d.find('(');
  // Without a '(' the whole upper-cased text becomes the base.
  std::string base = d.substr(0, open);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (open != std::string::npos) {
    const char* p = d.c_str() + open + 1;
    char* end = nullptr;
    a = static_cast<int>(std::strtol(p, &end, 10));
    hasA = end != p;
    while (*end == ' ') ++end;
    if (*end == ',') {
      const char* q = end + 1;
      b = static_cast<int>(std::strtol(q, &end, 10));
      hasB = end != q;
    }
  }
  int sz = 0, pr = 0, sc = 0;
  TFieldType t = ftString;
  auto has = [&](const char* word) { return base.find(word) != std::string::npos; };
  // The order of the tests decides the result: BIGINT and INT8 are checked before the general
  // "INT" substring, and CLOB before CHAR, so "NCLOB" becomes ftMemo.
  if (base == "NUMBER" || base == "NUMERIC" || base == "DECIMAL" || base == "DEC") {
    pr = hasA ? a : 0;
    sc = hasB ? b : 0;
    if (pr > 0 && sc == 0 && pr < 10)
      t = ftInteger;
    else if (pr > 0 && pr <= 18 && sc <= 4)
      t = ftBCD;
    else
      t = ftFMTBcd;
  } else if (base == "BIGINT" || base == "INT8") {
    t = ftLargeint;
  } else if (has("INT")) {
    t = ftInteger;
  } else if (base == "DATE" || has("DATETIME") || has("TIMESTAMP")) {
    t = ftDateTime;
  } else if (has("CLOB") || base == "LONG") {
    t = ftMemo;
  } else if (has("CHAR")) {
    sz = hasA ? a : 0;
    t = has("NCHAR") || has("NVARCHAR") ? ftWideString : (base == "CHAR" ? ftFixedChar : ftString);
  } else if (has("BLOB") || has("RAW") || has("BINARY")) {
    t = ftBlob;
  } else if (has("REAL") || has("FLOA") || has("DOUB") || has("BINARY_")) {
    t = ftFloat;
  } else if (has("BOOL")) {
    t = ftBoolean;
  }
  // Each out pointer is optional; a null one is skipped. A type matched by no test stays ftString
  // with size 0.
  if (size) *size = sz;
  if (precision) *precision = pr;
  if (scale) *scale = sc;
  return t;
}

}  // namespace norvo
