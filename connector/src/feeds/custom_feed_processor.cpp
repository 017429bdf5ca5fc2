/*
 * Exports a "Custom SQL" feed. The constructor hooks BuildCustomSQL into the business object, so
 * reading the data runs the feed's own statement. OpenDataset then makes the result set's column
 * names the column list. StartCollection builds every tag piece from that list and writes the
 * collection opening. StartRow, ProcessField and EndRow write each row, and EndCollection closes
 * the output. StartCollection relies on OpenDataset having filled FAttributesUsed, because the
 * per-column vectors are indexed by column number.
 */
#include "feeds/custom_feed_processor.h"

#include <cstdio>

#include "foundation/field_names.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/custom_sql_rest_bo.h"

namespace norvo {

namespace {

const char* const kToken = "[LASTPROCESSDATETIME]";

}  // namespace

TCustomFeedProcessor::TCustomFeedProcessor(TFeedConfig* AFeedConfig) : TFeedProcessor(AFeedConfig) {
  auto bo = std::make_unique<TCustomSQLRESTBO>(0);
  bo->SetBreakOnRow(true);
  // The callback captures this, so it must not run after the processor that holds the business
  // object in FRESTBO is gone.
  bo->OnReadSQLConstruction = [this](std::vector<std::string>& used) { return BuildCustomSQL(used); };
  FRESTBO = std::move(bo);
}

std::string TCustomFeedProcessor::LastProcessDateTimeText(TDateTime ALastRun) { return TimeLiteral(ALastRun); }

std::string TCustomFeedProcessor::BuildCustomSQL(std::vector<std::string>& /*AAttributesUsed*/) {
  std::string sql = FFeedConfig->CustomSQL;
  // The feed's last-run time stays as the run found it until the run has delivered everything.
  const std::string value = LastProcessDateTimeText(ReadFilterSince(FFeedConfig->LastRun));
  const std::string token = kToken;
  // The search resumes after the inserted value, so every token is replaced, and the search never
  // loops even if the value contains the token text.
  for (std::size_t at = sql.find(token); at != std::string::npos; at = sql.find(token, at + value.size()))
    sql.replace(at, token.size(), value);
  return sql;
}

void TCustomFeedProcessor::ExportData(TSupportNotifier* ANotifier) {
  // Every format other than CSV and JSON, XSLT included, is read as XML.
  switch (FFeedConfig->Format) {
    case etCSV: FRESTBO->SetFormat(atCSV); break;
    case etJSON: FRESTBO->SetFormat(atJSON); break;
    default: FRESTBO->SetFormat(atXML); break;
  }
  TFeedProcessor::ExportData(ANotifier);
}

void TCustomFeedProcessor::OpenDataset() {
  TFeedProcessor::OpenDataset();
  // When the base class leaves no open dataset, nothing is logged and FAttributesUsed is left as
  // it was.
  if (!FDataset || !FDataset->Active()) return;
  const std::string area = "OpenDataset";
  LogMsg(9, "Dataset open.  Fields:", LogTagInfo, area);
  LogMsg(9, "", LogTagInfo, area);
  LogMsg(9, Pad("Name", 30) + " " + Pad("DataType", 13) + " " + Pad("Size", 7) + " " + Pad("Kind", 14) + " ",
         LogTagInfo, area);
  LogMsg(9, RepeatChar('=', 30) + " " + RepeatChar('=', 13) + " " + RepeatChar('=', 7) + " " + RepeatChar('=', 14) + " ",
         LogTagInfo, area);
  for (int i = 0; i < FDataset->FieldCount(); ++i) {
    TNorvoField& field = FDataset->Fields(i);
    LogMsg(9,
           Pad(field.FieldName(), 30) + " " + Pad(FieldTypeName(field.DataType()), 13) + " " +
               LPad(std::to_string(field.Size()), 7, ' ') + " " + LPad(FieldKindName(field.FieldKind()), 14, ' ') + " ",
           LogTagInfo, area);
  }
  LogMsg(9, "", LogTagInfo, area);
  // The columns of the output are exactly the result set's: attribute names the configuration may
  // hold for the feed would otherwise stand ahead of them and shift every column's name.
  FAttributesUsed.clear();
  for (int i = 0; i < FDataset->FieldCount(); ++i) FAttributesUsed.push_back(FDataset->Fields(i).FieldName());
}

void TCustomFeedProcessor::StartCollection(TStringBuilder& ABuilder) {
  const std::string area = "StartCollection";
  LogEnter(9, area, "");
  LogMsg(9, "Format: " + std::to_string(static_cast<int>(FFeedConfig->Format)), LogTagInfo, area);
  // Per-collection state: the receipt being renumbered, its tender counter, and whether a JSON row
  // has been written yet.
  FCurrInvcSid.clear();
  FCurrTendSeq = 0;
  FRowStarted = false;
  FRowStartText = "<" + FFeedConfig->CustomSingularTag + ">";
  FRowEndText = "</" + FFeedConfig->CustomSingularTag + ">";
  FColumnStartAt.clear();
  FColumnStartFirst.clear();
  FColumnStartNext.clear();
  FColumnEnd.clear();
  // All four vectors end up the same length as FAttributesUsed, so index k means column k. A
  // column number past the end makes ProcessField's at() throw std::out_of_range.
  for (std::size_t i = 0; i < FAttributesUsed.size(); ++i) {
    const int c = static_cast<int>(i);
    FColumnStartAt.push_back(FRESTBO->StartColumnTag(c, FAttributesUsed[i], false));
    FColumnStartFirst.push_back(FRESTBO->StartColumnTag(0, FAttributesUsed[i], false));
    FColumnStartNext.push_back(FRESTBO->StartColumnTag(1, FAttributesUsed[i], false));
    FColumnEnd.push_back(FRESTBO->EndColumnTag(c, FAttributesUsed[i], false));
  }
  switch (FFeedConfig->Format) {
    case etCSV: {
      LogMsg(9, "Writing out CSV headers", LogTagInfo, area);
      std::string header;
      // Each name is quoted and escaped. For columns A and B the header line is "A","B" followed
      // by CRLF.
      for (std::size_t i = 0; i < FAttributesUsed.size(); ++i) {
        if (i > 0) header += ",";
        header += "\"" + FRESTBO->EscapedValue(FAttributesUsed[i]) + "\"";
      }
      ABuilder.Append(header + "\r\n");
      break;
    }
    case etJSON: ABuilder.Append("["); break;
    default: ABuilder.Append("<" + FFeedConfig->CustomPluralTag + ">"); break;
  }
  LogExit(9, area, "");
}

void TCustomFeedProcessor::StartRow(TStringBuilder& ABuilder, bool /*AContinuationNeeded*/) {
  FColumnWritten = false;
  // Saved so RowDropped can restore the flag if this row is thrown away.
  FRowStartedBefore = FRowStarted;
  switch (FFeedConfig->Format) {
    case etCSV: break;
    case etJSON:
      if (FRowStarted) ABuilder.Append(",");
      ABuilder.Append("{");
      FRowStarted = true;
      break;
    default: ABuilder.Append(FRowStartText); break;
  }
}

void TCustomFeedProcessor::ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                                        const std::string& /*ATagName*/) {
  bool plain = false;  // a number or a date: no escaping changes it
  // V may point into FValueScratch, so it is used before FValueScratch is written again.
  std::string_view V = FRESTBO->FieldValueText(ADataset, AColNumber, FValueScratch, &plain);
  // Renumbers tenders from 1 within each receipt. For example, rows of one receipt with TENDER_SEQ
  // 3 and 7 come out as 1 and 2. The counter resets only when the RECEIPT_SID column, seen earlier
  // in the row, differs from the previous one. This needs a receipt's rows to arrive together.
  if (FFeedConfig->RenumTenderSeq) {
    const std::string& name = ADataset.Fields(AColNumber).FieldName();
    if (name == "RECEIPT_SID" && V != FCurrInvcSid) {
      FCurrInvcSid = V;
      FCurrTendSeq = 0;
    } else if (name == "TENDER_SEQ") {
      FValueScratch = std::to_string(++FCurrTendSeq);
      V = FValueScratch;
      plain = true;
    }
  }
  if (FFeedConfig->ExcludeNullNodes && V.empty()) {
    // A CSV field left out keeps its separator, so every later value stays in its own column.
    if (FFeedConfig->Format == etCSV && AColNumber > 0) ABuilder.Append(",");
    return;
  }
  const std::size_t k = static_cast<std::size_t>(AColNumber);
  // A JSON member is preceded by a comma only when an earlier member of the row was written.
  const std::string& start = FFeedConfig->Format != etJSON ? FColumnStartAt.at(k)
                             : FColumnWritten              ? FColumnStartNext.at(k)
                                                           : FColumnStartFirst.at(k);
  // Set only after something is written, so a skipped first column does not make the next JSON
  // member start with a comma.
  FColumnWritten = true;
  ABuilder.Append(start);
  // Plain values are appended as they are; all others are escaped straight into the builder's
  // text.
  if (plain)
    ABuilder.Append(V);
  else
    FRESTBO->AppendEscapedValue(ABuilder.Text(), V);
  ABuilder.Append(FColumnEnd[k]);
}

bool TCustomFeedProcessor::ReadsSinceLastRun() const {
  // An exact, case-sensitive search for the token.
  return FFeedConfig->CustomSQL.find(kToken) != std::string::npos;
}

void TCustomFeedProcessor::RowDropped() {
  // The next row written is the first of its collection again when the dropped one was.
  FRowStarted = FRowStartedBefore;
}

void TCustomFeedProcessor::EndRow(TStringBuilder& ABuilder) {
  switch (FFeedConfig->Format) {
    // A CSV row is closed by CRLF alone, because CSV rows have no start text.
    case etCSV: ABuilder.Append("\r\n"); break;
    case etJSON: ABuilder.Append("}"); break;
    default: ABuilder.Append(FRowEndText); break;
  }
}

void TCustomFeedProcessor::EndCollection(TStringBuilder& ABuilder) {
  switch (FFeedConfig->Format) {
    // CSV needs no closing text; JSON closes its array and XML closes its plural tag.
    case etCSV: break;
    case etJSON: ABuilder.Append("]"); break;
    default: ABuilder.Append("</" + FFeedConfig->CustomPluralTag + ">"); break;
  }
}

}  // namespace norvo
