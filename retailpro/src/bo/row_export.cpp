// The row export of the Oracle business object: EventDrivenExport, ExportResults, GetFieldValue and
// ConstructReadOutput. Both streaming exports hold at most one buffer of about ABuildSize rows:
// after each hand-over the buffer is freed and a new one is started.

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/field_types.h"
#include "foundation/log_routines.h"
#include "foundation/variant.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_rest_bo.h"

namespace norvo {

namespace {

constexpr const char* kCRLF = "\r\n";

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The exact decimal of a number value, for the two-decimal export text. Integers and decimals are
// taken digit for digit; a binary floating-point number by its shortest text of up to 15
// significant digits (what the database stored, not its binary approximation).
Variant ExactDecimal(const Variant& v) {
  if (v.VarType() == varDecimal) return v;
  if (v.IsIntegerType()) {
    if (v.VarType() == varUInt64) return Variant::FromDecimal(std::to_string(v.AsUInt64()));
    return Variant::FromDecimal(std::to_string(v.AsInt64()));
  }
  if (v.VarType() == varBoolean) return Variant::FromDecimal(v.AsBoolean() ? "1" : "0");
  if (v.IsTextType()) return Variant::FromDecimal(TrimBlanks(v.AsText()));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble());
  std::string text(buf);
  if (text.find_first_of("eE") != std::string::npos) {
    // Very large or very small: write it out in full (up to 309 integer digits) before reading it
    // as a decimal.
    text.assign(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.17f", v.AsDouble())) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.17f", v.AsDouble());
    text.pop_back();
  }
  return Variant::FromDecimal(text);
}

void LogStep(int level, const std::string& msg, const std::string& area) { LogInfo(level, msg, area); }

// Column c of the current row in the business object's own tags, its value escaped for the format.
void AppendColumn(TOracleRESTBO& ABO, TStringBuilder& ABuilder, TNorvoDataset& ADataset, int c,
                  const std::string& AAttributeName) {
  const std::string value = ABO.GetFieldValue(ADataset, c);
  ABuilder.Append(ABO.StartColumnTag(c, AAttributeName, false));
  ABuilder.Append(ABO.EscapedValue(value));
  ABuilder.Append(ABO.EndColumnTag(c, AAttributeName, false));
}

// What tells the two streaming exports apart: their log area, the texts of the steps that differ,
// the capacity of the first buffer, which steps are logged, and whether an abort is honoured.
struct TExportWalk {
  const char* Area;
  const char* BuilderStep;
  bool BuilderStepLogged;
  std::size_t FirstCapacity;
  const char* ColumnStep;
  const char* HandOverStep;
  const char* FinalStep;
  bool BreakOnRow;        // CR LF after each row end
  bool* Abort;            // nullptr: the walk cannot be aborted
};

// Walks ADataset from its current row to its end, the text coming from the callbacks, handing the
// buffer to AExportProc every ABuildSize rows (closing and reopening the collection around each
// hand-over when AChunked). Holds at most one buffer; an error is logged with the row and the step
// and passed on.
void WalkExport(const TExportWalk& AWalk, const std::string& AClassArea, TNorvoDataset& ADataset,
                const std::vector<std::string>& AttributesUsed, const TExportProc& AStartCollection,
                const TExportStartRowMethod& AStartRow, const TExportValueMethod& AProcessField,
                const TExportProc& AEndRow, const TExportProc& AEndCollection, const TExportProc& AExportProc,
                int ABuildSize, bool AChunked) {
  const std::string area = AWalk.Area;
  if (FrameworkLogger) FrameworkLogger->logenter(9, AClassArea);
  if (AWalk.Abort) *AWalk.Abort = false;
  auto aborted = [&] { return AWalk.Abort != nullptr && *AWalk.Abort; };
  const long long buildSize = ABuildSize < 1 ? 1 : ABuildSize;
  const int columns = static_cast<int>(AttributesUsed.size());
  long long rows = 0;          // rows exported
  long long rowsInBuffer = 0;  // rows in the current buffer
  std::string step;
  std::unique_ptr<TStringBuilder> builder;
  try {
    step = AWalk.BuilderStep;
    if (AWalk.BuilderStepLogged) LogStep(9, step, area);
    builder = std::make_unique<TStringBuilder>(AWalk.FirstCapacity);

    step = "starting collection";
    LogStep(9, step, area);
    AStartCollection(*builder);

    while (!ADataset.Eof() && !aborted()) {
      ++rows;
      ++rowsInBuffer;
      step = "starting row";
      AStartRow(*builder, rowsInBuffer > 1);
      for (int c = 0; c < columns && !aborted(); ++c) {
        step = AWalk.ColumnStep + std::to_string(c);
        AProcessField(*builder, c, ADataset, AttributesUsed[c]);
      }
      step = "ending row";
      AEndRow(*builder);
      if (AWalk.BreakOnRow) {
        step = "breaking on row";
        builder->Append(kCRLF);
      }
      if (rows % buildSize == 0 && !aborted()) {
        if (AChunked) {
          step = "ending chunk collection";
          AEndCollection(*builder);
        }
        step = AWalk.HandOverStep;
        AExportProc(*builder);
        builder = std::make_unique<TStringBuilder>(kExportBufferCapacity);
        if (AChunked) {
          step = "starting next chunk collection";
          AStartCollection(*builder);
        }
        rowsInBuffer = 0;
      }
      step = "seeking to row " + std::to_string(rows + 1);
      ADataset.Next();
    }

    step = "ending collection";
    LogStep(9, step, area);
    AEndCollection(*builder);
    if (rows > 0 && !aborted() && (rowsInBuffer > 0 || !AChunked)) {
      step = AWalk.FinalStep;
      LogStep(9, step, area);
      AExportProc(*builder);
    }
    builder.reset();
  } catch (const std::exception& e) {
    if (FrameworkLogger) {
      FrameworkLogger->exc(e, area + " on row " + std::to_string(rows) + " while " + step);
      FrameworkLogger->logexit(9, AClassArea);
    }
    throw;
  }
  if (FrameworkLogger) FrameworkLogger->logexit(9, AClassArea);
}

}  // namespace

