// The main window's store rows: filling them from the point-of-sale database, reconnecting to
// another database host, and the inventory preview of a store.
#include <map>

#include "forms/feed_stores_page.h"
#include "forms/main_window.h"
#include "forms/preview_window.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "queries/configurator_sqls.h"
#include "queries/database_host.h"
#include "retailpro/connector_sqls.h"
#include "retailpro/database_settings.h"

namespace norvo {

void TfrmNorvoConfig::LoadStores() {
  TNorvoConnection* session = nullptr;
  {
    TMutexLock lock(SessionLock);
    session = SharedSession;  // the caller holds it (GetSession): it stays while the rows load
  }
  std::unique_ptr<TNorvoDataset> query = OpenQueryOnStores(session);
  if (query->Eof()) {
    ShowMessage(this, "No stores defined in Retail Pro database -- please configure Retail Pro");
    return;
  }
  while (!query->Eof()) {
    TClientIDPanel* row = storesPage_->AddStore(
        query->FieldByName("sbs_no").AsString(), query->FieldByName("sbs_name").AsString(),
        query->FieldByName("store_no").AsString(), query->FieldByName("store_code").AsString(),
        query->FieldByName("store_name").AsString());
    connect(row->btnPreview, &QPushButton::clicked, this,
            [this, row] { Guarded(this, "PreviewClick", [this, row] { PreviewClick(row); }); });
    query->Next();
  }
}

void TfrmNorvoConfig::PreviewClick(TClientIDPanel* ARow) {
  auto number = [](const QLabel* ALabel) {
    bool ok = false;
    const int value = ALabel->text().trimmed().toInt(&ok);
    return ok ? value : -999;
  };
  TfrmPreview preview(this);
  preview.Execute(number(ARow->lblSbsNo), number(ARow->lblStoreNo));
}

void TfrmNorvoConfig::btnReconnectClick() {
  const std::string area = "btnReconnectClick";
  // Everything of this step is logged in full; the level the user chose comes back afterwards.
  struct TLevelBack {
    int Level = GlobalLogger ? GetGlobalLogLevel() : DefaultLogLevel.load();
    ~TLevelBack() { SetGlobalLogLevel(Level); }
  } levelBack;
  SetGlobalLogLevel(9);
  LogEnter(9, area, "");
  const std::string host = Trim(StdStr(edtDBHostname->text()));
  if (!host.empty() && !IsValidDatabaseHost(host)) {
    ShowError(this, "\"" + QStr(host) + "\" is not a host name or IP address.");
    edtDBHostname->setFocus();
    LogExit(9, area, "");
    return;
  }
  bool sessionHeld = false;
  {
    TMutexLock lock(SessionLock);
    sessionHeld = SharedSession != nullptr;
  }
  if (sessionHeld) {
    // Held by a step still running (none should be, as every step blocks the window): the
    // session's target cannot change under it.
    ShowError(this, "The database session is in use; try again when the current step has finished.");
    LogExit(9, area, "");
    return;
  }
  {
    TPleaseWait wait(this, "Connecting...");
    DBHost = host;
    LogMsg(7, "Host name set to \"" + host + "\", getting session...", LogTagInfo, area);
    GetSession();
    try {
      LogMsg(7, "Returned from GetSession, clearing IDs and loading store grid", LogTagInfo, area);
      // The identifiers shown (edited or not) stay with their stores; a store new to the rows
      // shows the shown feed's identifier.
      const std::map<std::string, QString> shown = storesPage_->ShownIdentifiers();
      grdClientIDs->Clear();
      LoadStores();
      for (int i = 0; i < storesPage_->RowCount(); ++i) {
        TClientIDPanel* row = storesPage_->Row(i);
        const auto kept = shown.find(row->StoreKey());
        const int index = CurrentFeed ? CurrentFeed->ClientIDs.IndexOfName(row->StoreKey()) : -1;
        if (kept != shown.end())
          row->edtClientID->setText(kept->second);
        else if (index >= 0)
          row->edtClientID->setText(QStr(CurrentFeed->ClientIDs.ValueFromIndex(index)));
      }
    } catch (...) {
      LogMsg(7, "Releasing session", LogTagInfo, area);
      ReleaseSession();
      throw;
    }
    LogMsg(7, "Releasing session", LogTagInfo, area);
    ReleaseSession();
  }
  // What was actually connected to: the embedded database takes no host.
  if (DatabaseDriverSetting() == TDatabaseDriverKind::SQLite) {
    ShowMessage(this, "Connected to the embedded database \"" + QStr(DatabaseFileSetting()) + "\"" +
                          (host.empty() ? QString() : " (the SQLite driver does not use the host name)"));
  } else if (!host.empty()) {
    ShowMessage(this, "Connected to database hosted on " + QStr(host) + " (Oracle ODBC driver)");
  } else {
    ShowMessage(this, "Connected to RPROODS (Oracle ODBC driver, tnsnames.ora)");
  }
  LogExit(9, area, "");
}

}  // namespace norvo
