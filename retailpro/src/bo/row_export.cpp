// The row export of the Oracle business object: EventDrivenExport, ExportResults, GetFieldValue and
// ConstructReadOutput. Both streaming exports hold at most one buffer of about ABuildSize rows:
// after each hand-over the buffer is emptied and filled again.

#include <memory>
#include <string>

#include "bo/field_export_text.h"
#include "foundation/field_types.h"
#include "foundation/log_routines.h"
#include "foundation/stop_request.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_rest_bo.h"

namespace norvo {

namespace {

constexpr const char* kCRLF = "\r\n";

void LogStep(int level, const std::string& msg, const std::string& area) { LogInfo(level, msg, area); }

// The step an export is at, for the message of an error: a text, followed by a number when it
// has one. Its text is built only when an error is reported.
struct TExportStep {
  const char* Text = "";
  long long Number = -1;

  void Set(const char* AText, long long ANumber = -1) {
    Text = AText;
    Number = ANumber;
  }
  std::string ToString() const { return Number < 0 ? std::string(Text) : Text + std::to_string(Number); }
};

// The business object's own column tags of every column, made once per export.
struct TColumnTags {
  TColumnTags(TOracleRESTBO& ABO, const std::vector<std::string>& AttributesUsed) {
    for (std::size_t c = 0; c < AttributesUsed.size(); ++c) {
      Start.push_back(ABO.StartColumnTag(static_cast<int>(c), AttributesUsed[c], false));
      End.push_back(ABO.EndColumnTag(static_cast<int>(c), AttributesUsed[c], false));
    }
  }
  std::vector<std::string> Start, End;
};

// Column c of the current row in the business object's own tags, its value escaped for the format.
void AppendColumn(TOracleRESTBO& ABO, const TColumnTags& ATags, std::string& AScratch, TStringBuilder& ABuilder,
                  TNorvoDataset& ADataset, int c) {
  ABuilder.Append(ATags.Start[static_cast<std::size_t>(c)]);
  ABO.AppendFieldValue(ABuilder.Text(), ADataset, c, AScratch);
  ABuilder.Append(ATags.End[static_cast<std::size_t>(c)]);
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
// hand-over when AChunked). Holds at most one buffer, emptied after each hand-over; an error is
// logged with the row and the step and passed on.
void WalkExport(const TExportWalk& AWalk, const std::string& AClassArea, TNorvoDataset& ADataset,
                const std::vector<std::string>& AttributesUsed, const TExportProc& AStartCollection,
                const TExportStartRowMethod& AStartRow, const TExportValueMethod& AProcessField,
                const TExportProc& AEndRow, const TExportProc& AEndCollection, const TExportProc& AExportProc,
                int ABuildSize, bool AChunked, const TExportRowCheck& ARowCheck) {
  const std::string area = AWalk.Area;
  if (FrameworkLogger) FrameworkLogger->logenter(9, AClassArea);
  if (AWalk.Abort) *AWalk.Abort = false;
  auto aborted = [&] { return AWalk.Abort != nullptr && *AWalk.Abort; };
  const long long buildSize = ABuildSize < 1 ? 1 : ABuildSize;
  const int columns = static_cast<int>(AttributesUsed.size());
  long long rows = 0;          // rows exported
  long long rowsInBuffer = 0;  // rows in the current buffer
  TExportStep step;
  std::unique_ptr<TStringBuilder> builder;
  try {
    step.Set(AWalk.BuilderStep);
    if (AWalk.BuilderStepLogged) LogStep(9, step.Text, area);
    builder = std::make_unique<TStringBuilder>(AWalk.FirstCapacity);

    step.Set("starting collection");
    LogStep(9, step.Text, area);
    AStartCollection(*builder);

    while (!ADataset.Eof() && !aborted()) {
      ++rows;
      ++rowsInBuffer;
      const std::size_t rowStart = builder->Length();
      step.Set("starting row");
      AStartRow(*builder, rowsInBuffer > 1);
      const std::size_t rowTextStart = builder->Length();
      for (int c = 0; c < columns && !aborted(); ++c) {
        step.Set(AWalk.ColumnStep, c);
        AProcessField(*builder, c, ADataset, AttributesUsed[static_cast<std::size_t>(c)]);
      }
      step.Set("ending row");
      AEndRow(*builder);
      if (AWalk.BreakOnRow) {
        step.Set("breaking on row");
        builder->Append(kCRLF);
      }
      if (ARowCheck) {
        step.Set("checking row");
        const std::string& text = builder->ToString();
        if (!ARowCheck(std::string_view(text).substr(rowTextStart))) {
          builder->Text().resize(rowStart);
          --rows;
          --rowsInBuffer;
          step.Set("seeking past row ", rows + 1);
          ADataset.Next();
          continue;
        }
      }
      if (rows % buildSize == 0 && !aborted()) {
        if (AChunked) {
          step.Set("ending chunk collection");
          AEndCollection(*builder);
        }
        step.Set(AWalk.HandOverStep);
        AExportProc(*builder);
        // The next buffer reuses the memory of this one.
        builder->Clear();
        if (AChunked) {
          step.Set("starting next chunk collection");
          AStartCollection(*builder);
        }
        rowsInBuffer = 0;
      }
      step.Set("seeking to row ", rows + 1);
      ADataset.Next();
    }

    step.Set("ending collection");
    LogStep(9, step.Text, area);
    AEndCollection(*builder);
    if (rows > 0 && !aborted() && (rowsInBuffer > 0 || !AChunked)) {
      step.Set(AWalk.FinalStep);
      LogStep(9, step.Text, area);
      AExportProc(*builder);
    }
    builder.reset();
  } catch (const std::exception& e) {
    if (FrameworkLogger) {
      const std::string where = area + " on row " + std::to_string(rows) + " while " + step.ToString();
      // A read the stop request cancelled is no failure: its caller says what the stop left undone.
      if (CausedByStop(e))
        FrameworkLogger->log(9, "Stopped in " + where + ": " + ExceptionMessage(e), LogTagInfo, "");
      else
        FrameworkLogger->exc(e, where);
      FrameworkLogger->logexit(9, AClassArea);
    }
    throw;
  }
  if (FrameworkLogger) FrameworkLogger->logexit(9, AClassArea);
}

}  // namespace

std::string_view TOracleRESTBO::FieldValueText(TNorvoDataset& ADataset, int x, std::string& AScratch,
                                               bool* APlain) {
  const TNorvoField* field = nullptr;
  bool plain = false;
  try {
    field = &ADataset.Fields(x);
    std::string_view text;
    if (DirectFieldText(*field, AScratch, text, plain)) {
      if (APlain) *APlain = plain;
      return text;
    }
    if (APlain) *APlain = false;
    AScratch = GeneralFieldText(*field);
    return AScratch;
  } catch (const std::exception& e) {
    if (FrameworkLogger)
      FrameworkLogger->exc(e, "TOracleRESTBO.GetFieldValue converting " + (field ? field->FieldName() : std::string()));
    if (APlain) *APlain = true;
    AScratch.clear();
    return AScratch;
  }
}

void TOracleRESTBO::AppendFieldValue(std::string& AText, TNorvoDataset& ADataset, int x, std::string& AScratch) {
  bool plain = false;
  const std::string_view value = FieldValueText(ADataset, x, AScratch, &plain);
  if (plain)
    AText.append(value.data(), value.size());
  else
    AppendEscapedValue(AText, value);
}

std::string TOracleRESTBO::GetFieldValue(TNorvoDataset& ADataset, int x) {
  std::string scratch;
  const std::string_view text = FieldValueText(ADataset, x, scratch);
  return text.data() == scratch.data() ? scratch : std::string(text);
}

void TOracleRESTBO::EventDrivenExport(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                      const TExportProc& AStartCollection, const TExportStartRowMethod& AStartRow,
                                      const TExportValueMethod& AProcessField, const TExportProc& AEndRow,
                                      const TExportProc& AEndCollection, const TExportProc& AExportProc,
                                      int ABuildSize, bool AChunked, const TExportRowCheck& ARowCheck) {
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
             AEndCollection, AExportProc, ABuildSize, AChunked, ARowCheck);
}

void TOracleRESTBO::ExportResults(TNorvoDataset& ADataset, const std::vector<std::string>& AttributesUsed,
                                  const TExportProc& AExportProc, int ABuildSize, bool AChunked,
                                  const TExportRowCheck& ARowCheck) {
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
  const TColumnTags tags(*this, AttributesUsed);
  const std::string rowStart = RowStartTag(false), continuedRowStart = RowStartTag(true), rowEnd = RowEndTag();
  std::string scratch;
  WalkExport(
      walk, ClassArea(walk.Area), ADataset, AttributesUsed,
      [this](TStringBuilder& b) { b.Append(CollectionStartTag()); },
      [&](TStringBuilder& b, bool AContinuationNeeded) { b.Append(AContinuationNeeded ? continuedRowStart : rowStart); },
      [&](TStringBuilder& b, int c, TNorvoDataset& ds, const std::string&) {
        AppendColumn(*this, tags, scratch, b, ds, c);
        if (FBreakOnAttribute) b.Append(kCRLF);
      },
      [&](TStringBuilder& b) { b.Append(rowEnd); }, [this](TStringBuilder& b) { b.Append(CollectionEndTag()); },
      AExportProc, ABuildSize, AChunked, ARowCheck);
}

void TOracleRESTBO::ConstructReadOutput(TStringBuilder& ABuilder, TNorvoDataset& ADataset,
                                        const std::vector<std::string>& AttributesUsed) {
  const int columns = static_cast<int>(AttributesUsed.size());
  const TColumnTags tags(*this, AttributesUsed);
  std::string scratch;
  ABuilder.Append(CollectionStartTag());
  bool first = true;
  while (!ADataset.Eof()) {
    ABuilder.Append(RowStartTag(!first));
    first = false;
    for (int c = 0; c < columns; ++c) AppendColumn(*this, tags, scratch, ABuilder, ADataset, c);
    ABuilder.Append(RowEndTag());
    ADataset.Next();
  }
  ABuilder.Append(CollectionEndTag());
}

}  // namespace norvo