std::string TOracleRESTBO::GetFieldValue(TNorvoDataset& ADataset, int x) {
  std::string fieldName;
  try {
    TNorvoField& field = ADataset.Fields(x);
    fieldName = field.FieldName();
    const TFieldType type = field.DataType();
    if (type == ftFloat || type == ftBCD || type == ftFMTBcd) {
      if (field.IsNull()) return "0.00";
      return TrimBlanks(VariantToString(ExactDecimal(field.Value()), false, 12, 2));
    }
    return VariantToString(field.Value(), false, 0, 0);
  } catch (const std::exception& e) {
    if (FrameworkLogger) FrameworkLogger->exc(e, "TOracleRESTBO.GetFieldValue converting " + fieldName);
    return "";
  }
}

void TOracleRESTBO::EventDrivenExport(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                      const TExportProc& AStartCollection, const TExportStartRowMethod& AStartRow,
                                      const TExportValueMethod& AProcessField, const TExportProc& AEndRow,
                                      const TExportProc& AEndCollection, const TExportProc& AExportProc,
                                      int ABuildSize, bool AChunked) {
  const TExportWalk walk{"TOracleRESTBO.EventDrivenExport",
                         "constructing string builder, initializing buffer to 1MB",
                         true,
                         kExportBufferCapacity,
                         "processing fields ",
                         "exporting buffer (1)",
                         "exporting buffer (2)",
                         false,
                         &FAbortExport};
  WalkExport(walk, ClassArea(walk.Area), ADataset, AttributesUsed, AStartCollection, AStartRow, AProcessField, AEndRow,
             AEndCollection, AExportProc, ABuildSize, AChunked);
}

void TOracleRESTBO::ExportResults(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                  const TExportProc& AExportProc, int ABuildSize, bool AChunked) {
  // The business object's own tags and escaping; no abort.
  const TExportWalk walk{"TOracleRESTBO.ExportResults",
                         "constructing string builder",
                         false,
                         kFirstResultsBufferCapacity,
                         "processing column ",
                         "exporting buffer (3)",
                         "exporting buffer (4)",
                         FBreakOnRow,
                         nullptr};
  WalkExport(
      walk, ClassArea(walk.Area), ADataset, AttributesUsed,
      [this](TStringBuilder& b) { b.Append(CollectionStartTag()); },
      [this](TStringBuilder& b, bool AContinuationNeeded) { b.Append(RowStartTag(AContinuationNeeded)); },
      [this](TStringBuilder& b, int c, TNorvoDataset& ds, const std::string& name) {
        AppendColumn(*this, b, ds, c, name);
        if (FBreakOnAttribute) b.Append(kCRLF);
      },
      [this](TStringBuilder& b) { b.Append(RowEndTag()); },
      [this](TStringBuilder& b) { b.Append(CollectionEndTag()); }, AExportProc, ABuildSize, AChunked);
}

void TOracleRESTBO::ConstructReadOutput(TStringBuilder& ABuilder, TNorvoDataset& ADataset,
                                        const std::vector<std::string>& AttributesUsed) {
  const int columns = static_cast<int>(AttributesUsed.size());
  ABuilder.Append(CollectionStartTag());
  bool first = true;
  while (!ADataset.Eof()) {
    ABuilder.Append(RowStartTag(!first));
    first = false;
    for (int c = 0; c < columns; ++c) AppendColumn(*this, ABuilder, ADataset, c, AttributesUsed[c]);
    ABuilder.Append(RowEndTag());
    ADataset.Next();
  }
  ABuilder.Append(CollectionEndTag());
}

}  // namespace norvo
