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

// Appended after each column when FBreakOnAttribute is set and after each row when FBreakOnRow is
// set.
constexpr const char* kCRLF = "\r\n";

// Trims only space characters, not tabs or line breaks; an all-space value becomes "".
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
  // varUInt64 is checked before the signed path, so values above the int64 range keep their
  // digits. A boolean becomes decimal 1 or 0.
  if (v.VarType() == varDecimal) return v;
  if (v.IsIntegerType()) {
    if (v.VarType() == varUInt64) return Variant::FromDecimal(std::to_string(v.AsUInt64()));
    return Variant::FromDecimal(std::to_string(v.AsInt64()));
  }
  if (v.VarType() == varBoolean) return Variant::FromDecimal(v.AsBoolean() ? "1" : "0");
  if (v.IsTextType()) return Variant::FromDecimal(TrimBlanks(v.AsText()));
  char buf[64];
  // For example, 0.1 prints as "0.1" rather than its longer binary expansion. 1e-05 prints with an
  // exponent under %.15g, so it is rewritten as "0.00001000000000000" and then read as a decimal.
  std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble());
  std::string text(buf);
  if (text.find_first_of("eE") != std::string::npos) {
    // Very large or very small: write it out in full before reading it as a decimal.
    std::snprintf(buf, sizeof buf, "%.17f", v.AsDouble());
    text = buf;
  }
  return Variant::FromDecimal(text);
}

void LogStep(int level, const std::string& msg, const std::string& area) { LogInfo(level, msg, area); }

}  // namespace

