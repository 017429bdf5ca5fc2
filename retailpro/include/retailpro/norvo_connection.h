#pragma once

// TNorvoConnection and TNorvoDataset: the database session and the query of the system, in the
// manner of the data-access classes the business objects were written against: a connection
// string, open/close, a query with SQL text and named parameters that is read forward from its
// first row (Eof/Next), with typed fields.
//
// Two drivers stand behind them, chosen by the connection string:
//  - "Provider=OraOLEDB.Oracle;Data Source=<descriptor>;;User Id=...;Password=...;" reaches Oracle
//    through its ODBC driver (the keywords are turned into the ODBC driver's, see
//    OracleToODBCConnectionString);
//  - "Provider=SQLite;Data Source=<file>;" opens the embedded database;
//  - a plain ODBC connection string ("DRIVER=...;..." or "DSN=...;...") is passed to unixODBC.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/field_types.h"
#include "foundation/mutex.h"
#include "foundation/secret_mask.h"
#include "foundation/thread_annotations.h"
#include "foundation/variant.h"
#include "retailpro/database_driver.h"

namespace norvo {

// Field kinds of the data-access layer (only data fields exist here).
enum TFieldKind : int { fkData = 0, fkCalculated = 1, fkLookup = 2, fkInternalCalc = 3, fkAggregate = 4 };

// Cursor settings a caller may make; every result set is read forward only on the server.
enum TCursorType : int { ctUnspecified = -1, ctOpenForwardOnly = 0, ctKeyset = 1, ctDynamic = 2, ctStatic = 3 };
enum TCursorLocation : int { clUseServer = 2, clUseClient = 3 };

// Default time-outs in seconds (those of the original data-access layer).
inline constexpr int kDefaultConnectTimeout = 15;
inline constexpr int kDefaultCommandTimeout = 30;

// An ADO connection string for the Oracle provider as ODBC keywords for Oracle's ODBC driver:
// Data Source -> DBQ, User Id -> UID, Password -> PWD, with DRIVER={odbcDriver}, a fetch buffer
// for reading ahead, and extraAttributes ("Key=Value;...") appended.
std::string OracleToODBCConnectionString(const std::string& adoConnectionString, const std::string& odbcDriver,
                                         const std::string& extraAttributes);

class TNorvoDataset;

class TNorvoConnection {
 public:
  TNorvoConnection();
  virtual ~TNorvoConnection();
  TNorvoConnection(const TNorvoConnection&) = delete;
  TNorvoConnection& operator=(const TNorvoConnection&) = delete;

  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(const std::string& value);
  // For log lines and messages: the connection string without its password.
  std::string MaskedConnectionString() const { return MaskSecrets(connectionString_); }

  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }  // there is never a prompt here

  // Seconds to wait for the connect, and for each call of a statement (0: no bound).
  int ConnectionTimeout() const { return connectionTimeout_; }
  void SetConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
  int CommandTimeout() const { return commandTimeout_; }
  void SetCommandTimeout(int seconds) { commandTimeout_ = seconds; }

  // Connects with the connection string; an error raises EDatabaseError (without the password).
  void Open();
  // Closes the open datasets and disconnects.
  void Close();
  bool Connected() const { return static_cast<bool>(driver_); }
  void SetConnected(bool value) { value ? Open() : Close(); }

  // "SQLite" or "ODBC" once connected, empty before.
  std::string DriverName() const;

  // Runs a statement that returns no rows; the number of rows it changed.
  std::int64_t Execute(const std::string& sql);

  // A transaction on the connection (see IDbConnection); closing the connection inside one rolls
  // it back.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return driver_ && driver_->InTransaction(); }

  // For the datasets.
  IDbConnection& Driver();

 private:
  friend class TNorvoDataset;
  std::string connectionString_;
  bool loginPrompt_ = true;
  int connectionTimeout_ = kDefaultConnectTimeout;
  int commandTimeout_ = kDefaultCommandTimeout;
  std::unique_ptr<IDbConnection> driver_;
  // The datasets on the connection; a pooled connection is shared, and datasets come and go on
  // several threads at once.
  TMutex datasetsLock_;
  std::set<TNorvoDataset*> datasets_ GUARDED_BY(datasetsLock_);
};

// One column of the current row.
class TNorvoField {
 public:
  const std::string& FieldName() const { return column_->Name; }
  TFieldType DataType() const { return column_->DataType; }
  TFieldKind FieldKind() const { return fkData; }
  int Size() const { return column_->Size; }
  int Precision() const { return column_->Precision; }
  int Scale() const { return column_->Scale; }
  int Index() const { return index_; }

