#pragma once

// The base of every concrete business object: the read SQL as a virtual operation that each
// concrete business object supplies, a row-number paging wrapper around it, reads, inserts and
// updates on a session of its own with their answers written into an HTTP response, and the
// streaming row export through which the feeds take the rows as text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/variant.h"
#include "retailpro/abstract_rest_bo.h"
#include "retailpro/row_export.h"

namespace norvo {

class TNorvoDataset;
class TOracleSession;
class TOracleQuery;

// Which child levels a create or update goes on to (levels 1 to 5).
using TChildLevelFlags = bool[5];

class TOracleRESTBO : public TAbstractRESTBO {
 public:
  explicit TOracleRESTBO(int ABOType);
  ~TOracleRESTBO() override;

  // ---- the REST side (no road of the connector reaches it) ----
  void CreateRow(THTTPResponseInfo& AResponseInfo) override;
  void ReadRows(THTTPResponseInfo& AResponseInfo) override;
  void UpdateRow(THTTPResponseInfo& AResponseInfo) override;

  // Binds the values of the update filters. Abstract: raises EAbstractError here.
  virtual void AssignFilters(int ALevel, TOracleQuery& AQuery, TFilterList& AFilters);
  // Binds the column values of an insert or update. Abstract: raises EAbstractError here.
  virtual void AssignParameters(int ALevel, TOracleQuery& AQuery, const std::vector<std::string>& AValues,
                                std::vector<std::string>& AColumns);
  // The insert of one level. Abstract: raises EAbstractError here.
  virtual void ConstructCreateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                                  TChildLevelFlags& AChildren);
  // The 201 answer of a create: the new identifier inside the row and column tags.
  virtual void OutputCreateResult(TOracleQuery& AQuery, THTTPResponseInfo& AResponseInfo);
  virtual void DoOracleCreateRow(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo, int ALevel);
  // The value of a query parameter counted from the end (0: the last).
  virtual std::string GetCreatedID(TOracleQuery& AQuery, int AIndex);
  // A hook after the top-level insert; empty here.
  virtual void DoSupplementalInserts(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo);
  // The update of one level. Abstract: raises EAbstractError here.
  virtual void ConstructUpdateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                                  TChildLevelFlags& AChildren, TFilterList& AFilters);
  // 200 when the update changed at least one row, else 404 "Record(s) not found".
  virtual void OutputUpdateResult(TOracleQuery& AQuery, const std::vector<std::string>& AColumns,
                                  THTTPResponseInfo& AResponseInfo);
  virtual void DoOracleUpdate(TOracleSession& ASession, THTTPResponseInfo& AResponseInfo, int ALevel);
  // The whole result set as the answer of a read (200), or 500 "Error constructing response payload".
  virtual void OutputReadResults(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                 THTTPResponseInfo& AResponseInfo);
  // A paged read on a session of its own; errors are logged and swallowed.
  virtual void DoOracleReadRows(THTTPResponseInfo& AResponseInfo);

  // ---- reading ----
  // The SELECT for the requested attributes. The implementation clears AttributesUsed and refills
  // it with the attributes it maps, in column order. Abstract: raises EAbstractError here.
  virtual std::string ConstructReadSQL(std::vector<std::string>& AttributesUsed);
  // ConstructReadSQL wrapped in the row-number paging condition of FStart and FLimit (FStart 0
  // becomes 1); unwrapped when neither asks for paging. Logs the SQL under AArea.
  std::string ConstructPagedReadSQL(std::vector<std::string>& AttributesUsed, const std::string& AArea);

  // ---- row export ----
  // Walks ADataset from its current row to its end with the business object's own text pieces,
  // handing the text to AExportProc every ABuildSize rows (closing and reopening the collection
  // at each hand-over when AChunked).
  virtual void ExportResults(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                             const TExportProc& AExportProc, int ABuildSize, bool AChunked,
                             const TExportRowCheck& ARowCheck = TExportRowCheck());
  // Value of column x of the current row as export text: numbers of the decimal and float kinds
  // with exactly two decimals ("0.00" for a null), everything else by the value-to-text rules
  // (an empty text for a null). A conversion error is logged and gives an empty text.
  std::string GetFieldValue(TNorvoDataset& ADataset, int x);
  // The same text without a copy of its own: it lies in AScratch, or in the current row when the
  // value is a text passed through unchanged (valid until the dataset moves on or AScratch
  // changes). With APlain: set when the text is a number or a date written here, which the
  // escaping of no format changes.
  std::string_view FieldValueText(TNorvoDataset& ADataset, int x, std::string& AScratch, bool* APlain = nullptr);
  // Appends the value of column x, escaped for the format, to AText.
  void AppendFieldValue(std::string& AText, TNorvoDataset& ADataset, int x, std::string& AScratch);

  // Walks ADataset like ExportResults, every piece of text coming from the callbacks.
  void EventDrivenExport(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                         const TExportProc& AStartCollection, const TExportStartRowMethod& AStartRow,
                         const TExportValueMethod& AProcessField, const TExportProc& AEndRow,
                         const TExportProc& AEndCollection, const TExportProc& AExportProc, int ABuildSize,
                         bool AChunked, const TExportRowCheck& ARowCheck = TExportRowCheck());
  // Stops a running EventDrivenExport before its next column, row or hand-over.
  void AbortEventDrivenExport() { FAbortExport = true; }
  bool ExportAborted() const { return FAbortExport; }
  // Builds the paged read SQL, opens it on a session of its own and exports it with ExportResults
  // (build size 1000, not chunked). Errors are logged and swallowed.
  void ExportRows(const TExportProc& AExportProc);
  // The whole result set into one builder (no hand-over).
  void ConstructReadOutput(TStringBuilder& ABuilder, TNorvoDataset& ADataset,
                           const std::vector<std::string>& AttributesUsed);

  const std::string& ParentRecordID() const { return FParentRecordID; }
  std::string ClassName() const override { return "TOracleRESTBO"; }

  // A column the read SQL selects after the attributes' columns, for the caller's own use (the
  // exports write only the attributes' columns): the SQL expression, empty for none. The inventory,
  // customer and invoice reads honour it.
  void SetTrailingColumn(const std::string& AExpression) { FTrailingColumn = AExpression; }
  const std::string& TrailingColumn() const { return FTrailingColumn; }

 protected:
  TVariantList FValuesList;
  std::string FParentRecordID;
  bool FAbortExport = false;
  std::string FTrailingColumn;

  // Enter and exit lines carry the class in their area: "<area>[<class name>]".
  std::string ClassArea(const std::string& AArea) const;

 private:
  // Opens the paged read on a session of its own and hands the open dataset to AUse. Errors are
  // logged under AArea with the SQL and swallowed; AWhat names the read in the error of a dataset
  // that cannot be created.
  void ReadOnOwnSession(const std::string& AArea, const std::string& AWhat,
                        const std::function<void(TNorvoDataset&, const std::vector<std::string>&)>& AUse);
  // Runs AWork on a session of its own inside one transaction, committed when AWork returns and
  // rolled back when it raises; the error is logged under AArea and passed on.
  void InOwnTransaction(const std::string& AArea, const std::function<void(TOracleSession&)>& AWork);
};

}  // namespace norvo
