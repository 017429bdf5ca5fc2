// The main window's store rows: reading them from the point-of-sale database (in the
// background), reconnecting to another database host, and the inventory preview of a store.
#include <map>

#include "forms/feed_stores_page.h"
#include "forms/main_window.h"
#include "forms/preview_window.h"
#include "foundation/endpoint_address.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/connector_sqls.h"
#include "retailpro/database_settings.h"
#include "ui/background_step.h"

namespace norvo {

// Describes the target the connection goes to, for both the progress text and the connection
// error: the SQLite driver setting wins over any host, and with no host the name resolved through
// tnsnames.ora is named.
QString TfrmNorvoConfig::DatabaseTried() const {
  if (DatabaseDriverSetting() == TDatabaseDriverKind::SQLite)
    return "the embedded database \"" + QStr(DatabaseFileSetting()) + "\"";
  if (!DBHost.empty()) return "the Oracle database on " + QStr(DBHost) + " (Oracle ODBC driver)";
  return "RPROODS (Oracle ODBC driver, tnsnames.ora)";
}

// Connects and reads the stores in a background step. The result is Cancelled when the step did
// not finish, Read when a session was obtained, and otherwise NoSession after the error has been
// shown.
TfrmNorvoConfig::TStoreRead TfrmNorvoConfig::ReadStoreRows(std::vector<TStoreInfo>& ARows) {
  std::string connectError;
  bool connected = false;
  const bool finished =
      RunInBackground(this, "Connecting to " + DatabaseTried() + " and reading its stores...", [&](TBackgroundProgress&) {
        TNorvoConnection* session = nullptr;
        try {
          session = GetSession();
          connected = true;
        } catch (const std::exception& e) {
          LogExc(e, "TfrmNorvoConfigWMConfigInit", "");
          connectError = ExceptionMessage(e);
          return;
        }
        // The session is released on both paths; the catch releases it and rethrows, so a failed
        // read still ends the step with its exception.
        try {
          ARows = ReadStores(session);
        } catch (...) {
          ReleaseSession();
          throw;
        }
        ReleaseSession();
      });
  // Checked first, so a cancelled step reports Cancelled even if a session had been obtained.
  if (!finished) return TStoreRead::Cancelled;
  if (connected) return TStoreRead::Read;
  ShowError(this, "Unable to connect to Oracle database -- please contact tech support\nTried " + DatabaseTried() +
                      ": " + QStr(connectError) +
                      "\nCheck the database settings, then press Reconnect on the Advanced page.");
  return TStoreRead::NoSession;
}

void TfrmNorvoConfig::LoadStores(const std::vector<TStoreInfo>& ARows) {
  // With no stores, a message is shown and no row is added.
  if (ARows.empty()) {
    ShowMessage(this, "No stores defined in Retail Pro database -- please configure Retail Pro");
    return;
  }
  for (const TStoreInfo& store : ARows) {
    TClientIDPanel* row =
        storesPage_->AddStore(store.SbsNo, store.SbsName, store.StoreNo, store.StoreCode, store.StoreName);
    // Each row's preview button goes through Guarded, with the row it belongs to captured.
    connect(row->btnPreview, &QPushButton::clicked, this,
            [this, row] { Guarded(this, "PreviewClick", [this, row] { PreviewClick(row); }); });
  }
}

void TfrmNorvoConfig::PreviewClick(TClientIDPanel* ARow) {
  // Reads a label as an integer after trimming: " 12 " gives 12, while empty or non-numeric text
  // gives -999, which is passed on to the preview as it stands.
  auto number = [](const QLabel* ALabel) {
    bool ok = false;
    const int value = ALabel->text().trimmed().toInt(&ok);
    return ok ? value : -999;
  };
  TfrmPreview preview(this);
  if (!preview.Execute(number(ARow->lblSbsNo), number(ARow->lblStoreNo))) lblStatus->setText("Preview cancelled.");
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
  // An empty host is accepted and leaves the target to the driver setting or tnsnames.ora.
  if (!host.empty() && !IsHostNameOrAddress(host)) {
    ShowError(this, "\"" + QStr(host) + "\" is not a host name or IP address.\nEnter the database server's name or "
                                        "address in \"Database host name\" on the Advanced page, or leave it empty.");
    edtDBHostname->setFocus();
    LogExit(9, area, "");
    return;
  }
  bool sessionHeld = false;
  {
    // The lock is held only to read whether a session is shared, not during the reconnect.
    TMutexLock lock(SessionLock);
    sessionHeld = SharedSession != nullptr;
  }
  if (sessionHeld) {
    // Held by a step still running: the session's target cannot change under it.
    ShowError(this, "The database session is in use; try again when the current step has finished.");
    LogExit(9, area, "");
    return;
  }
  // Set only after both checks pass and before the read, so DatabaseTried names the new host in
  // the progress and error texts.
  DBHost = host;
  LogMsg(7, "Host name set to \"" + host + "\", getting session...", LogTagInfo, area);
  std::vector<TStoreInfo> stores;
  const TStoreRead read = ReadStoreRows(stores);
  // The rows are cleared only after a successful read, so a cancelled or failed reconnect leaves
  // the store rows unchanged.
  if (read != TStoreRead::Read) {
    if (read == TStoreRead::Cancelled) lblStatus->setText("Reconnect cancelled; the store rows are as they were.");
    LogExit(9, area, "");
    return;
  }
  LogMsg(7, "Returned from GetSession, clearing IDs and loading store grid", LogTagInfo, area);
  // The identifiers shown (edited or not) stay with their stores; a store new to the rows shows
  // the shown feed's identifier.
  const std::map<std::string, QString> shown = storesPage_->ShownIdentifiers();
  grdClientIDs->Clear();
  LoadStores(stores);
  for (int i = 0; i < storesPage_->RowCount(); ++i) {
    TClientIDPanel* row = storesPage_->Row(i);
    const auto kept = shown.find(row->StoreKey());
    const int index = CurrentFeed ? CurrentFeed->ClientIDs.IndexOfName(row->StoreKey()) : -1;
    if (kept != shown.end())
      row->edtClientID->setText(kept->second);
    else if (index >= 0)
      row->edtClientID->setText(QStr(CurrentFeed->ClientIDs.ValueFromIndex(index)));
  }
  LogMsg(7, "Releasing session", LogTagInfo, area);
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