  bool IsNull() const;
  // The value as the field's type gives it: text, 32- or 64-bit integer, double, exact decimal
  // (BCD and FMTBcd fields), date (days since 1899-12-30) or Boolean; Null for a null.
  Variant Value() const;
  Variant AsVariant() const { return Value(); }
  // Texts: a null gives ""; numbers their shortest text; dates "mm/dd/yyyy hh:nn:ss" (date
  // only at midnight).
  std::string AsString() const;
  // Numbers: a null gives 0; a text that is no number raises EConvertError.
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // A date field (or a date text); a null gives 0.
  TDateTime AsDateTime() const;
  // The value as the driver handed it over (a null outside a row).
  const TDbValue& Raw() const;

 private:
  friend class TNorvoDataset;
  TNorvoField(const TDbColumn* column, const std::vector<TDbValue>* row, int index)
      : column_(column), row_(row), index_(index) {}
  const TDbColumn* column_;
  const std::vector<TDbValue>* row_;
  int index_;
};

// A parameter of the SQL text (":name"), set before Open.
class TNorvoParameter {
 public:
  explicit TNorvoParameter(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void SetNull() { value_.SetNull(); }
  void SetInteger(std::int64_t v) { value_.SetInteger(v); }
  void SetFloat(double v) { value_.SetFloat(v); }
  void SetString(const std::string& v) { value_.SetText(v); }
  // Sets the value, converted to the parameter's data type when one is declared; a text that does
  // not read as the declared number raises EConvertError.
  void SetValue(const Variant& v);
  const TDbValue& RawValue() const { return value_; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType t) { dataType_ = t; }

 private:
  std::string name_;
  friend class TNorvoDataset;
  TDbValue value_;
  TFieldType dataType_ = ftUnknown;
};

class TNorvoDataset {
 public:
  explicit TNorvoDataset(TNorvoConnection* connection = nullptr);
  virtual ~TNorvoDataset();
  TNorvoDataset(const TNorvoDataset&) = delete;
  TNorvoDataset& operator=(const TNorvoDataset&) = delete;

  TNorvoConnection* Connection() const { return connection_; }
  void SetConnection(TNorvoConnection* connection);

  // The SQL text; lines added with AddSQL are joined by line breaks.
  const std::string& SQLText() const { return sql_; }
  void SetSQL(const std::string& text);
  void AddSQL(const std::string& line);
  void ClearSQL() { SetSQL(""); }

  TCursorType CursorType() const { return cursorType_; }
  void SetCursorType(TCursorType value) { cursorType_ = value; }
  TCursorLocation CursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(TCursorLocation value) { cursorLocation_ = value; }
  // With BCD handling off, decimal columns are handed out as floating-point fields.
  bool EnableBCD() const { return enableBCD_; }
  void SetEnableBCD(bool value) { enableBCD_ = value; }
  // Seconds for each call of the statement; -1 takes the connection's.
  int CommandTimeout() const { return commandTimeout_; }
  void SetCommandTimeout(int seconds) { commandTimeout_ = seconds; }

  // The parameters named in the SQL text, in order of first appearance.
  std::vector<TNorvoParameter>& Params() { return params_; }
  TNorvoParameter& ParamByName(const std::string& name);  // EDatabaseError when absent

  // Runs the query and stands on its first row (Eof when it has none).
  void Open();
  void Close();
  bool Active() const { return static_cast<bool>(cursor_); }
  void SetActive(bool value) { value ? Open() : Close(); }
  // Runs a statement that returns no rows; RowsAffected tells how many it changed. The variable
  // of a "returning <column> into :<name>" clause receives the value of the column.
  void ExecSQL();
  std::int64_t RowsAffected() const { return rowsAffected_; }

  bool Eof() const { return eof_; }
  bool Bof() const { return recNo_ <= 1; }
  bool IsEmpty() const { return eof_ && recNo_ == 0; }
  void Next();
  // 1-based number of the current row (0 before the first).
  std::int64_t RecNo() const { return recNo_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TNorvoField& Fields(int index);
  TNorvoField* FindField(const std::string& name);  // name compared without regard to case
  TNorvoField& FieldByName(const std::string& name);  // EDatabaseError when absent

 private:
  friend class TNorvoConnection;
  TNorvoConnection& RequireConnection();
  // Runs the SQL text with the parameters' values; values handed back land in the parameters.
  std::unique_ptr<IDbCursor> Run(TNorvoConnection& c);
  void Detach();  // the connection goes away

  TNorvoConnection* connection_ = nullptr;
  std::string sql_;
  std::vector<TNorvoParameter> params_;
  TCursorType cursorType_ = ctUnspecified;
  TCursorLocation cursorLocation_ = clUseClient;
  int commandTimeout_ = -1;
  bool enableBCD_ = true;
  std::unique_ptr<IDbCursor> cursor_;
  std::vector<TDbColumn> columns_;
  std::vector<TDbValue> row_;
  std::vector<TDbValue> spare_;
  std::vector<TNorvoField> fields_;
  bool eof_ = true;
  std::int64_t recNo_ = 0;
  std::int64_t rowsAffected_ = 0;
};

}  // namespace norvo