// On an exception the field name and error are logged and "" is returned, so one bad field yields
// an empty value and the export goes on.
std::string TOracleRESTBO::GetFieldValue(TNorvoDataset& ADataset, int x) {
  std::string fieldName;
  try {
    TNorvoField& field = ADataset.Fields(x);
    fieldName = field.FieldName();
    const TFieldType type = field.DataType();
    // Only these three types take the two-decimal path, and a null among them becomes "0.00".
    // Every other type goes through the general conversion.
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

// Callback order: AStartCollection once, then for each row AStartRow, AProcessField for each
// column, and AEndRow. Every buildSize rows the buffer goes to AExportProc, and at the end
// AEndCollection runs followed by the last export.
void TOracleRESTBO::EventDrivenExport(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                      const TExportProc& AStartCollection, const TExportStartRowMethod& AStartRow,
                                      const TExportValueMethod& AProcessField, const TExportProc& AEndRow,
                                      const TExportProc& AEndCollection, const TExportProc& AExportProc,
                                      int ABuildSize, bool AChunked) {
  const std::string area = "TOracleRESTBO.EventDrivenExport";
  if (FrameworkLogger) FrameworkLogger->logenter(9, ClassArea(area));
  // A callback may set FAbortExport. The loops stop at the next check, and no further buffer is
  // handed over, though AEndCollection still runs on the current one.
  FAbortExport = false;
  // A size of 0 or less is treated as 1, so each row is its own buffer and the modulo below never
  // divides by zero.
  const long long buildSize = ABuildSize < 1 ? 1 : ABuildSize;
  const int columns = static_cast<int>(AttributesUsed.size());
  long long rows = 0;          // R: rows exported
  long long rowsInBuffer = 0;  // B: rows in the current buffer
  std::string step;
  std::unique_ptr<TStringBuilder> builder;
  try {
    step = "constructing string builder, initializing buffer to 1MB";
    LogStep(9, step, area);
    builder = std::make_unique<TStringBuilder>(kExportBufferCapacity);

    step = "starting collection";
    LogStep(9, step, area);
    AStartCollection(*builder);

    while (!ADataset.Eof() && !FAbortExport) {
      ++rows;
      ++rowsInBuffer;
      step = "starting row";
      // The flag tells AStartRow whether a row already precedes it in the current buffer; it is
      // false for the first row after each hand-over.
      AStartRow(*builder, rowsInBuffer > 1);
      for (int c = 0; c < columns && !FAbortExport; ++c) {
        step = "processing fields " + std::to_string(c);
        AProcessField(*builder, c, ADataset, AttributesUsed[c]);
      }
      step = "ending row";
      AEndRow(*builder);
      // For example, with buildSize 100, 250 rows and chunking, a closed collection goes out after
      // rows 100 and 200, and rows 201 to 250 go out at the end, so each chunk is a complete
      // collection. Without chunking, only the first buffer carries the start and only the last
      // carries the end.
      if (rows % buildSize == 0 && !FAbortExport) {
        if (AChunked) {
          step = "ending chunk collection";
          AEndCollection(*builder);
        }
        step = "exporting buffer (1)";
        AExportProc(*builder);
        // Replacing the pointer frees the buffer just handed over.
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
    // With 200 rows, buildSize 100 and chunking, rowsInBuffer is 0 at the end, so the freshly
    // started and ended empty collection is not sent; without chunking the final buffer goes out
    // even if it carries only the end. With zero rows nothing is exported at all.
    if (rows > 0 && !FAbortExport && (rowsInBuffer > 0 || !AChunked)) {
      step = "exporting buffer (2)";
      LogStep(9, step, area);
      AExportProc(*builder);
    }
    builder.reset();
  } catch (const std::exception& e) {
    if (FrameworkLogger) {
      FrameworkLogger->exc(e, area + " on row " + std::to_string(rows) + " while " + step);
      FrameworkLogger->logexit(9, ClassArea(area));
    }
    throw;
  }
  if (FrameworkLogger) FrameworkLogger->logexit(9, ClassArea(area));
}

// Buffers like EventDrivenExport but writes the tags itself and has no abort check. The first
// buffer uses kFirstResultsBufferCapacity and later ones kExportBufferCapacity.
void TOracleRESTBO::ExportResults(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                  const TExportProc& AExportProc, int ABuildSize, bool AChunked) {
  const std::string area = "TOracleRESTBO.ExportResults";
  if (FrameworkLogger) FrameworkLogger->logenter(9, ClassArea(area));
  const long long buildSize = ABuildSize < 1 ? 1 : ABuildSize;
  const int columns = static_cast<int>(AttributesUsed.size());
  long long rows = 0;
  long long rowsInBuffer = 0;
  std::string step;
  std::unique_ptr<TStringBuilder> builder;
  try {
    step = "constructing string builder";
    builder = std::make_unique<TStringBuilder>(kFirstResultsBufferCapacity);

    step = "starting collection";
    LogStep(9, step, area);
    builder->Append(CollectionStartTag());

    while (!ADataset.Eof()) {
      ++rows;
      ++rowsInBuffer;
      step = "starting row";
      builder->Append(RowStartTag(rowsInBuffer > 1));
      for (int c = 0; c < columns; ++c) {
        step = "processing column " + std::to_string(c);
        // Columns are read by position, so AttributesUsed must list the attributes in the
        // dataset's field order; each value is escaped before it is appended.
        const std::string value = GetFieldValue(ADataset, c);
        builder->Append(StartColumnTag(c, AttributesUsed[c], false));
        builder->Append(EscapedValue(value));
        builder->Append(EndColumnTag(c, AttributesUsed[c], false));
        if (FBreakOnAttribute) builder->Append(kCRLF);
      }
      step = "ending row";
      builder->Append(RowEndTag());
      if (FBreakOnRow) {
        step = "breaking on row";
        builder->Append(kCRLF);
      }
      if (rows % buildSize == 0) {
        if (AChunked) {
          step = "ending chunk collection";
          builder->Append(CollectionEndTag());
        }
        step = "exporting buffer (3)";
        AExportProc(*builder);
        builder = std::make_unique<TStringBuilder>(kExportBufferCapacity);
        if (AChunked) {
          step = "starting next chunk collection";
          builder->Append(CollectionStartTag());
        }
        rowsInBuffer = 0;
      }
      step = "seeking to row " + std::to_string(rows + 1);
      ADataset.Next();
    }

    step = "ending collection";
    LogStep(9, step, area);
    builder->Append(CollectionEndTag());
    if (rows > 0 && (rowsInBuffer > 0 || !AChunked)) {
      step = "exporting buffer (4)";
      LogStep(9, step, area);
      AExportProc(*builder);
    }
    builder.reset();
  } catch (const std::exception& e) {
    if (FrameworkLogger) {
      FrameworkLogger->exc(e, area + " on row " + std::to_string(rows) + " while " + step);
      FrameworkLogger->logexit(9, ClassArea(area));
    }
    throw;
  }
  if (FrameworkLogger) FrameworkLogger->logexit(9, ClassArea(area));
}

// Writes the whole result into the caller's builder in one pass, with no buffering and no line
// breaks; zero rows give only the collection start and end tags.
void TOracleRESTBO::ConstructReadOutput(TStringBuilder& ABuilder, TNorvoDataset& ADataset,
                                        const std::vector<std::string>& AttributesUsed) {
  const int columns = static_cast<int>(AttributesUsed.size());
  ABuilder.Append(CollectionStartTag());
  bool first = true;
  while (!ADataset.Eof()) {
    // True for every row after the first.
    ABuilder.Append(RowStartTag(!first));
    first = false;
    for (int c = 0; c < columns; ++c) {
      const std::string value = GetFieldValue(ADataset, c);
      ABuilder.Append(StartColumnTag(c, AttributesUsed[c], false));
      ABuilder.Append(EscapedValue(value));
      ABuilder.Append(EndColumnTag(c, AttributesUsed[c], false));
    }
    ABuilder.Append(RowEndTag());
    ADataset.Next();
  }
  ABuilder.Append(CollectionEndTag());
}

}  // namespace norvo
