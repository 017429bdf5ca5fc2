// The main window's feed list and feed editor: choosing, adding, deleting, discarding and saving
// feeds, showing a feed on the editor's pages and carrying the pages' edits into it.
#include "connector/config_save.h"
#include "connector/feed_value_checks.h"
#include "forms/entry_checks.h"
#include "forms/feed_attributes_page.h"
#include "forms/feed_custom_sql_page.h"
#include "forms/feed_endpoint_page.h"
#include "forms/feed_list_page.h"
#include "forms/feed_schedule_page.h"
#include "forms/feed_settings_page.h"
#include "forms/feed_stores_page.h"
#include "forms/main_window.h"
#include "grid/open_cell.h"

#include <QStringList>

#include <utility>

namespace norvo {

// ---- feed list ----

bool TfrmNorvoConfig::FeedInList(const TFeedConfig* AFeed) const {
  for (const auto& feed : FConfig->Feeds)
    if (feed.get() == AFeed) return true;
  return false;
}

void TfrmNorvoConfig::RefreshFeedGrid() {
  // The highlight set here follows the editor: it asks nothing.
  const bool before = std::exchange(refreshingFeeds_, true);
  feedListPage_->ShowFeeds(*FConfig, CurrentFeed);
  refreshingFeeds_ = before;
}

int TfrmNorvoConfig::ShownFeedRow() const {
  for (int i = 0; i < FConfig->Feeds.Count(); ++i)
    if (FConfig->Feeds.Items(i) == CurrentFeed) return i;
  return -1;
}

bool TfrmNorvoConfig::LeaveShownFeed() {
  CommitOpenCell(this);
  if (!FeedModified || !CurrentFeed) return true;
  switch (AskKeepEdits(this, "Save changes to feed?")) {
    case TKeepEdits::Stay: return false;
    case TKeepEdits::Drop:
      FeedEditsDropped();
      return true;
    case TKeepEdits::Apply: break;
  }
  if (!ApplyFeedEdits()) return false;  // refused (the user was told): the edits stay on screen
  RefreshFeedGrid();
  ConfigModified = true;
  return true;
}

void TfrmNorvoConfig::grdFeedsClick(int ARow) {
  if (ARow < 1 || ARow > FConfig->Feeds.Count()) return;
  if (!LeaveShownFeed()) {
    // The highlight goes back to the feed that stays in the editor.
    RefreshFeedGrid();
    return;
  }
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = FConfig->Feeds.Items(ARow - 1);
  ShowFeed();
  FeedModified = false;
  RefreshFeedGrid();
}

void TfrmNorvoConfig::FeedHighlighted() {
  // A highlight moved while the question about the last move is up is settled by its answer.
  if (choosingFeed_) return;
  choosingFeed_ = true;
  struct TChosen {
    bool& Flag;
    ~TChosen() { Flag = false; }
  } chosen{choosingFeed_};
  const int row = grdFeeds->currentRow();
  if (row < 0 || row == ShownFeedRow()) {
    // No row left highlighted while a listed feed is shown (a key may take the highlight off).
    if (ShownFeedRow() >= 0 && grdFeeds->selectionModel()->selectedRows().size() != 1) RefreshFeedGrid();
    return;
  }
  grdFeedsClick(row + 1);
}

void TfrmNorvoConfig::btnAddFeedClick() {
  if (!LeaveShownFeed()) return;
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = new TFeedConfig(FConfig.get());
  ShowFeed();
  RefreshFeedGrid();
  // A blank feed nobody typed into holds no change: leaving it asks nothing, and it never reaches
  // the file.
  FeedModified = false;
  pcFeedConfig->setCurrentWidget(pgFlags);
  ProcessPendingEvents();
  edtDescription->setFocus();
}

void TfrmNorvoConfig::BitBtn1Click() {
  if (!CurrentFeed) {
    ShowMessage(this, "Choose the feed to delete in the list first.");
    return;
  }
  if (!Confirm(this, "Delete the feed \"" + QStr(CurrentFeed->Description) + "\"?")) return;
  for (int i = 0; i < FConfig->Feeds.Count(); ++i) {
    if (FConfig->Feeds.Items(i) == CurrentFeed) {
      loadedFeeds_.Forget(CurrentFeed);
      FConfig->Feeds.Delete(i);
      CurrentFeed = nullptr;
      ConfigModified = true;
      NoteChangeAfterWrite();
      break;
    }
  }
  if (CurrentFeed) delete CurrentFeed;  // a new feed that was never saved
  CurrentFeed = nullptr;
  FeedEditsDropped();
  pcFeedConfig->setVisible(false);
  RefreshFeedGrid();
}

void TfrmNorvoConfig::btnCancelFeedEditsClick() {
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = nullptr;
  pcFeedConfig->setVisible(false);
  RefreshFeedGrid();
  // The shown feed's edits are gone: nothing asks about them, and the status line no longer
  // speaks of them.
  FeedEditsDropped();
}

void TfrmNorvoConfig::btnSaveFeedEditsClick() {
  CommitOpenCell(this);
  if (!CurrentFeed) return;
  if (!ApplyFeedEdits()) return;
  RefreshFeedGrid();
  ConfigModified = true;
  NoteChangeAfterWrite();
  ShowFeedWarnings();
  // The service runs an enabled feed without a client ID at every interval, and it sends nothing.
  bool sends = false;
  for (int i = 0; i < CurrentFeed->ClientIDs.Count() && !sends; ++i) {
    const std::string& entry = CurrentFeed->ClientIDs[i];
    const auto eq = entry.find('=');
    sends = eq != std::string::npos && eq + 1 < entry.size();
  }
  if (!sendsNothingStatus_.isEmpty() && lblStatus->text() == sendsNothingStatus_) lblStatus->clear();
  sendsNothingStatus_.clear();
  if (CurrentFeed->Enabled && !sends) {
    sendsNothingStatus_ = "The feed \"" + QStr(CurrentFeed->Description) +
                          "\" has no store with a client ID: the service runs it but exports and sends nothing. "
                          "Enter the client ID of each store to export on the Inventories page.";
    lblStatus->setText(sendsNothingStatus_);
  }
}

void TfrmNorvoConfig::btnRunImmediateClick() {
  if (!CurrentFeed) return;
  if (!FeedInList(CurrentFeed)) {
    ShowMessage(this, "Save the new feed with \"Save Feed Changes\" before asking it to run immediately.");
    return;
  }
  // Settled before the flag is set: reading a corrected file again replaces the shown feed.
  if (loadFailed_ && !ChooseNewConfiguration()) return;
  const bool before = CurrentFeed->RunImmediate;
  CurrentFeed->RunImmediate = true;
  loadedFeeds_.TouchRunState(CurrentFeed, false, true);
  if (!SaveConfig()) {
    CurrentFeed->RunImmediate = before;
    return;
  }
  ShowMessage(this, "Feed \"" + edtDescription->text() + "\" set to run immediately.");
}

// ---- showing a feed ----

void TfrmNorvoConfig::ShowFeed() {
  if (!CurrentFeed) return;
  const TFeedConfig& f = *CurrentFeed;
  loading_ = true;
  settingsPage_->ShowFeed(f);
  lastRunTouched_ = false;
  schedulePage_->ShowFeed(f);
  endpointPage_->ShowFeed(f);
  // Nothing of the previous feed stays: store rows, SQL, columns and attribute rows start empty.
  storesPage_->ShowFeed(f);
  customSQLPage_->Clear();
  for (TControlGrid* grid : attributeGrids_) ShowAttributeRows(*grid, TAttributeConfigList());
  loading_ = false;

  ShowFormatControls(cbFormat->currentIndex());
  // Showing a feed changes nothing: neither the feed nor the configuration holds an edit.
  FeedModified = false;
  pcFeedConfig->setVisible(true);
  HideAttributeTabs();
  if (cbDataset->currentIndex() >= 0) ShowDatasetPages(cbDataset->currentIndex());
  loading_ = true;  // showing the schedule kind is no edit
  rgSchedulingClick();
  loading_ = false;
  FeedModified = false;
  loading_ = true;
  if (cbDataset->currentIndex() == CustomSQLDatasetIndex)
    ShowCustomSQL();
  else
    LoadAttributeValues();
  loading_ = false;
  ShowFeedWarnings();
}

void TfrmNorvoConfig::ShowFeedWarnings() {
  QStringList warnings;
  if (CurrentFeed) {
    const int dataset = cbDataset->currentIndex();
    // The service exports customers, inventory, invoices and Custom SQL only.
    if (dataset >= 3 && dataset <= 7)
      warnings << "The service has no export for the dataset \"" + cbDataset->currentText() +
                      "\": it will not run this feed. Choose another dataset.";
    // A new feed came from no file: until it is saved, no warning about what a file gave it.
    const bool saved = FeedInList(CurrentFeed);
    if (dataset < 0 && saved && CurrentFeed->Tablename.empty())
      warnings << "This feed has no dataset: the service will not run it. Choose a dataset.";
    else if (dataset < 0 && saved)
      warnings << "The file gives this feed the dataset \"" + QStr(CurrentFeed->Tablename) +
                      "\", which the service does not know: it will not run this feed. Choose a dataset.";
    if (cbFormat->currentIndex() < 0)
      warnings << "The file gives this feed the output format " + QString::number(CurrentFeed->Format) +
                      ", which the service does not know: it will not run this feed. Choose an output format; until "
                      "then the value is saved as it stands.";
    if (!rbIntervals->isChecked() && !rbTimes->isChecked())
      warnings << "The file gives this feed the schedule type " + QString::number(CurrentFeed->SchedType) +
                      ", which the service does not know: it will not run this feed. Choose Intervals or Times on "
                      "the Schedule page; until then the value is saved as it stands.";
  }
  settingsPage_->lblFeedWarning->setText(warnings.join("\n"));
  settingsPage_->lblFeedWarning->setVisible(!warnings.isEmpty());
}

void TfrmNorvoConfig::ShowCustomSQL() { customSQLPage_->ShowFeed(*CurrentFeed); }

void TfrmNorvoConfig::HideAttributeTabs() { attributesPage_->HideAttributeTabs(); }

void TfrmNorvoConfig::ShowDatasetPages(int AIndex) {
  const int attributes = pcFeedConfig->indexOf(pgAttributes);
  const int custom = pcFeedConfig->indexOf(pgCustom);
  const bool customSQL = AIndex == CustomSQLDatasetIndex;
  pcFeedConfig->setTabVisible(attributes, !customSQL);
  pcFeedConfig->setTabVisible(custom, customSQL);
  if (!customSQL) attributesPage_->ShowDatasetTab(AIndex);
}

void TfrmNorvoConfig::cbDatasetChange() {
  SetModified();
  HideAttributeTabs();
  if (cbDataset->currentIndex() >= 0) ShowDatasetPages(cbDataset->currentIndex());
  ShowFeedWarnings();
}

void TfrmNorvoConfig::HideFormatControls() { settingsPage_->HideFormatControls(); }

void TfrmNorvoConfig::ShowFormatControls(int AIndex) { settingsPage_->ShowFormatControls(AIndex); }

void TfrmNorvoConfig::cbFormatChange() {
  ShowFormatControls(cbFormat->currentIndex());
  SetModified();
  ShowFeedWarnings();
}

void TfrmNorvoConfig::rgSchedulingClick() {
  if (!loading_) SetModified();
  schedulePage_->ShowScheduleKind();
  if (!loading_) ShowFeedWarnings();
}

bool TfrmNorvoConfig::ValidateTimeControl(QLineEdit* AEdit) { return ValidateTimeEntry(this, AEdit); }

// ---- applying the edits ----

bool TfrmNorvoConfig::CheckFeedValues() {
  // The feed as it would be saved, checked as the service checks it before a run.
  TFeedConfig shown;
  shown.Assign(*CurrentFeed);
  settingsPage_->ApplyTo(shown, false);
  endpointPage_->ApplyTo(shown);
  storesPage_->ApplyTo(shown);
  TControlGrid* attributes = CurrentAttributeGrid();
  if (attributes) ApplyAttributeRows(*attributes, shown.Attributes, true);
  const TFeedValueProblem problem = FeedValueProblem(shown);
  if (!problem) return true;
  QWidget* control = nullptr;
  QString mend;
  switch (problem.Field) {
    case TFeedField::FTPServer:
      // Refused with the endpoint page's entries already: the same check, the same message.
      return CheckFTPServerEntry(this, edtFTPHost);
    case TFeedField::FileNameSpec:
      control = edtFileNameSpec;
      mend = "Shorten \"Filename spec\" or the description on the %1 page.";
      break;
    case TFeedField::ClientID:
      control = grdClientIDs;
      for (int i = 0; i < storesPage_->RowCount(); ++i)
        if (storesPage_->Row(i)->StoreKey() == problem.StoreKey) control = storesPage_->Row(i)->edtClientID;
      mend = "Shorten the client ID on the %1 page.";
      break;
    case TFeedField::SingularTag:
    case TFeedField::PluralTag:
      control = problem.Field == TFeedField::SingularTag ? edtCustomSingularTag : edtCustomPluralTag;
      mend = "Enter an XML name on the %1 page, or choose CSV or JSON as the output format.";
      break;
    case TFeedField::AttributeAlias:
      control = attributes;
      for (int i = 0; attributes && i < attributes->PanelCount(); ++i) {
        auto* row = static_cast<TFeedAttributePanel*>(attributes->GetPanel(i));
        if (CompareAttributeNames(StdStr(row->lbl->text()), problem.Attribute) == 0) control = row->edit;
      }
      mend = "Enter an XML name as the alias (for example LAST_NAME) on the %1 page, or leave it empty.";
      break;
    case TFeedField::None: return true;
  }
  RefuseUnusableValue(this, control, problem.Text, mend);
  return false;
}

bool TfrmNorvoConfig::ApplyFeedEdits() {
  if (!CurrentFeed) return false;
  TFeedConfig& f = *CurrentFeed;
  const bool customSQL = cbDataset->currentIndex() == CustomSQLDatasetIndex;
  // Refuse first, change nothing: every text must be one the file can hold and every time must read.
  if (!settingsPage_->CheckEntries(this) || !endpointPage_->CheckEntries(this)) return false;
  if (customSQL && !customSQLPage_->CheckEntries(this)) return false;
  if (!storesPage_->CheckEntries(this)) return false;
  if (TControlGrid* grid = CurrentAttributeGrid()) {
    for (QLineEdit* edit : TouchedAliasEdits(*grid))
      if (!CheckStorableText(edit, edit->text())) return false;
    if (!CheckAttributeOrders(this, *grid)) return false;
  }
  if (!schedulePage_->CheckEntries(this)) return false;
  if (!CheckFeedValues()) return false;

  settingsPage_->ApplyTo(f, lastRunTouched_);
  if (lastRunTouched_) {
    loadedFeeds_.TouchRunState(CurrentFeed, true, false);
    lastRunTouched_ = false;
  }
  schedulePage_->ApplyTo(f);
  endpointPage_->ApplyTo(f);
  if (customSQL) customSQLPage_->ApplyTo(f);
  storesPage_->ApplyTo(f);
  if (TControlGrid* grid = CurrentAttributeGrid()) ApplyAttributeRows(*grid, f.Attributes);
  FeedModified = false;
  if (!FeedInList(CurrentFeed)) {
    auto owned = std::unique_ptr<TFeedConfig>(CurrentFeed);
    FConfig->Feeds.Add(std::move(owned));
  }
  return true;
}

}  // namespace norvo
