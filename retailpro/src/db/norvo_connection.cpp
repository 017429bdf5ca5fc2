/*
 * Puts together the database layer. TNorvoConnection parses an ADO-style connection string and, on
 * demand, opens a SQLite or ODBC driver, translating Oracle provider strings into ODBC form first.
 * TNorvoDataset runs SQL with named parameters through that driver, holds one fetched row at a
 * time, and exposes its columns through TNorvoField converters, while TNorvoParameter turns
 * variants into driver values. The connection keeps a set of its datasets under datasetsLock_,
 * filled and emptied by the datasets' SetConnection and destructor, so that closing the connection
 * detaches all of them.
 */
#include "retailpro/norvo_connection.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "foundation/secret_mask.h"
#include "foundation/string_utils.h"
#include "retailpro/database_settings.h"
#include "retailpro/oracle_sql_functions.h"

namespace norvo {

namespace {

// strcasecmp ignores the case of ASCII letters only.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string TrimCopy(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Key/value pairs of a connection string; a value may be enclosed in braces (ODBC) and then
// holds semicolons. Empty segments (";;") are skipped.
struct TKeyValue {
  std::string Key, Value;
  // The span of the value in the source string; for a braced value it includes both braces.
  size_t ValueBegin = 0, ValueEnd = 0;
};

// Keys are trimmed, and an unbraced value loses its leading spaces but keeps any trailing ones.
// Example: "Provider=SQLite;Data Source={a;b.db}" gives ("Provider", "SQLite") and ("Data Source",
// "a;b.db").
std::vector<TKeyValue> SplitConnectionString(const std::string& s) {
  std::vector<TKeyValue> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t eq = s.find('=', i);
    const size_t semi = s.find(';', i);
    // A segment with no '=' before its ';' is skipped; trailing text with no '=' and no ';' ends
    // the parse.
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      if (semi == std::string::npos) break;
      i = semi + 1;  // a segment without "=": skipped
      continue;
    }
    TKeyValue kv;
    kv.Key = TrimCopy(s.substr(i, eq - i));
    size_t v = eq + 1;
    while (v < s.size() && s[v] == ' ') ++v;
    if (v < s.size() && s[v] == '{') {
      size_t j = v + 1;
      while (j < s.size()) {
        if (s[j] == '}') {
          if (j + 1 < s.size() && s[j + 1] == '}') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      kv.ValueBegin = v;
      // An unclosed brace runs to the end of the string, and everything after the opening brace
      // becomes the value.
      kv.ValueEnd = j < s.size() ? j + 1 : s.size();
      std::string inner = s.substr(v + 1, j - v - 1);
      // A doubled "}}" stands for one brace: "{a}}b}" gives the value "a}b".
      for (size_t k = inner.find("}}"); k != std::string::npos; k = inner.find("}}", k + 1)) inner.erase(k, 1);
      kv.Value = inner;
      i = kv.ValueEnd;
      // Any text between the closing brace and the next ';' is ignored.
      const size_t next = s.find(';', i);
      i = next == std::string::npos ? s.size() : next + 1;
    } else {
      const size_t end = s.find(';', v);
      kv.ValueBegin = v;
      kv.ValueEnd = end == std::string::npos ? s.size() : end;
      kv.Value = s.substr(v, kv.ValueEnd - v);
      i = end == std::string::npos ? s.size() : end + 1;
    }
    out.push_back(kv);
  }
  return out;
}

// Returns the first key that matches without regard to case; a missing key and an empty value both
// come back as "".
std::string FindValue(const std::vector<TKeyValue>& kvs, const char* key) {
  for (const TKeyValue& kv : kvs)
    if (strcasecmp(kv.Key.c_str(), key) == 0) return kv.Value;
  return "";
}

// An ODBC attribute value, braced when it holds characters with a meaning of their own.
std::string OdbcValue(const std::string& v) {
  // Example: "p;w}d" becomes "{p;w}}d}", with the brace doubled inside the braces.
  if (v.find_first_of(";{}= ") == std::string::npos) return v;
  std::string r = "{";
  for (char c : v) {
    r += c;
    if (c == '}') r += '}';
  }
  return r + "}";
}

// Up to 15 significant digits, "." as decimal point whatever the C locale.
std::string ShortestNumber(double v) {
  // Whole values below 1e15 print as integers ("3", not "3.0"); other values print with to_chars,
  // so 0.1 becomes "0.1" and 1e20 becomes "1e+20".
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr);
}

// Reads a number held as text; EConvertError when it is none.
double TextToNumber(const std::string& text) {
  if (const auto v = OracleTextToNumber(text)) return *v;
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

TDateTime ToDateTime(const TOraDate& d) { return EncodeDateTime(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, 0); }

}  // namespace

// Example: "Provider=OraOLEDB.Oracle;Data Source=ORCL;User Id=u1;Password=x" becomes
// "DRIVER=<driver>;DBQ=ORCL;UID=u1;PWD=x;FBS=262144;", followed by the extra attributes.
std::string OracleToODBCConnectionString(const std::string& adoConnectionString, const std::string& odbcDriver,
                                         const std::string& extraAttributes) {
  const auto kvs = SplitConnectionString(adoConnectionString);
  std::string out = "DRIVER=" + OdbcValue(odbcDriver) + ";";
  const std::string dataSource = FindValue(kvs, "Data Source");
  if (!dataSource.empty()) out += "DBQ=" + OdbcValue(dataSource) + ";";
  const std::string user = FindValue(kvs, "User Id");
  if (!user.empty()) out += "UID=" + OdbcValue(user) + ";";
  // PWD is written even when no password is given, as "PWD=;".
  out += "PWD=" + OdbcValue(FindValue(kvs, "Password")) + ";";
  // Oracle's driver reads ahead into a fetch buffer of this many bytes
  out += "FBS=262144;";
  std::string extra = TrimCopy(extraAttributes);
  if (!extra.empty()) {
    out += extra;
    // The extra attributes are appended as they are, with a ';' added when they lack one.
    if (extra.back() != ';') out += ";";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

TNorvoConnection::TNorvoConnection() = default;

// Closing detaches every dataset still registered on this connection.
TNorvoConnection::~TNorvoConnection() { Close(); }

void TNorvoConnection::SetConnectionString(const std::string& value) {
  // The string can be changed only while the connection is closed.
  if (Connected()) throw EDatabaseError("Operation not allowed on an open connection");
  connectionString_ = value;
}

void TNorvoConnection::Open() {
  if (Connected()) return;
  const auto kvs = SplitConnectionString(connectionString_);
  const std::string provider = FindValue(kvs, "Provider");
  try {
    if (SameName(provider, "SQLite")) {
      const std::string file = FindValue(kvs, "Data Source");
      if (file.empty()) throw EDatabaseError("No database file in the connection string");
      driver_ = OpenSQLiteConnection(file, connectionTimeout_);
    } else if (provider.rfind("OraOLEDB", 0) == 0 || SameName(provider, "MSDAORA")) {
      driver_ = OpenODBCConnection(
          OracleToODBCConnectionString(connectionString_, OracleODBCDriverSetting(), ODBCAttributesSetting()),
          connectionTimeout_);
    } else if (provider.empty() && (!FindValue(kvs, "DRIVER").empty() || !FindValue(kvs, "DSN").empty())) {
      driver_ = OpenODBCConnection(connectionString_, connectionTimeout_);
    } else {
      throw EDatabaseError("Provider cannot be found: \"" + provider + "\"");
    }
  } catch (const Exception& e) {
    // The messages of Exception errors are passed through MaskSecrets before they leave; other
    // exception types propagate unchanged.
    throw EDatabaseError(MaskSecrets(e.Message()));
  }
}

// The lock is held only while the set is swapped out. The datasets are detached before the driver
// is freed, so their cursors are released first.
void TNorvoConnection::Close() {
  // datasets on this connection close with it
  std::set<TNorvoDataset*> datasets;
  {
    TMutexLock hold(datasetsLock_);
    datasets.swap(datasets_);
  }
  for (TNorvoDataset* d : datasets) d->Detach();
  driver_.reset();
}

std::string TNorvoConnection::DriverName() const { return driver_ ? driver_->DriverName() : ""; }

std::int64_t TNorvoConnection::Execute(const std::string& sql) {
  // Opens the connection on demand through Driver(); the cursor is freed on return, once its count
  // has been read.
  auto cursor = Driver().Execute(sql, {}, commandTimeout_);
  return cursor->RowsAffected();
}

// Opens on demand, whereas Commit throws and Rollback does nothing when no driver is open.
void TNorvoConnection::StartTransaction() { Driver().StartTransaction(); }

void TNorvoConnection::Commit() {
  if (!driver_) throw EDatabaseError("No transaction is active");
  driver_->Commit();
}

void TNorvoConnection::Rollback() {
  if (driver_) driver_->Rollback();
}

IDbConnection& TNorvoConnection::Driver() {
  if (!driver_) Open();
  return *driver_;
}

// ---------------------------------------------------------------------------------------------

const TDbValue& TNorvoField::Raw() const {
  // A missing row or an index past the row's end reads as this null value instead of failing.
  static const TDbValue kNull;
  if (!row_ || static_cast<size_t>(index_) >= row_->size()) return kNull;
  return (*row_)[static_cast<size_t>(index_)];
}

bool TNorvoField::IsNull() const { return Raw().IsNull(); }

Variant TNorvoField::Value() const {
  const TDbValue& v = Raw();
  if (v.IsNull()) return Variant::Null();
  switch (DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
    case ftLargeint: {
      const std::int64_t n = AsLargeInt();
      // ftLargeint always yields a 64-bit variant; the other integer types yield a 32-bit one when
      // the value fits.
      if (DataType() != ftLargeint && n >= INT32_MIN && n <= INT32_MAX) return Variant::FromInteger(static_cast<std::int32_t>(n));
      return Variant::FromInt64(n);
    }
    case ftFloat:
    case ftSingle:
    case ftExtended:
    case ftCurrency:
      return Variant::FromDouble(AsFloat());
    case ftBCD:
    case ftFMTBcd: {
      std::string text;
      if (v.Type == TDbValue::Kind::Integer)
        text = std::to_string(v.Int);
      else if (v.Type == TDbValue::Kind::Float)
        text = ShortestNumber(v.Real);
      else
        text = TrimCopy(v.Text);
      // Text such as ".5" or "-.5" gets a leading zero ("0.5", "-0.5") before it is parsed as a
      // decimal; text that cannot be parsed falls back to a double.
      if (text.rfind(".", 0) == 0) text.insert(0, "0");
      if (text.rfind("-.", 0) == 0) text.insert(1, "0");
      try {
        return Variant::FromDecimal(text);
      } catch (const std::invalid_argument&) {
        return Variant::FromDouble(AsFloat());
      }
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
      return Variant::FromDate(AsDateTime());
    case ftBoolean:
      return Variant::FromBoolean(AsBoolean());
    default:
      return Variant::FromText(AsString());
  }
}

std::string TNorvoField::AsString() const {
  const TDbValue& v = Raw();
  switch (v.Type) {
    case TDbValue::Kind::Null:
      return "";
    case TDbValue::Kind::Integer:
      // In a boolean column an integer reads as "True" when it is nonzero and "False" when it is
      // zero.
      if (DataType() == ftBoolean) return v.Int ? "True" : "False";
      return std::to_string(v.Int);
    case TDbValue::Kind::Float:
      if (DataType() == ftDateTime || DataType() == ftDate || DataType() == ftTime) return DateTimeToStr(v.Real);
      return ShortestNumber(v.Real);
    case TDbValue::Kind::Text:
      if (DataType() == ftDateTime || DataType() == ftDate || DataType() == ftTime) {
        // A date stored as text is rewritten in DateTimeToStr's layout; text that does not parse
        // as a stored date is returned as is.
        if (const auto d = ParseStoredDate(v.Text)) {
          // DateTimeToStr's text: "mm/dd/yyyy hh:nn:ss", the time left out at midnight
          char buf[40];
          if (d->Hour == 0 && d->Minute == 0 && d->Second == 0)
            std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d->Month, d->Day, d->Year);
          else
            std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d->Month, d->Day, d->Year, d->Hour,
                          d->Minute, d->Second);
          return buf;
        }
      }
      return v.Text;
  }
  return "";
}

std::int64_t TNorvoField::AsLargeInt() const {
  const TDbValue& v = Raw();
  switch (v.Type) {
    case TDbValue::Kind::Null:
      return 0;
    case TDbValue::Kind::Integer:
      return v.Int;
    case TDbValue::Kind::Float:
      // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      return static_cast<std::int64_t>(std::llround(v.Real));
    case TDbValue::Kind::Text: {
      const std::string t = TrimCopy(v.Text);
      char* end = nullptr;
      const long long n = std::strtoll(t.c_str(), &end, 10);
      // The whole trimmed text must be an integer: "12" gives 12, "12.6" goes through TextToNumber
      // and gives 13, and "abc" raises EConvertError.
      if (!t.empty() && end == t.c_str() + t.size()) return n;
      return static_cast<std::int64_t>(std::llround(TextToNumber(v.Text)));
    }
  }
  return 0;
}

std::int32_t TNorvoField::AsInteger() const {
  const std::int64_t n = AsLargeInt();
  // Values outside the 32-bit range raise EConvertError instead of being truncated.
  if (n < INT32_MIN || n > INT32_MAX) throw EConvertError("'" + AsString() + "' is not a valid integer value");
  return static_cast<std::int32_t>(n);
}

double TNorvoField::AsFloat() const {
  const TDbValue& v = Raw();
  switch (v.Type) {
    case TDbValue::Kind::Null:
      return 0;
    case TDbValue::Kind::Integer:
      return static_cast<double>(v.Int);
    case TDbValue::Kind::Float:
      return v.Real;
    case TDbValue::Kind::Text:
      // Text in a date column reads as the date's numeric TDateTime value.
      if (DataType() == ftDateTime || DataType() == ftDate || DataType() == ftTime) return AsDateTime();
      return TextToNumber(v.Text);
  }
  return 0;
}

bool TNorvoField::AsBoolean() const {
  const TDbValue& v = Raw();
  // Text goes through StrToBoolean; any other value is true when it is nonzero, and null is false.
  if (v.Type == TDbValue::Kind::Text) return StrToBoolean(v.Text);
  return AsFloat() != 0;
}

TDateTime TNorvoField::AsDateTime() const {
  const TDbValue& v = Raw();
  switch (v.Type) {
    case TDbValue::Kind::Null:
      return 0;
    case TDbValue::Kind::Integer:
      return static_cast<double>(v.Int);
    case TDbValue::Kind::Float:
      return v.Real;
    case TDbValue::Kind::Text: {
      // Tries the stored date form first, then TryStrToDateTime on the untrimmed text, and raises
      // EConvertError when neither parses.
      if (const auto d = ParseStoredDate(TrimCopy(v.Text))) return ToDateTime(*d);
      TDateTime dt = 0;
      if (TryStrToDateTime(v.Text, dt)) return dt;
      throw EConvertError("'" + v.Text + "' is not a valid date and time");
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

void TNorvoParameter::SetValue(const Variant& v) {
  // For integer and boolean parameters text must be a whole int64 ("12a" raises), for ftFloat text
  // goes through StrToFloat, and for ftString non-text values go through VariantToString; every
  // other case falls through to the mapping below.
  if (!v.IsNullOrEmpty()) {
    switch (dataType_) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftLargeint:
      case ftBoolean:
        if (v.IsTextType()) {
          // a text that is no whole number is refused, never bound as 0
          std::int64_t n = 0;
          if (!TryStrToInt64(v.AsText(), n)) throw EConvertError("'" + v.AsText() + "' is not a valid integer value");
          value_.SetInteger(n);
          return;
        }
        break;
      case ftFloat:
        if (v.IsTextType()) {
          value_.SetFloat(StrToFloat(v.AsText()));
          return;
        }
        break;
      case ftString:
        if (!v.IsTextType()) {
          value_.SetText(VariantToString(v));
          return;
        }
        break;
      default:
        break;
    }
  }
  // Maps by the variant's type: booleans become 1 or 0, integers and floats stay numeric, dates
  // become stored date text, and decimals and everything else become text.
  if (v.IsNullOrEmpty()) {
    value_.SetNull();
  } else if (v.VarType() == varBoolean) {
    value_.SetInteger(v.AsBoolean() ? 1 : 0);
  } else if (v.IsIntegerType()) {
    value_.SetInteger(v.AsInt64());
  } else if (v.VarType() == varDate) {
    // The milliseconds are decoded but not stored, so a date is bound to the second.
    int y, m, d, h, n, s, ms;
    DecodeDateTime(v.AsDate(), y, m, d, h, n, s, ms);
    TOraDate od;
    od.Year = y;
    od.Month = m;
    od.Day = d;
    od.Hour = h;
    od.Minute = n;
    od.Second = s;
    value_.SetText(StoredDateText(od));
  } else if (v.IsFloatType()) {
    value_.SetFloat(v.AsDouble());
  } else if (v.VarType() == varDecimal) {
    value_.SetText(v.AsText());
  } else {
    value_.SetText(v.AsText());
  }
}

// ---------------------------------------------------------------------------------------------

TNorvoDataset::TNorvoDataset(TNorvoConnection* connection) { SetConnection(connection); }

TNorvoDataset::~TNorvoDataset() {
  Close();
  // After a Detach connection_ is already null, so a dataset that outlives its connection's Close
  // takes no lock here.
  if (connection_) {
    TMutexLock hold(connection_->datasetsLock_);
    connection_->datasets_.erase(this);
  }
}

// Closes any open cursor before it moves this dataset's registration from the old connection's set
// to the new one's.
void TNorvoDataset::SetConnection(TNorvoConnection* connection) {
  if (connection == connection_) return;
  Close();
  if (connection_) {
    TMutexLock hold(connection_->datasetsLock_);
    connection_->datasets_.erase(this);
  }
  connection_ = connection;
  if (connection_) {
    TMutexLock hold(connection_->datasetsLock_);
    connection_->datasets_.insert(this);
  }
}

// Called from the connection's Close, which has already swapped the set out, so the set is not
// touched here.
void TNorvoDataset::Detach() {
  Close();
  connection_ = nullptr;
}

// Rebuilds the parameter list in order of first appearance, one entry per name (case ignored),
// keeping the values of names the old list already had. Example: old a=5 and b=7 with new text
// ":b, :c, :b" gives b=7 and a new c.
void TNorvoDataset::SetSQL(const std::string& text) {
  Close();
  sql_ = text;
  // keep the values of parameters that stay
  std::vector<TNorvoParameter> params;
  for (const TSqlParamRef& r : ScanSqlParameters(sql_)) {
    bool known = false;
    for (const TNorvoParameter& p : params) known = known || SameName(p.Name(), r.Name);
    if (known) continue;
    TNorvoParameter np(r.Name);
    for (const TNorvoParameter& old : params_)
      if (SameName(old.Name(), r.Name)) np = old;
    params.push_back(np);
  }
  params_ = std::move(params);
}

// Appended lines are joined with CRLF.
void TNorvoDataset::AddSQL(const std::string& line) { SetSQL(sql_.empty() ? line : sql_ + "\r\n" + line); }

TNorvoParameter& TNorvoDataset::ParamByName(const std::string& name) {
  for (TNorvoParameter& p : params_)
    if (SameName(p.Name(), name)) return p;
  throw EDatabaseError("Parameter '" + name + "' not found");
}

TNorvoConnection& TNorvoDataset::RequireConnection() {
  if (!connection_) throw EDatabaseError("Missing Connection or ConnectionString");
  return *connection_;
}

// Order matters: run the statement, copy the columns, downgrade BCD types to ftFloat when
// enableBCD_ is off, then build fields that point into columns_ and row_, then fetch the first
// row.
void TNorvoDataset::Open() {
  if (Active()) return;
  TNorvoConnection& c = RequireConnection();
  cursor_ = Run(c);
  rowsAffected_ = cursor_->RowsAffected();
  columns_ = cursor_->Columns();
  if (!enableBCD_)
    for (TDbColumn& col : columns_)
      if (col.DataType == ftBCD || col.DataType == ftFMTBcd) col.DataType = ftFloat;
  row_.assign(columns_.size(), TDbValue());
  fields_.clear();
  fields_.reserve(columns_.size());
  // Fields keep the addresses of the columns_ elements and of row_ itself; Next swaps row_'s
  // contents but not the vector object, so those addresses stay valid until Close.
  for (size_t i = 0; i < columns_.size(); ++i) fields_.push_back(TNorvoField(&columns_[i], &row_, static_cast<int>(i)));
  recNo_ = 0;
  eof_ = false;
  try {
    Next();
  } catch (...) {
    // A failed first fetch closes the dataset again before rethrowing.
    Close();
    throw;
  }
}

void TNorvoDataset::ExecSQL() {
  TNorvoConnection& c = RequireConnection();
  Close();
  // The cursor is freed right after its count is read, so no result set stays open.
  rowsAffected_ = Run(c)->RowsAffected();
}

// Each parameter gets its own slot, which starts at its current value; after the run every slot is
// copied back, so only the slots a driver writes into change.
std::unique_ptr<IDbCursor> TNorvoDataset::Run(TNorvoConnection& c) {
  // a driver writes only into the parameter a statement hands a value back in; the others keep
  // their values
  std::vector<TDbValue> values(params_.size());
  std::vector<TDbParam> params;
  params.reserve(params_.size());
  for (std::size_t i = 0; i < params_.size(); ++i) {
    values[i] = params_[i].RawValue();
    params.push_back({params_[i].Name(), params_[i].RawValue(), &values[i]});
  }
  // A negative timeout on the dataset means the connection's command timeout is used.
  auto cursor = c.Driver().Execute(sql_, params, commandTimeout_ >= 0 ? commandTimeout_ : c.CommandTimeout());
  for (std::size_t i = 0; i < params_.size(); ++i) params_[i].value_ = values[i];
  return cursor;
}

void TNorvoDataset::Close() {
  cursor_.reset();
  fields_.clear();
  columns_.clear();
  row_.clear();
  eof_ = true;
  recNo_ = 0;
}

void TNorvoDataset::Next() {
  if (!cursor_) throw EDatabaseError("Operation not allowed on a closed dataset");
  if (eof_) return;
  // read into the spare row and swap it in; at the end the last row stays readable
  if (cursor_->Fetch(spare_)) {
    row_.swap(spare_);
    ++recNo_;
  } else {
    eof_ = true;
    // With no rows at all the row is set to nulls, so fields read as null; after the last row,
    // row_ keeps that row.
    if (recNo_ == 0) row_.assign(columns_.size(), TDbValue());
  }
}

TNorvoField& TNorvoDataset::Fields(int index) {
  if (index < 0 || index >= FieldCount()) throw EDatabaseError("Field index out of range: " + std::to_string(index));
  return fields_[static_cast<size_t>(index)];
}

// Returns the first field whose name matches without regard to case, or null when none does.
TNorvoField* TNorvoDataset::FindField(const std::string& name) {
  for (TNorvoField& f : fields_)
    if (SameName(f.FieldName(), name)) return &f;
  return nullptr;
}

TNorvoField& TNorvoDataset::FieldByName(const std::string& name) {
  if (TNorvoField* f = FindField(name)) return *f;
  throw EDatabaseError("Field '" + name + "' not found");
}

}  // namespace norvo
